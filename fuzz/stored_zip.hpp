// ZIP archives whose entries are stored uncompressed, so that a mutated byte
// of an archive lands in the XML of one of its parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

struct ZipEntry {
    std::string name;
    std::string content;
};

// The archive, with the CRCs that readers check.
std::string storedZip(const std::vector<ZipEntry>& entries);

// The entries of an archive laid out as storedZip lays it out, read from the
// local headers at the front; nothing when the bytes are not such an archive.
std::optional<std::vector<ZipEntry>> storedEntries(std::string_view archive);

}  // namespace fuzzing
