/*
 * Builds one merged model from input lines. mergeModels reads each line and gives it a colour
 * group from the bracketed RGBA values in its text. mergeFile then copies that package's meshes
 * into the merged model as components of a single components object. A library error inside
 * mergeFile costs that line only and is counted, while errors elsewhere end the run. The model
 * becomes one build item and is written to a temporary file beside the output, then renamed over
 * it.
 */
#include "merge.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>

using namespace Lib3MF;

namespace {

[[noreturn]] void outputNotCreated()
{
    // Reported as the library reports any output file that cannot be created.
    throw ELib3MFException(5, "The specified file could not be created");
}

// A new file beside the output, removed again unless it replaces the output.
class TemporaryFile {
public:
    // The temporary name sits in the output's own directory so the later rename stays on one file
    // system; a bare file name has an empty parent, read as the current directory.
    explicit TemporaryFile(const std::string& output)
    {
        std::filesystem::path directory = std::filesystem::path(output).parent_path();
        if (directory.empty()) {
            directory = ".";
        }
        m_path = (directory / ".tintmeld-XXXXXX").string();
        // mkstemp fills in the XXXXXX in place, which is why m_path's own buffer is passed; the
        // descriptor is closed at once because the writer works by path.
        const int descriptor = mkstemp(m_path.data());
        if (descriptor < 0) {
            outputNotCreated();
        }
        close(descriptor);
        m_exists = true;
    }

    // Runs on every exit, including when WriteToFile throws, so a failed write leaves no stray
    // file behind.
    ~TemporaryFile()
    {
        if (m_exists) {
            std::remove(m_path.c_str());
        }
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return m_path; }

    // Gives the file the permissions of a newly created one and moves it over output.
    void replace(const std::string& output)
    {
        // The umask can only be read by setting it, so it is set to 0 and restored at once. chmod
        // then gives mkstemp's owner-only file the mode an ordinary create would, e.g. 0644 under
        // umask 022.
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(m_path.c_str(), 0666 & ~mask) != 0 ||
            std::rename(m_path.c_str(), output.c_str()) != 0) {
            outputNotCreated();
        }
        // Once renamed, the file belongs to output, so the destructor must not remove it.
        m_exists = false;
    }

private:
    std::string m_path;
    bool m_exists = false;
};

// Whatever was at the output path stays untouched until the package is complete.
void writeOutput(CWriter& writer, const std::string& output)
{
    TemporaryFile temporary(output);
    writer.WriteToFile(temporary.path());
    temporary.replace(output);
}

void copyMesh(CModel& input, Lib3MF_uint32 resourceID, std::int32_t colorGroupID,
              CWrapper& wrapper, CModel& merged, CComponentsObject& components)
{
    // Vertices are copied as they are; only the triangle list is reordered, which keeps the shape
    // and each triangle's winding.
    const PMeshObject source = input.GetMeshObjectByID(resourceID);
    std::vector<sPosition> vertices;
    std::vector<sTriangle> triangles;
    source->GetVertices(vertices);
    source->GetTriangleIndices(triangles);
    normalizeTriangles(triangles);
    const PMeshObject mesh = merged.AddMeshObject();
    mesh->SetGeometry(vertices, triangles);
    // -1 marks a line without a usable colour; its mesh is added uncoloured.
    if (colorGroupID != -1) {
        mesh->SetObjectLevelProperty(static_cast<Lib3MF_uint32>(colorGroupID), 1);
    }
    // Each mesh joins the single components object with the identity transform, so every input
    // keeps its own coordinates.
    components.AddComponent(mesh.get(), wrapper.GetIdentityTransform());
}

void note(std::string_view line, std::string_view problem)
{
    std::cerr << "Not coloring '" << line << "': filename " << problem << std::endl;
}

}  // namespace

std::int32_t mergeModels(const char* outputPath)
{
    std::int32_t skipped = 0;
    const PWrapper wrapper = CWrapper::loadLibrary();
    const PModel merged = wrapper->CreateModel();
    const PComponentsObject components = merged->AddComponentsObject();

    std::string line;
    while (std::getline(std::cin, line)) {
        // The colour group is added before the package is read and outside the try. A line whose
        // file fails therefore still leaves its colour group in the model, and an error here ends
        // the run.
        const std::int32_t colorGroupID = colorGroupFromFilename(line, merged, wrapper);
        try {
            mergeFile(line, colorGroupID, *wrapper, *merged, *components);
        } catch (const ELib3MFException& error) {
            std::cerr << "Trouble while processing '" << line << "': " << error.what() << std::endl;
            std::cerr << "Will skip this file/color, and proceed anyway." << std::endl;
            // Saturates rather than wrapping round to a count that reads as success.
            if (skipped < std::numeric_limits<std::int32_t>::max()) {
                ++skipped;
            }
        }
    }

    // The single build item is added even when every line failed, so a package is written all the
    // same.
    merged->AddBuildItem(components.get(), wrapper->GetIdentityTransform());
    const PWriter writer = merged->QueryWriter("3mf");
    writeOutput(*writer, outputPath);
    return skipped;
}

int exitStatusOf(Lib3MFResult errorCode)
{
    // Only the low byte survives as a process status: code 5 gives 5, while a code of 256 gives 0,
    // which is turned into 1.
    const int status = errorCode & 0xFF;
    return status != 0 ? status : 1;
}

