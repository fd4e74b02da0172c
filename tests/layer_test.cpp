// The lib3mf class interface as provided over lib3mf 1.8.
#include "support/lib3mf18.hpp"
#include "support/packages.hpp"

#include <lib3mf_implicit.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Lib3MF;
using namespace testing_support;

namespace {

const std::string triangleVertices = "0 0 0  1 0 0  0 1 0";

// Runs call and returns what() of the ELib3MFException it throws, storing the library's error code
// when code is given. Other exceptions pass through. A call that throws nothing yields "no error",
// so a failure that does not happen shows up as a text mismatch.
std::string messageOf(const std::function<void()>& call, Lib3MFResult* code = nullptr)
{
    try {
        call();
    } catch (const ELib3MFException& error) {
        if (code != nullptr) {
            *code = error.getErrorCode();
        }
        return error.what();
    }
    return "no error";
}

// Returns the raw bit pattern of a float. This way comparisons tell -0 from 0 and check exact
// round trips, which float equality would not.
std::uint32_t bits(float value)
{
    std::uint32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

// Awkward floats: negative zero, the smallest normal and subnormal, the
// largest coordinate that lib3mf reads (1e9), and values that need all nine digits.
const std::vector<sPosition> awkwardVertices = {
    {{-0.0f, 0.1f, 1.0f / 3.0f}},
    {{std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 1e9f}},
    {{-123456.789f, 16777217.0f, 0.30000001f}},
    {{1e-7f, -1e9f, 999999.94f}},
};

// The order of fields matters: model is created from wrapper, and members are initialised in
// declaration order.
struct Built {
    PWrapper wrapper = CWrapper::loadLibrary();
    PModel model = wrapper->CreateModel();
};

}  // namespace

TEST(Layer, RoundTripThroughLib3mf18)
{
    TemporaryDirectory directory;
    Built built;
    // The components object takes identifier 1, before the meshes it refers to, so the writer has
    // to place it after them in the file.
    PComponentsObject components = built.model->AddComponentsObject();
    PColorGroup red = built.model->AddColorGroup();
    red->AddColor({255, 0, 0, 255});
    PColorGroup unused = built.model->AddColorGroup();
    unused->AddColor({0, 0, 255, 128});

    PMeshObject colored = built.model->AddMeshObject();
    const std::vector<sTriangle> triangles = {{{0, 1, 2}}, {{3, 2, 1}}, {{0, 3, 1}}};
    colored->SetGeometry(awkwardVertices, triangles);
    // The 1 is the first colour's index, since AddColor numbers colours from 1.
    colored->SetObjectLevelProperty(red->GetResourceID(), 1);
    PMeshObject plain = built.model->AddMeshObject();
    plain->SetGeometry(awkwardVertices, {{{{2, 1, 0}}}});
    const sTransform identity = built.wrapper->GetIdentityTransform();
    components->AddComponent(colored.get(), identity);
    components->AddComponent(plain.get(), identity);
    built.model->AddBuildItem(components.get(), identity);

    const std::string path = directory / "round.3mf";
    built.model->QueryWriter("3mf")->WriteToFile(path);

    // lib3mf 1.8 itself: it refuses a component that refers forward.
    const Package18 package = readWith18(path);
    // In the file the two meshes come first, then the components object.
    ASSERT_EQ(package.objects.size(), 3u);
    const Object18& first = package.objects[0];
    const Object18& second = package.objects[1];
    EXPECT_TRUE(first.isMesh);
    EXPECT_TRUE(second.isMesh);
    EXPECT_FALSE(package.objects[2].isMesh);
    EXPECT_EQ(package.objects[2].componentObjects,
              (std::vector<std::uint32_t>{first.id, second.id}));
    // Identity transforms read back as untransformed, for components and for the build item alike.
    EXPECT_EQ(package.objects[2].componentTransformed, (std::vector<bool>{false, false}));
    EXPECT_EQ(package.buildItems, (std::vector<std::uint32_t>{package.objects[2].id}));
    EXPECT_EQ(package.buildTransformed, (std::vector<bool>{false}));
    ASSERT_EQ(first.vertices.size(), awkwardVertices.size());
    for (std::size_t v = 0; v < awkwardVertices.size(); ++v) {
        for (int c = 0; c < 3; ++c) {
            // Comparing bits covers -0, the subnormal and the nine-digit values exactly.
            EXPECT_EQ(bits(first.vertices[v][c]), bits(awkwardVertices[v].m_Coordinates[c]))
                << "vertex " << v << " coordinate " << c;
        }
    }
    EXPECT_EQ(first.triangles, (std::vector<std::array<std::uint32_t, 3>>{
                                   {0, 1, 2}, {3, 2, 1}, {0, 3, 1}}));
    // The object-level colour reaches each of the three triangles, while the plain mesh's single
    // triangle has none.
    EXPECT_EQ(first.colors, (std::vector<std::string>(3, "#FF0000FF")));
    EXPECT_EQ(second.triangles, (std::vector<std::array<std::uint32_t, 3>>{{2, 1, 0}}));
    EXPECT_EQ(second.colors, (std::vector<std::string>{"none"}));

    // Both colour groups are written, the unused one too.
    const std::string xml = readZipEntry(path, "3D/3dmodel.model");
    // The groups take identifiers 2 and 3 after the components object's 1, and alpha 128 is
    // written as 80.
    EXPECT_NE(xml.find("<m:colorgroup id=\"2\"><m:color color=\"#FF0000FF\"/></m:colorgroup>"),
              std::string::npos);
    EXPECT_NE(xml.find("<m:colorgroup id=\"3\"><m:color color=\"#0000FF80\"/></m:colorgroup>"),
              std::string::npos);

    // And the layer's own reader.
    PModel back = built.wrapper->CreateModel();
    back->QueryReader("3mf")->ReadFromFile(path);
    PObjectIterator objects = back->GetObjects();
    std::vector<bool> meshes;
    while (objects->MoveNext()) {
        meshes.push_back(objects->GetCurrentObject()->IsMeshObject());
    }
    EXPECT_EQ(meshes, (std::vector<bool>{true, true, false}));
    std::vector<sPosition> vertices;
    // Reading renumbers objects from 1 in file order, so identifier 1 is now the coloured mesh.
    back->GetMeshObjectByID(1)->GetVertices(vertices);
    ASSERT_EQ(vertices.size(), awkwardVertices.size());
    // memcmp over all four positions compares every byte, so each awkward value must come back bit
    // for bit.
    EXPECT_EQ(std::memcmp(vertices.data(), awkwardVertices.data(), sizeof(sPosition) * 4), 0);
}

TEST(Layer, TransformsOtherThanIdentityAreWritten)
{
    TemporaryDirectory directory;
    Built built;
    PMeshObject mesh = built.model->AddMeshObject();
    mesh->SetGeometry(awkwardVertices, {{{{0, 1, 2}}}});
    PComponentsObject components = built.model->AddComponentsObject();
    sTransform shifted = built.wrapper->GetIdentityTransform();
    // The fourth row holds the translation, which is written as the last three numbers of the
    // attribute.
    shifted.m_Fields[3][0] = 2.5f;
    components->AddComponent(mesh.get(), shifted);
    built.model->AddBuildItem(components.get(), shifted);
    const std::string path = directory / "moved.3mf";
    built.model->QueryWriter("3mf")->WriteToFile(path);

    const Package18 package = readWith18(path);
    EXPECT_EQ(package.objects[1].componentTransformed, (std::vector<bool>{true}));
    EXPECT_EQ(package.buildTransformed, (std::vector<bool>{true}));
    EXPECT_NE(readZipEntry(path, "3D/3dmodel.model").find("transform=\"1 0 0 0 1 0 0 0 1 2.5 0 0\""),
              std::string::npos);
}

TEST(Layer, IdentifiersOfNewResources)
{
    Built built;
    // Identifiers are shared by every resource kind and count up from 1 in creation order,
    // separately for each model, so a fresh model starts again at 1.
    EXPECT_EQ(built.model->AddComponentsObject()->GetResourceID(), 1u);
    EXPECT_EQ(built.model->AddColorGroup()->GetResourceID(), 2u);
    EXPECT_EQ(built.model->AddMeshObject()->GetResourceID(), 3u);
    EXPECT_EQ(built.model->AddColorGroup()->GetResourceID(), 4u);
    EXPECT_EQ(built.wrapper->CreateModel()->AddMeshObject()->GetResourceID(), 1u);
}

TEST(Layer, ReadObjectsAreNumberedFromOneInFileOrder)
{
    TemporaryDirectory directory;
    const std::string path = directory / "numbered.3mf";
    // The file holds a base material group with identifier 9, then objects 7, 3 and 5. Reading
    // numbers every resource from 1 in file order, so those objects become 2, 3 and 4.
    writePackage(path, modelXml("<basematerials id=\"9\"><base name=\"a\" displaycolor=\"#FF0000\"/>"
                                "</basematerials>\n" +
                                    meshObject(7, triangleVertices, "0 1 2") +
                                    "<object id=\"3\" type=\"model\"><components>"
                                    "<component objectid=\"7\"/></components></object>\n" +
                                    meshObject(5, triangleVertices, "2 1 0"),
                                "<item objectid=\"3\"/>"));
    Built built;
    built.model->QueryReader("3mf")->ReadFromFile(path);
    std::vector<std::pair<Lib3MF_uint32, bool>> seen;
    PObjectIterator objects = built.model->GetObjects();
    while (objects->MoveNext()) {
        PObject object = objects->GetCurrentObject();
        seen.emplace_back(object->GetResourceID(), object->IsComponentsObject());
    }
    // Once the iterator has finished, it stays at its end.
    EXPECT_FALSE(objects->MoveNext());
    // The base material group takes identifier 1.
    EXPECT_EQ(seen, (std::vector<std::pair<Lib3MF_uint32, bool>>{{2, false}, {3, true}, {4, false}}));

    std::vector<sTriangle> triangles;
    // Identifier 4 is the file's object 5. Its triangle 2 1 0 still starts with 2, so reading
    // keeps the index order.
    built.model->GetMeshObjectByID(4)->GetTriangleIndices(triangles);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].m_Indices[0], 2u);
    // After reading, a new resource takes the identifier after the highest one read.
    EXPECT_EQ(built.model->AddMeshObject()->GetResourceID(), 5u);
}

