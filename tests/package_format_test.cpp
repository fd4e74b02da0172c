// The bytes of a written package: what 3MF readers in the wild insist on.
// Several cannot open ZIP64 records or invalid dates, some find the model only
// under its exact name, and strict ones refuse markup they do not know.
#include "support/packages.hpp"

#include <lib3mf_implicit.hpp>
#include <zip_writer.hpp>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace Lib3MF;
using namespace testing_support;

namespace {

// Reads width bytes at offset at as a little-endian unsigned number, starting from the highest
// byte and shifting each lower one in, so bytes 50 4B 05 06 give 0x06054B50. at() throws
// std::out_of_range when the field runs past the end of the string.
std::uint64_t little(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// Holds the fields that ZIP local and central headers share, so one loop can compare the two
// copies. version is the version needed to extract. offset is the record's own position for a
// local header, but the position of its local header for a central one.
struct Header {
    std::uint64_t signature, version, flags, method, time, date, crc, compressed, size;
    std::string name;
    std::uint64_t extraLength, offset;
};

// Reads the fixed 30-byte local header starting at at. The name follows those bytes, with its
// length at offset 26 and the extra field length at 28.
Header localHeader(const std::string& zip, std::size_t at)
{
    const auto u16 = [&](std::size_t o) { return little(zip, at + o, 2); };
    const auto u32 = [&](std::size_t o) { return little(zip, at + o, 4); };
    return {u32(0), u16(4), u16(6), u16(8), u16(10), u16(12), u32(14), u32(18), u32(22),
            zip.substr(at + 30, u16(26)), u16(28), at};
}

// Reads a central directory record, whose name starts after 46 fixed bytes and whose local header
// offset sits at 42. A nonzero comment length fails the test, because the caller steps from record
// to record by 46 plus the name length alone.
Header centralHeader(const std::string& zip, std::size_t at)
{
    const auto u16 = [&](std::size_t o) { return little(zip, at + o, 2); };
    const auto u32 = [&](std::size_t o) { return little(zip, at + o, 4); };
    EXPECT_EQ(u16(32), 0u) << "comment";
    return {u32(0), u16(6), u16(8), u16(10), u16(12), u16(14), u32(16), u32(20), u32(24),
            zip.substr(at + 46, u16(28)), u16(30), u32(42)};
}

// A model with everything the writer can say: colours, meshes, components, transforms.
void writeSample(const std::string& path)
{
    const PWrapper wrapper = CWrapper::loadLibrary();
    const PModel model = wrapper->CreateModel();
    const PComponentsObject components = model->AddComponentsObject();
    const PColorGroup group = model->AddColorGroup();
    group->AddColor({1, 2, 3, 4});
    const PMeshObject mesh = model->AddMeshObject();
    mesh->SetGeometry({{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}}, {{{{0, 1, 2}}}});
    mesh->SetObjectLevelProperty(group->GetResourceID(), 1);
    sTransform moved = wrapper->GetIdentityTransform();
    // Only the z translation changes, so the written transform reads 1 0 0 0 1 0 0 0 1 0 0 4, the
    // string the second test looks for.
    moved.m_Fields[3][2] = 4;
    components->AddComponent(mesh.get(), moved);
    model->AddBuildItem(components.get(), wrapper->GetIdentityTransform());
    model->AddBuildItem(mesh.get(), moved);
    model->QueryWriter("3mf")->WriteToFile(path);
}

}  // namespace

TEST(PackageFormat, PlainZipWithValidDatesAndExactNames)
{
    TemporaryDirectory directory;
    writeSample(directory / "sample.3mf");
    const std::string zip = readFile(directory / "sample.3mf");

    // The end-of-central-directory record is 22 bytes when there is no comment, so it must start
    // exactly that far from the end; a package with an archive comment fails here.
    const std::size_t end = zip.size() - 22;
    ASSERT_EQ(little(zip, end, 4), 0x06054b50u) << "end record, without a comment";
    EXPECT_EQ(zip.find("PK\x06\x06"), std::string::npos) << "ZIP64 end record";
    EXPECT_EQ(zip.find("PK\x06\x07"), std::string::npos) << "ZIP64 locator";
    // The end record holds the entry count at +10, the directory size at +12 and the directory
    // offset at +16. Offset plus size landing on end shows that nothing sits between the directory
    // and the end record.
    const std::uint64_t count = little(zip, end + 10, 2);
    std::size_t at = little(zip, end + 16, 4);
    EXPECT_EQ(at + little(zip, end + 12, 4), end) << "directory right before the end record";

    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Header central = centralHeader(zip, at);
        ASSERT_EQ(central.signature, 0x02014b50u);
        const Header local = localHeader(zip, central.offset);
        ASSERT_EQ(local.signature, 0x04034b50u);
        names.push_back(central.name);
        // The local header must repeat every central field, so readers that trust either copy find
        // the same name, sizes and CRC. Flags 0 also means no data descriptor follows the data,
        // and method 8 is deflate.
        for (const Header& header : {central, local}) {
            EXPECT_EQ(header.name, central.name);
            EXPECT_EQ(header.extraLength, 0u) << header.name << ": extra fields";
            EXPECT_EQ(header.version, 20u) << header.name;
            EXPECT_EQ(header.flags, 0u) << header.name;
            EXPECT_EQ(header.method, 8u) << header.name;
            // This is a DOS date with day 1 in bits 0 to 4, month 1 in bits 5 to 8 and a year
            // field of 0, the lowest valid value; an all-zero date would have month 0.
            EXPECT_EQ(header.date, (1u << 5) | 1u) << header.name << ": 1980-01-01";
            EXPECT_EQ(header.time, 0u) << header.name;
            EXPECT_EQ(header.crc, central.crc) << header.name;
            EXPECT_EQ(header.compressed, central.compressed) << header.name;
            EXPECT_EQ(header.size, central.size) << header.name;
        }
        // Reading through libzip must yield the uncompressed size that the directory records.
        EXPECT_EQ(readZipEntry(directory / "sample.3mf", central.name).size(), central.size);
        // This stride is only correct because the extra and comment lengths were checked to be
        // zero above.
        at += 46 + central.name.size();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels",
                                               "3D/3dmodel.model"}));

    // The content types and the root relationship are checked by substring, so attribute order,
    // quoting and spacing must match exactly.
    const std::string types = readZipEntry(directory / "sample.3mf", "[Content_Types].xml");
    EXPECT_NE(types.find("<Default Extension=\"rels\" ContentType=\"application/"
                         "vnd.openxmlformats-package.relationships+xml\"/>"),
              std::string::npos);
    EXPECT_NE(types.find("<Default Extension=\"model\" "
                         "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>"),
              std::string::npos);
    const std::string relationships = readZipEntry(directory / "sample.3mf", "_rels/.rels");
    EXPECT_NE(relationships.find("Target=\"/3D/3dmodel.model\""), std::string::npos);
    EXPECT_NE(relationships.find(
                  "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\""),
              std::string::npos);
}

