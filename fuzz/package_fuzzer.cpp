// Any bytes as an input package: read, copy into a merged model, write, and
// read what was written back.
#include "fuzz_support.hpp"
#include "stored_zip.hpp"

#include <merge.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace Lib3MF;
using fuzzing::require;

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// One directory for the whole run, gone when the fuzzer exits normally.
class Scratch {
public:
    Scratch()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "package_fuzzer-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
        m_directory = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string operator/(const char* name) const { return (m_directory / name).string(); }

private:
    std::filesystem::path m_directory;
};

struct MeshCounts {
    std::size_t meshes = 0;
    std::size_t triangles = 0;
};

// Counts the meshes, and checks that each holds its triangles in normal form.
MeshCounts countMeshes(CModel& model)
{
    MeshCounts counts;
    const PObjectIterator objects = model.GetObjects();
    while (objects->MoveNext()) {
        const PObject object = objects->GetCurrentObject();
        if (!object->IsMeshObject()) {
            continue;
        }
        std::vector<sTriangle> triangles;
        model.GetMeshObjectByID(object->GetResourceID())->GetTriangleIndices(triangles);
        for (const sTriangle& t : triangles) {
            require(t.m_Indices[0] < t.m_Indices[1] && t.m_Indices[0] < t.m_Indices[2],
                    "each triangle starts at its smallest index");
        }
        require(std::is_sorted(triangles.begin(), triangles.end(), triangleLess()),
                "each mesh's triangles are sorted");
        ++counts.meshes;
        counts.triangles += triangles.size();
    }
    return counts;
}

void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "the input can be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzzing::Silenced quiet(std::cout);
    static const Scratch scratch;
    const std::string input = scratch / "[0.5, 0.25, 1, 0.75].3mf";
    const std::string output = scratch / "merged.3mf";
    writeInput(input, data, size);

    const PWrapper wrapper = CWrapper::loadLibrary();
    const PModel merged = wrapper->CreateModel();
    const PComponentsObject components = merged->AddComponentsObject();
    const std::int32_t colorGroupID = colorGroupFromFilename(input, merged, wrapper);
    try {
        mergeFile(input, colorGroupID, *wrapper, *merged, *components);
    } catch (const ELib3MFException&) {
        // Skipped, as tintmeld skips it; whatever was copied before the error is still written.
    }
    const MeshCounts copied = countMeshes(*merged);
    merged->AddBuildItem(components.get(), wrapper->GetIdentityTransform());
    merged->QueryWriter("3mf")->WriteToFile(output);
    if (copied.meshes == 0) {
        return 0;
    }

    const PModel written = wrapper->CreateModel();
    written->QueryReader("3mf")->ReadFromFile(output);
    const MeshCounts read = countMeshes(*written);
    require(read.meshes == copied.meshes, "every copied mesh is written");
    require(read.triangles == copied.triangles, "every copied triangle is written");
    return 0;
}

// Copies a random element of the markup (a vertex, a triangle, an object...)
// right after itself: meshes and resource lists grow far sooner this way than
// by byte mutations. False when the text has no element.
bool duplicateElement(std::string& xml, std::minstd_rand& random)
{
    const std::size_t start = xml.find('<', random() % (xml.size() + 1));
    if (start == std::string::npos || start + 1 >= xml.size() || xml[start + 1] == '/') {
        return false;
    }
    const std::size_t nameEnd = xml.find_first_of(" />", start + 1);
    const std::size_t tagEnd = xml.find('>', start);
    if (nameEnd == std::string::npos || tagEnd == std::string::npos) {
        return false;
    }
    std::size_t end = tagEnd + 1;
    if (xml[tagEnd - 1] != '/') {
        const std::string closing = "</" + xml.substr(start + 1, nameEnd - start - 1) + ">";
        const std::size_t found = xml.find(closing, tagEnd);
        if (found == std::string::npos) {
            return false;
        }
        end = found + closing.size();
    }
    xml.insert(end, xml, start, end - start);
    return true;
}

// Mutates one part's content and packs the parts again with correct CRCs, as
// lib3mf refuses a part whose CRC does not match; now and then mutates the raw
// bytes instead, for the archive's own structure.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    auto entries = fuzzing::storedEntries({reinterpret_cast<const char*>(data), size});
    if (!entries || random() % 8 == 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    // Mostly the model part, the largest one.
    auto largest = std::max_element(entries->begin(), entries->end(), [](auto& a, auto& b) {
        return a.content.size() < b.content.size();
    });
    std::string& content =
        random() % 4 == 0 ? (*entries)[random() % entries->size()].content : largest->content;
    if (random() % 4 != 0 || !duplicateElement(content, random)) {
        const std::size_t length = content.size();
        content.resize(length + (maxSize > size ? maxSize - size : 0) + 1);
        content.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(content.data()), length,
                                        content.size()));
    }
    const std::string packed = fuzzing::storedZip(*entries);
    if (packed.size() > maxSize) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::copy(packed.begin(), packed.end(), data);
    return packed.size();
}
