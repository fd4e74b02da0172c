// Writes the seed corpora of the fuzzers: input lines for colour_fuzzer, and
// small packages for package_fuzzer, each package checked to read (or not)
// through the lib3mf interface as intended.
//
// Usage: make_seeds COLOUR_DIRECTORY PACKAGE_DIRECTORY
#include "stored_zip.hpp"

#include <lib3mf_implicit.hpp>
#include <package_parts.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Lib3MF;
using fuzzing::ZipEntry;

namespace {

// One seed per line: well-formed colours, lines missing a bracket, three or five values, hex,
// exponent, infinite and NaN spellings, out-of-range values, spaces, empty fields, and empty text.
const std::vector<std::string> colourLines = {
    "[1, 0, 0.5, 0.9].3mf",
    "parts/[0.01, 0.08, 0.8, 1].3mf",
    "[0,0,0,0]",
    "1, 0, 0.5, 0.9].3mf",
    "[1, 0, 0.5, 0.9.3mf",
    "]x[1, 0, 0.5, 0.9",
    "[1, 0, 0.5].3mf",
    "[1, 0, 0.5, 0.9, 1].3mf",
    "[0x1p-1, 0X.8P0, 5e-1, 1e40].3mf",
    "[inf, -INF, nan, nan(123)].3mf",
    "[-1, 2, 1e-45, 0.0031308]",
    "[ 1 , 2 , 3 , 4 ]",
    "[, , , ].3mf",
    "[1,,0,1].3mf",
    "[1, 0, 0.5, ].3mf",
    "[]",
    "",
};

// The target carries a leading slash and must name the same part that package stores, or the
// reader finds no model.
std::string relationships(const std::string& modelPart)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Target=\"/" + modelPart + "\" Id=\"rel0\" "
           "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>"
           "</Relationships>";
}

// Metadata goes before resources, and the material namespace is declared with the prefix m so that
// colour groups can be written as m:colorgroup.
std::string model(const std::string& resources, const std::string& build,
                  const std::string& metadata = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<model unit=\"millimeter\" xml:lang=\"en-US\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
           "xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\">\n" +
           metadata + "<resources>\n" + resources + "</resources>\n<build>\n" + build +
           "</build>\n</model>\n";
}

// Three stored entries: content types, the root relationships, and the model part under whatever
// name is given, so the model can live outside 3D/3dmodel.model.
std::string package(const std::string& modelXml, const std::string& modelPart = "3D/3dmodel.model")
{
    return fuzzing::storedZip({{"[Content_Types].xml", std::string(Lib3MF::detail::contentTypesXml)},
                               {"_rels/.rels", relationships(modelPart)},
                               {modelPart, modelXml}});
}

// Object 1, which the components object refers to.
const std::string triangle =
    "<object id=\"1\" type=\"model\"><mesh><vertices>"
    "<vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
    "<vertex x=\"0\" y=\"1\" z=\"0\"/></vertices>"
    "<triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/></triangles></mesh></object>\n";

// Triangles out of order and turned every way, and awkward coordinates.
std::string tetrahedron(unsigned id, const std::string& attributes = "")
{
    // The id is a parameter so one shape can serve as object 1, 2 or 7. 16777217 is 2^24 + 1,
    // which a float cannot hold exactly.
    return "<object id=\"" + std::to_string(id) + "\" type=\"model\"" + attributes +
           "><mesh><vertices>"
           "<vertex x=\"-0\" y=\"1e-7\" z=\"1e9\"/><vertex x=\"0.30000001\" y=\"-1.5E3\" z=\"0\"/>"
           "<vertex x=\"16777217\" y=\"0.1\" z=\"-1e9\"/><vertex x=\"1\" y=\"1\" z=\"1\"/>"
           "</vertices><triangles>"
           "<triangle v1=\"3\" v2=\"2\" v3=\"1\"/><triangle v1=\"2\" v2=\"0\" v3=\"3\"/>"
           "<triangle v1=\"1\" v2=\"3\" v3=\"0\"/><triangle v1=\"0\" v2=\"2\" v3=\"1\"/>"
           "</triangles></mesh></object>\n";
}

// Needs objects 1 and 2 in the same resources before it; the second component is moved by 5, -5,
// 0.5.
const std::string components =
    "<object id=\"3\" type=\"model\"><components><component objectid=\"1\"/>"
    "<component objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 5 -5 0.5\"/></components></object>\n";

