/*
 * Writes the in-memory model as a 3MF package: a ZIP holding the content types part, the
 * relationships part and the model XML part. writeModel streams the XML through ModelText, which
 * fills a 1 MiB buffer and hands each full buffer to the ZipWriter between beginEntry and
 * endEntry. Before the model entry starts, longestModelText computes an upper bound on the XML
 * length, and beginEntry is told whether that bound reaches 0xFFFFFFFF. Colour groups are written
 * before the objects that reference them, objects follow writingOrder, and build items come last.
 */
#include "package_writer.hpp"

#include "package_parts.hpp"
#include "zip_writer.hpp"

#include <charconv>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace Lib3MF::detail {

namespace {

// igzip's level 1: several times faster than zlib's fastest level, and smaller
// output; the README has the measurements.
constexpr int compressionLevel = 1;

constexpr std::string_view modelStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
    "xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\">\n"
    "<resources>\n";

// Longest texts that one element of each kind can take, for bounding the part's size.
constexpr std::uint64_t longestNumber = 16;
// The fixed markup of a vertex element is 25 characters, kept within the 30 allowed, plus room for
// three numbers.
constexpr std::uint64_t longestVertex = 30 + 3 * longestNumber;
constexpr std::uint64_t longestTriangle = 40 + 3 * longestNumber;
constexpr std::uint64_t longestReference = 60 + 13 * longestNumber;  // with a transform
constexpr std::uint64_t longestColor = 40;
constexpr std::uint64_t longestElement = 200;

// Formats numbers and markup into a buffer that goes to the archive when full.
class ModelText {
public:
    explicit ModelText(ZipWriter& zip) : m_zip(zip), m_buffer(std::size_t{1} << 20) {}

    ModelText& operator<<(std::string_view text)
    {
        // Flushing first keeps the output in order. Text longer than the whole buffer then goes
        // straight to the archive.
        if (text.size() > m_buffer.size() - m_used) {
            flush();
            if (text.size() > m_buffer.size()) {
                m_zip.write(text);
                return *this;
            }
        }
        text.copy(m_buffer.data() + m_used, text.size());
        m_used += text.size();
        return *this;
    }

    template <typename Number, typename = std::enable_if_t<std::is_arithmetic_v<Number>>>
    ModelText& operator<<(Number number)
    {
        // to_chars is limited to longestNumber characters, so that many bytes must be free before
        // formatting.
        if (m_buffer.size() - m_used < longestNumber) {
            flush();
        }
        char* const start = m_buffer.data() + m_used;
        // The shortest text that reads back as the same number.
        m_used += std::to_chars(start, start + longestNumber, number).ptr - start;
        return *this;
    }

    void flush()
    {
        // Also called once after the last markup, so whatever the final partial buffer holds
        // reaches the entry before endEntry.
        m_zip.write({m_buffer.data(), m_used});
        m_used = 0;
    }

private:
    ZipWriter& m_zip;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

void writeTransform(ModelText& out, const sTransform& transform)
{
    // Identity placements get no attribute at all.
    if (isIdentity(transform)) {
        return;
    }
    out << " transform=\"";
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Writes twelve numbers separated by spaces, row by row: identity with translation (5,
            // 0, 0) gives "1 0 0 0 1 0 0 0 1 5 0 0".
            out << (row + column == 0 ? "" : " ") << transform.m_Fields[row][column];
        }
    }
    out << "\"";
}

void writeColorGroup(ModelText& out, const ColorGroup& group)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out << "<m:colorgroup id=\"" << group.id << "\">";
    for (const sColor& color : group.colors) {
        // The remaining bytes start as zero and are all overwritten; the view takes exactly 9
        // characters, so no terminator is needed.
        char text[9] = {'#'};
        const Lib3MF_uint8 channels[] = {color.m_Red, color.m_Green, color.m_Blue, color.m_Alpha};
        for (int i = 0; i < 4; ++i) {
            // Example: red 255, green 128, blue 0, alpha 255 give "#FF8000FF".
            text[1 + 2 * i] = hex[channels[i] >> 4];
            text[2 + 2 * i] = hex[channels[i] & 15];
        }
        out << "<m:color color=\"" << std::string_view(text, 9) << "\"/>";
    }
    out << "</m:colorgroup>\n";
}