TEST(PackageFormat, OnlyStandardElementsAndAttributes)
{
    // Keys are element names as written, prefix included, so writing the materials namespace under
    // any prefix other than m fails the test.
    const std::map<std::string, std::set<std::string>> known = {
        {"model", {"unit", "xml:lang", "xmlns", "xmlns:m"}},
        {"resources", {}},
        {"m:colorgroup", {"id"}},
        {"m:color", {"color"}},
        {"object", {"id", "type", "pid", "pindex"}},
        {"mesh", {}},
        {"vertices", {}},
        {"vertex", {"x", "y", "z"}},
        {"triangles", {}},
        {"triangle", {"v1", "v2", "v3"}},
        {"components", {}},
        {"component", {"objectid", "transform"}},
        {"build", {}},
        {"item", {"objectid", "transform"}},
    };
    TemporaryDirectory directory;
    writeSample(directory / "sample.3mf");
    const std::string xml = readZipEntry(directory / "sample.3mf", "3D/3dmodel.model");
    // rfind at position 0 is a prefix test: the declaration, with its newline, must open the part.
    ASSERT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);

    // Matches only tags that begin with a letter, so closing tags and the declaration are skipped.
    // Group 2 takes everything up to >, including the trailing / of empty elements.
    const std::regex tag("<([A-Za-z:]+)([^>]*)>");
    const std::regex attribute("([A-Za-z:]+)=\"[^\"]*\"");
    std::set<std::string> seen;
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator();
         ++t) {
        const std::string element = (*t)[1];
        seen.insert(element);
        ASSERT_TRUE(known.count(element)) << "element " << element;
        const std::string attributes = (*t)[2];
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            // known.at cannot throw here, because the assertion above already stopped on unknown
            // elements.
            EXPECT_TRUE(known.at(element).count((*a)[1])) << element << " " << (*a)[1];
        }
    }
    // Equal sizes, with every seen element known, means each known element appears at least once.
    EXPECT_EQ(seen.size(), known.size()) << "the sample shows every kind of element";
    EXPECT_NE(xml.find("transform=\"1 0 0 0 1 0 0 0 1 0 0 4\""), std::string::npos);
}

// Entries that could outgrow 4 GiB carry ZIP64 sizes in their local header;
// any ZIP reader must still read them.
TEST(PackageFormat, Zip64LocalHeaderReadsBack)
{
    TemporaryDirectory directory;
    const std::string path = directory / "large.zip";
    {
        // The entry begun with true is the one whose local header must carry the ZIP64 extra
        // field. The small entry shows that plain and ZIP64 entries can share one archive.
        detail::ZipWriter zip(path, 1);
        zip.beginEntry("small", false);
        zip.write("first");
        zip.endEntry();
        zip.beginEntry("large", true);
        zip.write(std::string(100000, 'x'));
        zip.endEntry();
        zip.finish();
    }
    EXPECT_EQ(readZipEntry(path, "small"), "first");
    EXPECT_EQ(readZipEntry(path, "large"), std::string(100000, 'x'));
    const std::string zip = readFile(path);
    // Searching from 1 skips the header at offset 0, which belongs to small. The byte '-' is 45,
    // the version that a ZIP64 entry needs.
    const std::size_t local = zip.find("PK\x03\x04" "-", 1);  // version 45
    ASSERT_NE(local, std::string::npos);
    const Header header = localHeader(zip, local);
    EXPECT_EQ(header.name, "large");
    // The 20 bytes are a 2-byte id, a 2-byte length, and the 8-byte uncompressed and compressed
    // sizes.
    EXPECT_EQ(header.extraLength, 20u);
    // 0xFFFFFFFF in the 32-bit size tells readers to take the size from the ZIP64 extra field.
    EXPECT_EQ(header.size, 0xFFFFFFFFu);
    // The extra field starts after the 30 fixed bytes and the 5 bytes of "large". Id 1 marks it as
    // ZIP64, and four bytes later comes the 8-byte uncompressed size.
    EXPECT_EQ(little(zip, local + 30 + 5, 2), 1u) << "ZIP64 extra field";
    EXPECT_EQ(little(zip, local + 30 + 5 + 4, 8), 100000u);
}