// Ids 1 and 2 go to the property groups, so the mesh is 3; its triangles override the object's
// colour, one by a base material and one by the colour group.
const std::string materials =
    "<basematerials id=\"1\"><base name=\"red\" displaycolor=\"#FF0000\"/></basematerials>\n"
    "<m:colorgroup id=\"2\"><m:color color=\"#00FF00\"/><m:color color=\"#0000FF80\"/>"
    "</m:colorgroup>\n"
    "<object id=\"3\" type=\"model\" pid=\"2\" pindex=\"1\"><mesh><vertices>"
    "<vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
    "<vertex x=\"0\" y=\"1\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"1\"/></vertices><triangles>"
    "<triangle v1=\"0\" v2=\"1\" v3=\"2\" pid=\"1\" p1=\"0\"/>"
    "<triangle v1=\"0\" v2=\"3\" v3=\"1\" pid=\"2\" p1=\"0\" p2=\"1\" p3=\"0\"/>"
    "</triangles></mesh></object>\n";

// A package as the layer writes it (deflated), with a colour and a component.
std::string layerWritten(const std::string& path)
{
    // Writes through the lib3mf writer to path and returns the bytes written, so this seed has the
    // layout the layer produces, not the stored one of package.
    const PWrapper wrapper = CWrapper::loadLibrary();
    const PModel model = wrapper->CreateModel();
    const PColorGroup group = model->AddColorGroup();
    group->AddColor(wrapper->FloatRGBAToColor(1.0f, 0.5f, 0.0f, 1.0f));
    const PMeshObject mesh = model->AddMeshObject();
    mesh->SetGeometry(std::vector<sPosition>{{{0, 0, 0}}, {{2, 0, 0}}, {{0, 2, 0}}, {{0, 0, 2}}},
                      std::vector<sTriangle>{{{0, 2, 1}}, {{0, 1, 3}}, {{1, 2, 3}}, {{0, 3, 2}}});
    mesh->SetObjectLevelProperty(group->GetResourceID(), 1);
    const PComponentsObject assembly = model->AddComponentsObject();
    assembly->AddComponent(mesh.get(), wrapper->GetIdentityTransform());
    model->AddBuildItem(assembly.get(), wrapper->GetIdentityTransform());
    model->QueryWriter("3mf")->WriteToFile(path);
    // Read back in binary, whole, so seed can write the identical bytes to the same path.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& content)
{
    // Truncates any earlier run's file; a failed write surfaces through the stream state and is
    // thrown for main to report.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool readable(const std::string& path)
{
    // Any lib3mf exception counts as unreadable; each check loads its own wrapper and model.
    try {
        const PWrapper wrapper = CWrapper::loadLibrary();
        wrapper->CreateModel()->QueryReader("3mf")->ReadFromFile(path);
        return true;
    } catch (const ELib3MFException&) {
        return false;
    }
}

// Writes a package seed and checks that it reads, or fails, as meant.
void seed(const std::string& directory, const std::string& name, const std::string& content,
          bool valid = true)
{
    const std::string path = directory + "/" + name + ".3mf";
    writeFile(path, content);
    // A seed that reads when it should fail, or the reverse, stops the whole run.
    if (readable(path) != valid) {
        throw std::runtime_error(path + (valid ? " does not read" : " reads"));
    }
}

void writePackageSeeds(const std::string& directory)
{
    // Kept in a variable because the truncated seed is cut from the same bytes.
    const std::string withComponents =
        package(model(triangle + tetrahedron(2) + components, "<item objectid=\"3\"/>\n"));
    seed(directory, "triangle",
         package(model(triangle, "<item objectid=\"1\"/>\n",
                       "<metadata name=\"Title\">one &amp; only</metadata>\n")));
    seed(directory, "tetrahedron", package(model(tetrahedron(1), "<item objectid=\"1\"/>\n")));
    seed(directory, "components", withComponents);
    seed(directory, "materials", package(model(materials, "<item objectid=\"3\"/>\n")));
    seed(directory, "other_part",
         package(model(tetrahedron(7), "<item objectid=\"7\"/>\n"), "3D/parts/other.model"));
    seed(directory, "no_objects", package(model("", "")));
    // The argument writes the file first; seed then overwrites the same path with those bytes and
    // checks them.
    seed(directory, "layer_written", layerWritten(directory + "/layer_written.3mf"));
    // Only the first half survives, so the archive's end, which a zip reader needs, is gone and
    // reading must fail.
    seed(directory, "truncated", withComponents.substr(0, withComponents.size() / 2), false);
}

void writeColourSeeds(const std::string& directory)
{
    // Files named line0, line1 and so on, with no newline, so the fuzzer's cut at the first
    // newline keeps each line whole.
    for (std::size_t i = 0; i < colourLines.size(); ++i) {
        writeFile(directory + "/line" + std::to_string(i), colourLines[i]);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "Usage: make_seeds COLOUR_DIRECTORY PACKAGE_DIRECTORY" << std::endl;
        return 1;
    }
    // Colour seeds come first; any std::exception from either step is reported and the exit status
    // is 1.
    try {
        writeColourSeeds(argv[1]);
        writePackageSeeds(argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "make_seeds: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