void mergeFile(const std::string& line, std::int32_t colorGroupID, CWrapper& wrapper,
               CModel& merged, CComponentsObject& components)
{
    const PModel input = wrapper.CreateModel();
    const PReader reader = input->QueryReader("3mf");
    // A path cannot hold a NUL byte; the line must not open the shorter path before it.
    if (line.find('\0') != std::string::npos) {
        throw ELib3MFException(5, "The specified file could not be opened");
    }
    reader->ReadFromFile(line);
    // Objects are visited in the package's own order; only meshes are copied, and others are just
    // announced on standard output.
    const PObjectIterator objects = input->GetObjects();
    while (objects->MoveNext()) {
        const PObject object = objects->GetCurrentObject();
        if (object->IsMeshObject()) {
            copyMesh(*input, object->GetResourceID(), colorGroupID, wrapper, merged, components);
        } else if (object->IsComponentsObject()) {
            std::cout << line << ": skipping component object #" << object->GetResourceID()
                      << std::endl;
        } else {
            std::cout << line << ": skipping unknown object #" << object->GetResourceID()
                      << std::endl;
        }
    }
}

NamedColor colorFromFilename(std::string_view line)
{
    // Only the first "[" and the first "]" count. For "[1, 0, 0.5, 0.9].3mf" they sit at 0 and 15,
    // leaving the text "1, 0, 0.5, 0.9".
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos) {
        return {NamedColor::Problem::noBrackets};
    }
    // When the "]" comes first the length wraps round, and the text runs to the end of the line.
    const std::string_view text = line.substr(open + 1, close - open - 1);

    NamedColor color;
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        // Splits on every comma. strtof skips each piece's leading spaces and accepts a number
        // followed by other text, so "0.5x" reads as 0.5, while an empty piece, as in "1,,2", is
        // notANumber.
        const std::size_t comma = text.find(',', start);
        const std::string piece(text.substr(start, comma == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : comma - start));
        char* end = nullptr;
        const float value = std::strtof(piece.c_str(), &end);
        if (end == piece.c_str()) {
            return {NamedColor::Problem::notANumber};
        }
        // Values beyond the fourth are parsed and counted but not stored, so five values end as
        // notFourValues rather than writing past the array.
        if (count < color.rgba.size()) {
            color.rgba[count] = value;
        }
        ++count;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (count != color.rgba.size()) {
        return {NamedColor::Problem::notFourValues};
    }
    return color;
}

std::int32_t colorGroupFromFilename(const std::string& line, const PModel& merged,
                                    const PWrapper& wrapper)
{
    const NamedColor color = colorFromFilename(line);
    switch (color.problem) {
    case NamedColor::Problem::noBrackets:
        note(line, "doesn't contain proper square brackets");
        return -1;
    case NamedColor::Problem::notFourValues:
        note(line, "doesn't mention exactly 4 RGBA values");
        return -1;
    case NamedColor::Problem::notANumber:
        note(line, "has an RGBA value that isn't a number");
        return -1;
    case NamedColor::Problem::none:
        break;
    }
    // Only the colour channels pass through the transfer function; alpha is used as given.
    const float red = linearToSRGB(color.rgba[0]);
    const float green = linearToSRGB(color.rgba[1]);
    const float blue = linearToSRGB(color.rgba[2]);
    const float alpha = color.rgba[3];
    const PColorGroup group = merged->AddColorGroup();
    group->AddColor(wrapper->FloatRGBAToColor(red, green, blue, alpha));
    return static_cast<std::int32_t>(group->GetResourceID());
}

float linearToSRGB(float linear)
{
    // The comparison is made in double so the threshold is not rounded to float first; below it
    // the curve is linear, and 0.002 gives 0.02584.
    if (static_cast<double>(linear) <= 0.0031308) {
        return linear * 12.92f;
    }
    constexpr double a = 0.055f;  // the single-precision constant, carried into double
    // Each step rounded on its own: separate statements are never fused into one.
    const double power = std::pow(static_cast<double>(linear), 1.0 / 2.4);
    const double scaled = power * (1.0 + a);
    return static_cast<float>(scaled - a);
}

void rotate_indices(sTriangle& triangle)
{
    const Lib3MF_uint32 i0 = triangle.m_Indices[0];
    const Lib3MF_uint32 i1 = triangle.m_Indices[1];
    const Lib3MF_uint32 i2 = triangle.m_Indices[2];
    // Each branch is a rotation, not a swap, so the winding is kept: {5, 2, 7} becomes {2, 7, 5}.
    // With a tie for smallest, as in {3, 3, 4} or {4, 3, 3}, neither strict test holds and the
    // triangle stays as it is.
    if (i1 < i0 && i1 < i2) {
        triangle = {{i1, i2, i0}};
    } else if (i2 < i0 && i2 < i1) {
        triangle = {{i2, i0, i1}};
    }
}

bool triangleLess::operator()(sTriangle a, sTriangle b) const
{
    // Indices are compared in order, and the first difference decides.
    return std::lexicographical_compare(a.m_Indices, a.m_Indices + 3, b.m_Indices,
                                        b.m_Indices + 3);
}

void normalizeTriangles(std::vector<sTriangle>& triangles)
{
    // Rotating first makes the same triangle written from different starting corners identical, so
    // sorting puts it in one place.
    for (sTriangle& triangle : triangles) {
        rotate_indices(triangle);
    }
    std::sort(triangles.begin(), triangles.end(), triangleLess());
}
