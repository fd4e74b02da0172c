// The read floor: reads each package listed on standard input, one path a
// line, into a fresh lib3mf 1.8 model and releases it. No merge that reads
// through lib3mf 1.8 can take less time than this.
//
// With --count it also prints the number of triangles of all mesh objects
// read, to check that a package holds every triangle it should.
//
// Usage: read_floor [--count] < LIST
#include <lib3mf18.hpp>

#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using lib3mf18::Handle;
using lib3mf18::Raw;

std::uint64_t countTriangles(const Handle& model)
{
    const Handle meshes = lib3mf18::obtain(model.get(), [&](Raw* out) {
        return NMR::lib3mf_model_getmeshobjects(model.get(), out);
    });
    std::uint64_t total = 0;
    while (lib3mf18::moveNext(meshes)) {
        const Handle mesh = lib3mf18::current(meshes);
        DWORD count = 0;
        lib3mf18::check(NMR::lib3mf_meshobject_gettrianglecount(mesh.get(), &count), mesh.get());
        total += count;
    }
    return total;
}

// glibc gives freed memory back to the system, by trimming the heap and
// unmapping large blocks, at thresholds that it adapts as it goes. After about
// a thousand small packages read one after another with nothing else held,
// every package then faults lib3mf 1.8's large parse buffers in afresh, at a
// cost far above the reading (for 2,000 packages, 15 s instead of 0.7 s).
// tintmeld keeps spare heap for that reason, and so does the floor.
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
    std::uint64_t triangles = 0;
    std::string path;
    while (std::getline(std::cin, path)) {
        try {
            const Handle model = lib3mf18::readModel(path);
            if (counting) {
                triangles += countTriangles(model);
            }
        } catch (const lib3mf18::Error& error) {
            std::cerr << "read_floor: " << path << ": " << error.what() << std::endl;
            return 1;
        }
    }
    if (counting) {
        std::cout << triangles << std::endl;
    }
    return 0;
}