TEST(Layer, Errors)
{
    TemporaryDirectory directory;
    const std::string notZip = directory / "not-a-zip.3mf";
    writeFile(notZip, "hello");
    Built built;
    PMeshObject mesh = built.model->AddMeshObject();
    PComponentsObject components = built.model->AddComponentsObject();
    const std::vector<sPosition> three(3, sPosition{{0, 0, 0}});
    // read builds a call that reads path into a fresh model. path is captured by copy because the
    // argument is a temporary, gone before the call runs, while built outlives every call.
    auto read = [&](const std::string& path) {
        return [&built, path] {
            built.wrapper->CreateModel()->QueryReader("3mf")->ReadFromFile(path);
        };
    };
    // Code 5 covers file and ZIP failures, each with its own message; an empty path fails like a
    // missing file. Code 2 covers refused geometry and references: index 3 is past three vertices,
    // {0, 1, 0} repeats a vertex. Codes 100 and 101 are unknown reader and writer kinds. Code 107
    // is an identifier that names no mesh. Where there is no message, what() repeats "Lib3MF Error
    // n".
    const struct {
        const char* name;
        std::function<void()> call;
        Lib3MFResult code;
        std::string what;
    } cases[] = {
        {"missing file", read(directory / "missing.3mf"), 5,
         "Lib3MF Error 5 (The specified file could not be opened)"},
        {"not a ZIP", read(notZip), 5, "Lib3MF Error 5 (Could not read ZIP file)"},
        {"empty path", read(""), 5, "Lib3MF Error 5 (The specified file could not be opened)"},
        {"index past the vertices", [&] { mesh->SetGeometry(three, {{{{0, 1, 3}}}}); }, 2,
         "Lib3MF Error 2 (Lib3MF Error 2)"},
        {"repeated index", [&] { mesh->SetGeometry(three, {{{{0, 1, 0}}}}); }, 2,
         "Lib3MF Error 2 (Lib3MF Error 2)"},
        {"reader kind", [&] { built.model->QueryReader("stl"); }, 100,
         "Lib3MF Error 100 (Lib3MF Error 100)"},
        {"writer kind", [&] { built.model->QueryWriter("stl"); }, 101,
         "Lib3MF Error 101 (Lib3MF Error 101)"},
        {"not a mesh", [&] { built.model->GetMeshObjectByID(components->GetResourceID()); }, 107,
         "Lib3MF Error 107 (Lib3MF Error 107)"},
        {"no such object", [&] { built.model->GetMeshObjectByID(99); }, 107,
         "Lib3MF Error 107 (Lib3MF Error 107)"},
        {"uncreatable output",
         [&] { built.model->QueryWriter("3mf")->WriteToFile(directory / "missing/out.3mf"); }, 5,
         "Lib3MF Error 5 (The specified file could not be created)"},
        {"colour group that is not there", [&] { mesh->SetObjectLevelProperty(42, 1); }, 2,
         "Lib3MF Error 2 (Lib3MF Error 2)"},
        {"component containing itself", [&] {
             components->AddComponent(components.get(), built.wrapper->GetIdentityTransform());
         }, 2, "Lib3MF Error 2 (Lib3MF Error 2)"},
    };
    for (const auto& c : cases) {
        Lib3MFResult code = 0;
        EXPECT_EQ(messageOf(c.call, &code), c.what) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // No failure leaves a file behind: the failed write creates neither the directory nor out.3mf,
    // and failed reads create nothing.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"not-a-zip.3mf"}));
}

TEST(Layer, RefusedGeometryLeavesTheMeshAsItWas)
{
    Built built;
    PMeshObject mesh = built.model->AddMeshObject();
    mesh->SetGeometry(awkwardVertices, {{{{0, 1, 2}}}});
    // A refusal is all or nothing: the mesh keeps the one triangle from the earlier call.
    EXPECT_THROW(mesh->SetGeometry(awkwardVertices, {{{{0, 1, 2}}, {{1, 1, 2}}}}), ELib3MFException);
    std::vector<sTriangle> triangles;
    mesh->GetTriangleIndices(triangles);
    EXPECT_EQ(triangles.size(), 1u);
}

TEST(Layer, FloatRGBAToColor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The inputs are the sRGB outputs checked in LinearToSRGB. Each value is clamped to 0..1, NaN
    // maps to 0, and value times 255 is rounded to nearest: 0.5 gives 127.5, so 128; 0.00196078443
    // gives 0.5, so 1; 0.0129200006 gives 3.29, so 3. Red and alpha get the same input and the
    // same byte, so no sRGB step happens here.
    const struct {
        float value;
        int byte;
    } cases[] = {
        {0.0f, 0},          {0.0129200006f, 3},   {0.0404499359f, 10}, {0.0404499099f, 10},
        {0.484529197f, 124}, {0.735356987f, 188}, {1.0f, 255},         {1.35325599f, 255},
        {-6.46000004f, 0},  {nan, 0},             {0.899999976f, 230}, {0.5f, 128},
        {inf, 255},         {-inf, 0},            {-0.0f, 0},          {0.00196078443f, 1},
    };
    PWrapper wrapper = CWrapper::loadLibrary();
    for (const auto& c : cases) {
        const sColor color = wrapper->FloatRGBAToColor(c.value, 0.0f, 1.0f, c.value);
        EXPECT_EQ(color.m_Red, c.byte) << c.value;
        EXPECT_EQ(color.m_Green, 0);
        EXPECT_EQ(color.m_Blue, 255);
        EXPECT_EQ(color.m_Alpha, c.byte) << c.value;
    }
}

TEST(Layer, ColorsAreNumberedFromOne)
{
    Built built;
    PColorGroup group = built.model->AddColorGroup();
    // Colour indices start at 1, which is why colour 1 is the one passed to
    // SetObjectLevelProperty.
    EXPECT_EQ(group->AddColor({1, 2, 3, 4}), 1u);
    EXPECT_EQ(group->AddColor({5, 6, 7, 8}), 2u);
}

TEST(Layer, WritingIsDeterministic)
{
    TemporaryDirectory directory;
    Built built;
    PColorGroup group = built.model->AddColorGroup();
    group->AddColor({10, 20, 30, 40});
    PMeshObject mesh = built.model->AddMeshObject();
    mesh->SetGeometry(awkwardVertices, {{{{0, 1, 2}}, {{1, 2, 3}}}});
    mesh->SetObjectLevelProperty(group->GetResourceID(), 1);
    built.model->AddBuildItem(mesh.get(), built.wrapper->GetIdentityTransform());
    // One writer used twice must produce identical bytes, so the output depends only on the model.
    PWriter writer = built.model->QueryWriter("3mf");
    writer->WriteToFile(directory / "a.3mf");
    writer->WriteToFile(directory / "b.3mf");
    const std::string first = readFile(directory / "a.3mf");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, readFile(directory / "b.3mf"));
}

TEST(Layer, HandlesKeepTheirModelAlive)
{
    PMeshObject mesh;
    {
        // This Built goes out of scope at the closing brace, yet the mesh handle still works
        // afterwards, so a handle keeps its model usable.
        Built built;
        mesh = built.model->AddMeshObject();
    }
    mesh->SetGeometry(awkwardVertices, {{{{0, 1, 2}}}});
    std::vector<sPosition> vertices;
    mesh->GetVertices(vertices);
    EXPECT_EQ(vertices.size(), awkwardVertices.size());
}
