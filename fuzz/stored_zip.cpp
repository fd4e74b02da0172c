/*
 * Builds and reads ZIP archives whose entries are stored without compression, so each entry's
 * bytes appear unchanged in the archive. storedZip writes each entry's local header and data into
 * one buffer and collects a matching central directory record in a second buffer. It then appends
 * the directory and an end record that points back to it. Bytes appends little-endian fields for
 * both buffers. storedEntries reads back only the local headers from the start of the archive, so
 * it handles the layout storedZip produces and ignores the central directory.
 */
#include "stored_zip.hpp"

#include <cstdint>

namespace fuzzing {

namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::size_t localHeaderSize = 30;
constexpr std::uint16_t version = 20;

class Bytes {
public:
    Bytes& u16(std::uint32_t value) { return little(value, 2); }
    Bytes& u32(std::uint32_t value) { return little(value, 4); }
    Bytes& text(std::string_view value)
    {
        out.append(value);
        return *this;
    }
    std::string out;

private:
    // Writes the low byte first and drops bits beyond width bytes: u16(0x12345) appends 0x45 then
    // 0x23.
    Bytes& little(std::uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<char>(value >> (8 * i)));
        }
        return *this;
    }
};

// ZIP's CRC-32, a bit at a time: parts are small, and this needs no library.
std::uint32_t crcOf(std::string_view content)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : content) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The reflected polynomial 0xEDB88320 is XORed in only when the bit shifted out is 1;
            // 0 - 1 is an all-ones mask, and 0 - 0 leaves nothing.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

std::uint32_t readLittle(std::string_view bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    // Builds the value from the highest byte down, so the bytes 0x50 0x4b 0x03 0x04 read back as
    // localSignature.
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The fixed fields of a local header and of a central directory record share
// this run: version needed, flags, method, time, date, CRC, sizes, name length.
void commonFields(Bytes& bytes, const ZipEntry& entry)
{
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    // Flags, method (0 means stored) and time are 0; the date field sets day 1 (bits 0-4) and
    // month 1 (bits 5-8), because a zero day or month is not a valid DOS date.
    bytes.u16(version).u16(0).u16(0).u16(0).u16((1 << 5) | 1);
    bytes.u32(crcOf(entry.content)).u32(size).u32(size);
    bytes.u16(static_cast<std::uint32_t>(entry.name.size()));
}

}  // namespace

std::string storedZip(const std::vector<ZipEntry>& entries)
{
    Bytes archive;
    Bytes directory;
    for (const ZipEntry& entry : entries) {
        // The offset is taken before the header is appended, so the central record points at this
        // entry's local signature.
        const auto offset = static_cast<std::uint32_t>(archive.out.size());
        archive.u32(localSignature);
        commonFields(archive, entry);
        // Zero extra-field length, then the name and the data; the compressed and uncompressed
        // sizes are equal because the data is stored.
        archive.u16(0).text(entry.name).text(entry.content);

        directory.u32(centralSignature).u16(version);
        commonFields(directory, entry);
        // Extra, comment, disk-start and internal-attribute fields (each 16 bits) are zero, then
        // the 32-bit external attributes, then the local header's offset.
        directory.u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset).text(entry.name);
    }
    const auto count = static_cast<std::uint32_t>(entries.size());
    const auto directoryOffset = static_cast<std::uint32_t>(archive.out.size());
    archive.text(directory.out);
    // Disk numbers are 0 and the entry counts for this disk and in total are the same, because the
    // archive is a single piece.
    archive.u32(endSignature).u16(0).u16(0).u16(count).u16(count);
    archive.u32(static_cast<std::uint32_t>(directory.out.size())).u32(directoryOffset).u16(0);
    return archive.out;
}

std::optional<std::vector<ZipEntry>> storedEntries(std::string_view archive)
{
    std::vector<ZipEntry> entries;
    std::size_t at = 0;
    // Stops at the first bytes that are not a local header, which in storedZip's output is the
    // central directory signature.
    while (archive.size() - at >= localHeaderSize && readLittle(archive, at, 4) == localSignature) {
        const std::uint32_t method = readLittle(archive, at + 8, 2);
        const std::uint32_t size = readLittle(archive, at + 18, 4);
        const std::uint32_t nameLength = readLittle(archive, at + 26, 2);
        const std::uint32_t extraLength = readLittle(archive, at + 28, 2);
        // Example: name "a", no extra field and content "xy" give start = 0 + 30 + 1 + 0 = 31, and
        // the next header is looked for at 33.
        const std::size_t start = at + localHeaderSize + nameLength + extraLength;
        // Rejects compressed entries and any entry whose name or data would run past the end; CRCs
        // are not checked.
        if (method != 0 || start > archive.size() || archive.size() - start < size) {
            return std::nullopt;
        }
        entries.push_back({std::string(archive.substr(at + localHeaderSize, nameLength)),
                           std::string(archive.substr(start, size))});
        at = start + size;
    }
    // Input that does not begin with a local header yields no entries and is treated as not being
    // an archive.
    if (entries.empty()) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace fuzzing
