// Writes a benchmark workload: PACKAGES packages of one bumpy torus each, of
// TRIANGLES triangles, named after varied colours so that every merge also
// makes a colour group. Prints the path of each package it writes, one a
// line, ready to feed to tintmeld. The same arguments write the same files.
//
// Usage: make_workload DIRECTORY PACKAGES TRIANGLES
#include "bumpy_torus.hpp"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace Lib3MF;

namespace {

// Colours with three decimals, as people type them, and a sequence number so
// that equal colours still give distinct names.
std::string packageName(std::uint32_t index)
{
    std::uint32_t state = index * 2654435761u + 12345;
    auto channel = [&state] {
        state = state * 1103515245u + 12345;
        return (state >> 8) % 1001 / 1000.0;
    };
    const double red = channel();
    const double green = channel();
    const double blue = channel();
    char name[64];
    std::snprintf(name, sizeof name, "[%.3g, %.3g, %.3g, 1] %04u.3mf", red, green, blue,
                  static_cast<unsigned>(index));
    return name;
}

void writePackage(CWrapper& wrapper, const std::string& path, const Mesh& mesh)
{
    const PModel model = wrapper.CreateModel();
    const PMeshObject object = model->AddMeshObject();
    object->SetGeometry(mesh.vertices, mesh.triangles);
    model->AddBuildItem(object.get(), wrapper.GetIdentityTransform());
    model->QueryWriter("3mf")->WriteToFile(path);
}

bool parseCount(const char* text, std::uint32_t& count)
{
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        count = static_cast<std::uint32_t>(value);
        return text[used] == '\0' && value >= 1 && value == count;
    } catch (const std::logic_error&) {
        return false;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    std::uint32_t packages = 0;
    std::uint32_t triangles = 0;
    if (argc != 4 || !parseCount(argv[2], packages) || !parseCount(argv[3], triangles)) {
        std::cerr << "Usage: make_workload DIRECTORY PACKAGES TRIANGLES" << std::endl;
        return 1;
    }
    const std::string directory = argv[1];
    try {
        const PWrapper wrapper = CWrapper::loadLibrary();
        for (std::uint32_t index = 0; index < packages; ++index) {
            // Package n of a workload is package n of every workload with the same triangle count.
            const std::uint64_t seed = (std::uint64_t{triangles} << 32) | index;
            const std::string path = directory + "/" + packageName(index);
            writePackage(*wrapper, path, bumpyTorus(triangles, seed));
            std::cout << path << '\n';
        }
    } catch (const ELib3MFException& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