void writeMesh(ModelText& out, const Object& object)
{
    out << "<mesh>\n<vertices>\n";
    for (const sPosition& vertex : object.vertices) {
        const Lib3MF_single* c = vertex.m_Coordinates;
        out << "<vertex x=\"" << c[0] << "\" y=\"" << c[1] << "\" z=\"" << c[2] << "\"/>\n";
    }
    out << "</vertices>\n<triangles>\n";
    for (const sTriangle& triangle : object.triangles) {
        const Lib3MF_uint32* v = triangle.m_Indices;
        out << "<triangle v1=\"" << v[0] << "\" v2=\"" << v[1] << "\" v3=\"" << v[2] << "\"/>\n";
    }
    out << "</triangles>\n</mesh>\n";
}

void writeComponents(ModelText& out, const Object& object)
{
    out << "<components>\n";
    for (const Component& component : object.components) {
        out << "<component objectid=\"" << component.objectID << "\"";
        writeTransform(out, component.transform);
        out << "/>\n";
    }
    out << "</components>\n";
}

void writeObject(ModelText& out, const Object& object)
{
    out << "<object id=\"" << object.id << "\" type=\"model\"";
    if (object.colorGroupID != 0) {
        // pindex counts from 0 while colorPropertyID counts from 1, so property 1 is written as
        // pindex 0.
        out << " pid=\"" << object.colorGroupID << "\" pindex=\"" << object.colorPropertyID - 1
            << "\"";
    }
    out << ">\n";
    if (object.kind == ObjectKind::mesh) {
        writeMesh(out, object);
    } else {
        writeComponents(out, object);
    }
    out << "</object>\n";
}

// Objects in creation order, except that each comes after every object that
// its components refer to, as readers resolve references backwards only.
// Objects of a kind this library cannot describe (read, never made) are left out.
std::vector<const Object*> writingOrder(const Model& model)
{
    std::vector<const Object*> order;
    std::unordered_set<const Object*> placed;
    // The object is marked as placed before its components are visited, so each object is written
    // once however many objects refer to it. Example: created as A (mesh), B (components of C), C
    // (mesh), they are written in the order A, C, B.
    auto place = [&](const Object& object, auto& self) -> void {
        if (object.kind == ObjectKind::other || !placed.insert(&object).second) {
            return;
        }
        for (const Component& component : object.components) {
            self(*model.findObject(component.objectID), self);
        }
        order.push_back(&object);
    };
    for (const Object& object : model.objects) {
        place(object, place);
    }
    return order;
}

std::uint64_t longestModelText(const Model& model)
{
    // The 1000 extra characters cover the closing and build markup, which are not counted per
    // element.
    std::uint64_t length = modelStart.size() + 1000 + longestReference * model.buildItems.size();
    for (const ColorGroup& group : model.colorGroups) {
        length += longestElement + longestColor * group.colors.size();
    }
    for (const Object& object : model.objects) {
        length += longestElement + longestVertex * object.vertices.size() +
                  longestTriangle * object.triangles.size() +
                  longestReference * object.components.size();
    }
    return length;
}

void writeModel(ZipWriter& zip, const Model& model)
{
    // A bound is needed because the entry is opened before any text exists.
    zip.beginEntry(std::string(modelPartName), longestModelText(model) >= 0xFFFFFFFF);
    ModelText out(zip);
    out << modelStart;
    for (const ColorGroup& group : model.colorGroups) {
        writeColorGroup(out, group);
    }
    for (const Object* object : writingOrder(model)) {
        writeObject(out, *object);
    }
    out << "</resources>\n<build>\n";
    for (const BuildItem& item : model.buildItems) {
        out << "<item objectid=\"" << item.objectID << "\"";
        writeTransform(out, item.transform);
        out << "/>\n";
    }
    out << "</build>\n</model>\n";
    out.flush();
    zip.endEntry();
}

void writePart(ZipWriter& zip, std::string name, std::string_view content)
{
    zip.beginEntry(std::move(name), false);
    zip.write(content);
    zip.endEntry();
}

}  // namespace

void writePackage(const Model& model, const std::string& path)
{
    ZipWriter zip(path, compressionLevel);
    // The content types and relationships parts are written before the model part.
    writePart(zip, "[Content_Types].xml", contentTypesXml);
    writePart(zip, "_rels/.rels", relationshipsXml);
    writeModel(zip, model);
    zip.finish();
}

}  // namespace Lib3MF::detail
