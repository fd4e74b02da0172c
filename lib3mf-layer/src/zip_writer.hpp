// A ZIP archive written front to back in one pass, each entry deflated (by
// ISA-L's igzip) as it arrives. The archive carries no timestamps of its own (every entry is dated
// 1980-01-01), no extra fields and no ZIP64 records unless an entry may
// outgrow the 32-bit fields, so the same content always gives the same bytes.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Lib3MF::detail {

class ZipWriter {
public:
    // Creates or truncates the file; raises code 5 when it cannot be created.
    // Levels are ISA-L's, 0 to 3.
    ZipWriter(const std::string& path, int compressionLevel);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // mayExceed4GiB reserves the ZIP64 sizes that an entry over 4 GiB needs in
    // its local header, which is written before its size is known.
    void beginEntry(std::string name, bool mayExceed4GiB);
    void write(std::string_view data);
    void endEntry();
    // Writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;     // of its local header
        std::uint64_t dataStart = 0;  // of its compressed data
        std::uint64_t size = 0;
        std::uint64_t compressedSize = 0;
        std::uint32_t crc = 0;
        bool zip64 = false;
    };

    void deflateInto();
    void put(const void* data, std::size_t size);
    void put(const std::vector<unsigned char>& bytes) { put(bytes.data(), bytes.size()); }
    std::uint64_t position();
    void seek(std::uint64_t offset);

    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> m_file;
    int m_level;
    std::vector<std::uint8_t> m_levelBuffer;  // ISA-L's working memory for the level
    isal_zstream m_stream{};
    std::vector<std::uint8_t> m_out;
    std::vector<Entry> m_entries;
};

}  // namespace Lib3MF::detail
