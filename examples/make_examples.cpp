// Writes the example packages: one design exported one package per colour,
// as a CAD program does. A grey cube, a red band around it, and blue letters
// "TM" standing on its top, each part built of boxes.
//
// Usage: make_examples DIRECTORY
#include <lib3mf_implicit.hpp>

#include <array>
#include <iostream>
#include <string>
#include <vector>

using namespace Lib3MF;

namespace {

struct Box {
    float x0, y0, z0, x1, y1, z1;
};

// A closed box with outward-facing triangles.
void addBox(CModel& model, CWrapper& wrapper, const Box& box)
{
    std::vector<sPosition> vertices;
    for (int i = 0; i < 8; ++i) {
        vertices.push_back({{(i & 1) ? box.x1 : box.x0, (i & 2) ? box.y1 : box.y0,
                             (i & 4) ? box.z1 : box.z0}});
    }
    const std::vector<sTriangle> triangles = {
        {{0, 2, 1}}, {{1, 2, 3}},  // bottom
        {{4, 5, 6}}, {{5, 7, 6}},  // top
        {{0, 1, 4}}, {{1, 5, 4}},  // front
        {{2, 6, 3}}, {{3, 6, 7}},  // back
        {{0, 4, 2}}, {{2, 4, 6}},  // left
        {{1, 3, 5}}, {{3, 7, 5}},  // right
    };
    const PMeshObject mesh = model.AddMeshObject();
    mesh->SetGeometry(vertices, triangles);
    model.AddBuildItem(mesh.get(), wrapper.GetIdentityTransform());
}

void writePackage(CWrapper& wrapper, const std::string& path, const std::vector<Box>& boxes)
{
    const PModel model = wrapper.CreateModel();
    for (const Box& box : boxes) {
        addBox(*model, wrapper, box);
    }
    model->QueryWriter("3mf")->WriteToFile(path);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "Usage: make_examples DIRECTORY" << std::endl;
        return 1;
    }
    const std::string directory = argv[1];
    const float band = 0.5f;  // how far the band stands proud of the cube
    try {
        const PWrapper wrapper = CWrapper::loadLibrary();
        writePackage(*wrapper, directory + "/[0.6, 0.6, 0.6, 1].3mf", {{0, 0, 0, 30, 30, 30}});
        writePackage(*wrapper, directory + "/[0.9, 0.02, 0.02, 1].3mf",
                     {{-band, -band, 12, 30 + band, 0, 18},
                      {-band, 30, 12, 30 + band, 30 + band, 18},
                      {-band, 0, 12, 0, 30, 18},
                      {30, 0, 12, 30 + band, 30, 18}});
        writePackage(*wrapper, directory + "/[0.01, 0.08, 0.8, 1].3mf",
                     {// T
                      {4, 20, 30, 14, 23, 32},
                      {7.5f, 8, 30, 10.5f, 20, 32},
                      // M
                      {16, 8, 30, 18.5f, 23, 32},
                      {18.5f, 17, 30, 21, 20, 32},
                      {21, 13, 30, 23, 18, 32},
                      {23, 17, 30, 25.5f, 20, 32},
                      {25.5f, 8, 30, 28, 23, 32}});
    } catch (const ELib3MFException& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
