/*
 * Builds 3MF test packages from literal XML with libzip, bypassing the package writer, and reads
 * entries of written ones back. modelXml and meshObject assemble the model part as text.
 * writePackage wraps it with the content types and relationship parts that the library itself
 * uses, and writeZip stores the result. readZipEntry, readFile and writeFile throw
 * std::runtime_error on failure. TemporaryDirectory owns a fresh directory and deletes it with all
 * its contents.
 */
#include "packages.hpp"

#include <package_parts.hpp>

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

void writeZip(const std::string& path, const std::vector<ZipPart>& parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    for (const ZipPart& part : parts) {
        // With freep 0, libzip does not take ownership of the buffer and reads it only when
        // zip_close writes the archive, so parts must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        if (source == nullptr || zip_file_add(archive, part.name.c_str(), source, 0) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + part.name);
        }
    }
    // A failed zip_close leaves the archive open, so it is discarded to release it.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
}

std::string modelXml(std::string_view resources, std::string_view build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<model unit=\"millimeter\" xml:lang=\"en-US\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\" "
           "xmlns:m=\"http://schemas.microsoft.com/3dmanufacturing/material/2015/02\">\n"
           "<resources>\n" + std::string(resources) + "</resources>\n"
           "<build>\n" + std::string(build) + "</build>\n</model>\n";
}

std::string meshObject(unsigned id, std::string_view vertices, std::string_view triangles,
                       std::string_view attributes)
{
    std::ostringstream out;
    // attributes are inserted as written, so they must begin with a space.
    out << "<object id=\"" << id << "\" type=\"model\"" << attributes << "><mesh><vertices>";
    std::istringstream v{std::string(vertices)};
    std::string x, y, z;
    // Reads whitespace-separated triples, so "0 0 0  1 0 0" gives two vertex elements; a trailing
    // incomplete triple is dropped.
    while (v >> x >> y >> z) {
        out << "<vertex x=\"" << x << "\" y=\"" << y << "\" z=\"" << z << "\"/>";
    }
    out << "</vertices><triangles>";
    std::istringstream t{std::string(triangles)};
    std::string a, b, c;
    while (t >> a >> b >> c) {
        out << "<triangle v1=\"" << a << "\" v2=\"" << b << "\" v3=\"" << c << "\"/>";
    }
    out << "</triangles></mesh></object>\n";
    return out.str();
}

// This is the same text the library writes, so these parts match what the writer emits around a
// model.
const std::string contentTypesPart(Lib3MF::detail::contentTypesXml);
const std::string relationshipsPart(Lib3MF::detail::relationshipsXml);

void writePackage(const std::string& path, const std::string& model)
{
    writeZip(path, {{"[Content_Types].xml", contentTypesPart},
                    {"_rels/.rels", relationshipsPart},
                    {"3D/3dmodel.model", model}});
}

std::string readZipEntry(const std::string& path, const std::string& name)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    zip_stat_t stat;
    std::string content;
    bool read = false;
    // Any failure to find, open or fully read the entry leaves read false, and the archive is
    // closed before throwing.
    if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
            content.resize(stat.size);
            // A short read counts as a failure.
            read = zip_fread(file, content.data(), content.size()) ==
                   static_cast<zip_int64_t>(content.size());
            zip_fclose(file);
        }
    }
    zip_close(archive);
    if (!read) {
        throw std::runtime_error("cannot read " + name + " in " + path);
    }
    return content;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // The stream is checked after writing, so a failed open and a failed write both throw.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (fs::temp_directory_path() / "tintmeld-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the created path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // First gives the owner full rights on the top directory again, so removal still works if a
    // test took them away. Errors are ignored because a destructor must not throw.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::vector<std::string> TemporaryDirectory::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so tests can compare listings whatever order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
