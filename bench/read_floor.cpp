// The read floor: reads each package listed on standard input, one path a
// line, into a fresh lib3mf 1.8 model and releases it. No merge that reads
// through lib3mf 1.8 can take less time than this.
//
// With --count it also prints the number of triangles of all mesh objects
// read, to check that a package holds every triangle it should.
//
// Usage: read_floor [--count] < LIST
#include <Model/COM/NMR_DLLInterfaces.h>
#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Raw = NMR::PLib3MFBase*;

struct Release {
    void operator()(Raw handle) const { NMR::lib3mf_release(handle); }
};

using Handle = std::unique_ptr<NMR::PLib3MFBase, Release>;

void check(LIB3MFRESULT result, Raw handle, const std::string& what)
{
    if (result == LIB3MF_OK) {
        return;
    }
    DWORD code = 0;
    LPCSTR message = nullptr;
    if (handle == nullptr || NMR::lib3mf_getlasterror(handle, &code, &message) != LIB3MF_OK) {
        message = nullptr;
    }
    throw std::runtime_error(what + ": " + (message != nullptr ? message : "lib3mf error"));
}

template <typename Call>
Handle obtain(Raw owner, const std::string& what, Call call)
{
    Raw raw = nullptr;
    check(call(&raw), owner, what);
    return Handle(raw);
}

Handle readModel(const std::string& path)
{
    Handle model = obtain(nullptr, "creating a model", [](Raw* out) {
        return NMR::lib3mf_createmodel(out);
    });
    const Handle reader = obtain(model.get(), path, [&](Raw* out) {
        return NMR::lib3mf_model_queryreader(model.get(), "3mf", out);
    });
    check(NMR::lib3mf_reader_readfromfileutf8(reader.get(), path.c_str()), reader.get(), path);
    return model;
}

bool moveNext(const Handle& iterator, const std::string& what)
{
    BOOL hasNext = false;
    check(NMR::lib3mf_resourceiterator_movenext(iterator.get(), &hasNext), iterator.get(), what);
    return hasNext;
}

std::uint64_t countTriangles(const Handle& model, const std::string& path)
{
    const Handle meshes = obtain(model.get(), path, [&](Raw* out) {
        return NMR::lib3mf_model_getmeshobjects(model.get(), out);
    });
    std::uint64_t total = 0;
    while (moveNext(meshes, path)) {
        const Handle mesh = obtain(meshes.get(), path, [&](Raw* out) {
            return NMR::lib3mf_resourceiterator_getcurrent(meshes.get(), out);
        });
        DWORD count = 0;
        check(NMR::lib3mf_meshobject_gettrianglecount(mesh.get(), &count), mesh.get(), path);
        total += count;
    }
    return total;
}

// glibc gives freed memory back to the system, by trimming the heap and
// unmapping large blocks, at thresholds that it adapts as it goes. After about
// a thousand small packages read one after another with nothing else held,
// every package then faults lib3mf 1.8's large parse buffers in afresh, at a
// cost far above the reading (for 2,000 packages, 15 s instead of 0.7 s). A
// merge, whose heap holds the merged model, is spared that, so the floor keeps
// its freed memory too.
void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool counting = argc == 2 && std::strcmp(argv[1], "--count") == 0;
    if (argc > 2 || (argc == 2 && !counting)) {
        std::cerr << "Usage: read_floor [--count] < LIST" << std::endl;
        return 1;
    }
    keepFreedMemory();
    try {
        std::uint64_t triangles = 0;
        std::string path;
        while (std::getline(std::cin, path)) {
            const Handle model = readModel(path);
            if (counting) {
                triangles += countTriangles(model, path);
            }
        }
        if (counting) {
            std::cout << triangles << std::endl;
        }
    } catch (const std::exception& error) {
        std::cerr << "read_floor: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
