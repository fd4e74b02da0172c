// Test packages made from literal model XML, and ways to look into written ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct ZipPart {
    std::string name;
    std::string content;
};

// Writes a ZIP archive holding exactly these parts (through libzip, independent
// of the package writer under test).
void writeZip(const std::string& path, const std::vector<ZipPart>& parts);

// A complete model part: the XML declaration and <model> around the given
// resources and build, with the core and materials namespaces.
std::string modelXml(std::string_view resources, std::string_view build);

// A mesh object: vertices as "x y z" triples, triangles as "v1 v2 v3" triples.
std::string meshObject(unsigned id, std::string_view vertices, std::string_view triangles,
                       std::string_view attributes = "");

// The content types and the relationship to /3D/3dmodel.model that a 3MF package starts with.
extern const std::string contentTypesPart;
extern const std::string relationshipsPart;

// A 3MF package with the standard content types and relationship around a model part.
void writePackage(const std::string& path, const std::string& model);

// The named part of a ZIP archive; throws when there is none.
std::string readZipEntry(const std::string& path, const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content);

// A fresh directory, removed with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }
    std::vector<std::string> entries() const;  // names in it, sorted

private:
    std::string m_path;
};

}  // namespace testing_support
