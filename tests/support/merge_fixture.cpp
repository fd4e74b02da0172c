/*
 * Provides shared data and helpers for tests that run the built tintmeld. These include a shuffled
 * tetrahedron and its normalised triangles, a colour file name with its expected colour, and the
 * message for an unopenable line. The MergeTest fixture works in its own scratch directory: merge
 * feeds the input lines on standard input and names out.3mf, which result and resultXml then read
 * back.
 */
#include "merge_fixture.hpp"

namespace testing_support {

const std::string tetraVertices = "0 0 0  1 0 0  0 1 0  0 0 1";
const std::string tetraTriangles = "2 1 0  1 3 0  3 2 0  2 3 1";
const std::vector<std::array<std::uint32_t, 3>> tetraNormal = {
    {0, 1, 3}, {0, 2, 1}, {0, 3, 2}, {1, 2, 3}};

const std::string coloredName = "[1, 0, 0.5, 0.9].3mf";
const std::string colored = "#FF00BCE6";

std::string notFound(const std::string& line)
{
    return "Trouble while processing '" + line +
           "': Lib3MF Error 5 (The specified file could not be opened)\n"
           "Will skip this file/color, and proceed anyway.\n";
}

std::vector<Object18> mergedMeshes(const Package18& package)
{
    // The components object is taken to be the last one in lib3mf's order, after all the meshes it
    // refers to.
    const Object18& components = package.objects.back();
    EXPECT_FALSE(components.isMesh);
    EXPECT_EQ(package.buildItems, (std::vector<std::uint32_t>{components.id}));
    EXPECT_EQ(package.buildTransformed, (std::vector<bool>{false}));
    std::vector<Object18> meshes;
    for (std::uint32_t id : components.componentObjects) {
        meshes.push_back(package.object(id));
    }
    EXPECT_EQ(components.componentTransformed, std::vector<bool>(meshes.size(), false));
    // Since each mesh is listed once, this check rules out meshes that sit outside the components
    // object.
    EXPECT_EQ(meshes.size() + 1, package.objects.size()) << "every mesh is a component";
    return meshes;
}

void MergeTest::TearDown()
{
    for (const std::string& name : directory.entries()) {
        // rfind at 0 tests the prefix, so any entry starting with .tintmeld- fails the test.
        EXPECT_EQ(name.rfind(".tintmeld-", 0), std::string::npos) << "left behind: " << name;
    }
}

Outcome MergeTest::merge(const std::string& input, const std::string& output)
{
    return run(tintmeld({"tintmeld", output}, input));
}

Invocation MergeTest::tintmeld(std::vector<std::string> arguments, std::string input)
{
    return {TINTMELD_BINARY, std::move(arguments), std::move(input), directory.path()};
}

void MergeTest::tetraPackage(const std::string& name, int meshes)
{
    std::string resources;
    // Ids 1 to meshes all hold the same tetrahedron, while the build refers only to object 1.
    for (int id = 1; id <= meshes; ++id) {
        resources += meshObject(id, tetraVertices, tetraTriangles);
    }
    writePackage(directory / name, modelXml(resources, "<item objectid=\"1\"/>"));
}

Package18 MergeTest::result()
{
    return readWith18(directory / "out.3mf");
}

std::string MergeTest::resultXml()
{
    return readZipEntry(directory / "out.3mf", "3D/3dmodel.model");
}

}  // namespace testing_support
