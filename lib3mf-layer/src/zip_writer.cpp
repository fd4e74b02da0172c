/*
 * Writes a ZIP archive in one forward pass. Each entry is deflated with ISA-L as its bytes arrive,
 * and its local header is patched afterwards, once the CRC and sizes are known. Calls must run
 * beginEntry, any number of write calls and endEntry for each entry in turn, then finish once. One
 * isal_zstream, one level buffer and one output buffer serve every entry, so entries cannot
 * overlap. Each finished entry stays in m_entries, and finish turns that list into the central
 * directory. ZIP64 extras, the ZIP64 end record and its locator are added only where a 32-bit or
 * 16-bit field would overflow.
 */
#include "zip_writer.hpp"

#include "model.hpp"

#include <isa-l/crc.h>

#include <algorithm>
#include <limits>

namespace Lib3MF::detail {

namespace {

// The all-ones value in a 32-bit size or offset field tells readers to look in the ZIP64 extra
// field, so a real value equal to it must move to ZIP64 too.
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;
constexpr std::uint16_t versionDeflate = 20;
constexpr std::uint16_t versionZip64 = 45;
constexpr std::uint16_t methodDeflate = 8;
constexpr std::uint16_t dosTime = 0;              // 00:00:00
constexpr std::uint16_t dosDate = (1 << 5) | 1;   // 1980-01-01, the earliest valid date
// write feeds its input in slices of this size, so a 5 GiB view goes in as five slices; each slice
// is CRC'd and deflated before the next.
constexpr std::size_t chunkLimit = std::size_t{1} << 30;  // ISA-L counts in 32 bits

[[noreturn]] void writeFailed()
{
    throw ELib3MFException(genericException, "Writing to a stream was not possible");
}

// Little-endian record builder.
class Record {
public:
    Record& u16(std::uint64_t value) { return little(value, 2); }
    Record& u32(std::uint64_t value) { return little(value, 4); }
    Record& u64(std::uint64_t value) { return little(value, 8); }
    Record& text(std::string_view value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    std::vector<unsigned char> bytes;

private:
    // Emits the lowest width bytes, least significant first: u16(0x1234) appends 0x34 then 0x12.
    // Bits above the width are dropped.
    Record& little(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        return *this;
    }
};

// Fits a 64-bit value into a 32-bit field: 5,000,000,000 gives 0xFFFFFFFF, so readers find the
// real value in the ZIP64 extra; values below the marker pass unchanged.
std::uint32_t field32(std::uint64_t value)
{
    return value >= saturated32 ? saturated32 : static_cast<std::uint32_t>(value);
}

// The header is written twice: now with empty sizes, and again by endEntry
// once they are known.
std::vector<unsigned char> localHeader(const std::string& name, std::uint32_t crc,
                                       std::uint64_t compressedSize, std::uint64_t size, bool zip64)
{
    // The fixed part is 30 bytes: signature, version needed (45 when ZIP64), flags, method, time,
    // date, CRC, both sizes and both lengths, then the name. Flags stay 0 because the sizes are
    // patched in place rather than following the data in a descriptor.
    Record record;
    record.u32(0x04034b50).u16(zip64 ? versionZip64 : versionDeflate).u16(0).u16(methodDeflate);
    record.u16(dosTime).u16(dosDate).u32(crc);
    record.u32(zip64 ? saturated32 : compressedSize).u32(zip64 ? saturated32 : size);
    record.u16(name.size()).u16(zip64 ? 20 : 0).text(name);
    // The 20-byte ZIP64 extra holds a tag, length 16, then the uncompressed and compressed sizes
    // in that order. It is written in the placeholder too, so the header never changes length
    // between its two writes: 46 bytes for a 16-byte name without ZIP64, 66 with it.
    if (zip64) {
        record.u16(0x0001).u16(16).u64(size).u64(compressedSize);
    }
    return record.bytes;
}

// Sizes ISA-L's level buffer; level 0 needs none, and any level above 2 gets the level-3 size.
std::size_t levelBufferSize(int level)
{
    switch (level) {
    case 0:
        return 0;
    case 1:
        return ISAL_DEF_LVL1_DEFAULT;
    case 2:
        return ISAL_DEF_LVL2_DEFAULT;
    default:
        return ISAL_DEF_LVL3_DEFAULT;
    }
}

}  // namespace

// m_out is a single 256 KiB output buffer that every deflate call reuses.
ZipWriter::ZipWriter(const std::string& path, int compressionLevel)
    : m_file(std::fopen(path.c_str(), "wb")),
      m_level(compressionLevel),
      m_levelBuffer(levelBufferSize(compressionLevel)),
      m_out(std::size_t{1} << 18)
{
    if (!m_file) {
        throw ELib3MFException(genericException, "The specified file could not be created");
    }
}

// Writes a placeholder local header with CRC and sizes of zero and records where the header and
// its data start. The stream fields are set after isal_deflate_init so the reset cannot override
// them.
void ZipWriter::beginEntry(std::string name, bool mayExceed4GiB)
{
    Entry entry;
    entry.name = std::move(name);
    entry.offset = position();
    entry.zip64 = mayExceed4GiB;
    put(localHeader(entry.name, 0, 0, 0, entry.zip64));
    entry.dataStart = position();
    m_entries.push_back(std::move(entry));
    isal_deflate_init(&m_stream);
    m_stream.level = static_cast<std::uint32_t>(m_level);
    m_stream.level_buf = m_levelBuffer.data();
    m_stream.level_buf_size = static_cast<std::uint32_t>(m_levelBuffer.size());
    m_stream.gzip_flag = IGZIP_DEFLATE;  // raw deflate, as ZIP stores it
}

// The CRC and uncompressed size are accumulated over the raw input. The CRC is chained from the
// entry's starting value of zero, and the compressed bytes go straight to the file inside
// deflateInto.
void ZipWriter::write(std::string_view data)
{
    Entry& entry = m_entries.back();
    while (!data.empty()) {
        const std::size_t chunk = std::min(data.size(), chunkLimit);
        auto* bytes = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
        entry.crc = crc32_gzip_refl(entry.crc, bytes, chunk);
        m_stream.next_in = bytes;
        m_stream.avail_in = static_cast<std::uint32_t>(chunk);
        deflateInto();
        entry.size += chunk;
        data.remove_prefix(chunk);
    }
}

// Flushing with end_of_stream set emits the last deflate block; the compressed size is then the
// distance from dataStart to the file's current end.
void ZipWriter::endEntry()
{
    Entry& entry = m_entries.back();
    m_stream.end_of_stream = 1;
    deflateInto();
    const std::uint64_t end = position();
    entry.compressedSize = end - entry.dataStart;
    // Equality with 0xFFFFFFFF is refused too, since that value in the header would read as a
    // ZIP64 marker.
    if (!entry.zip64 && (entry.size >= saturated32 || entry.compressedSize >= saturated32)) {
        writeFailed();  // the header has no room for these sizes
    }
    // The rewritten header matches the placeholder's length, because the name and zip64 flag are
    // unchanged, so it overwrites exactly the reserved bytes. Seeking back to end lets the next
    // entry append.
    seek(entry.offset);
    put(localHeader(entry.name, entry.crc, entry.compressedSize, entry.size, entry.zip64));
    seek(end);
}

void ZipWriter::finish()
{
    const std::uint64_t directoryOffset = position();
    for (const Entry& entry : m_entries) {
        Record extra;  // ZIP64 values, only for the fields that overflow
        // The order size, compressed size, offset is the one ZIP64 readers expect, and each value
        // is present only when its field is saturated. An entry begun with zip64 that ends small
        // gets no extra here.
        if (entry.size >= saturated32) {
            extra.u64(entry.size);
        }
        if (entry.compressedSize >= saturated32) {
            extra.u64(entry.compressedSize);
        }
        if (entry.offset >= saturated32) {
            extra.u64(entry.offset);
        }
        const bool zip64 = !extra.bytes.empty();
        // The version-made-by and version-needed fields are both 45 once any ZIP64 field appears,
        // and 20 otherwise.
        const std::uint16_t version = zip64 ? versionZip64 : versionDeflate;
        Record record;
        record.u32(0x02014b50).u16(version).u16(version).u16(0).u16(methodDeflate);
        record.u16(dosTime).u16(dosDate).u32(entry.crc);
        record.u32(field32(entry.compressedSize)).u32(field32(entry.size));
        // The extra length counts the 4-byte tag and length plus 8 bytes per overflowing value: 12
        // for one value, 28 for all three.
        record.u16(entry.name.size()).u16(zip64 ? 4 + extra.bytes.size() : 0);
        // Comment length, disk number, internal and external attributes are all zero, followed by
        // the 32-bit offset of the local header.
        record.u16(0).u16(0).u16(0).u32(0).u32(field32(entry.offset)).text(entry.name);
        if (zip64) {
            record.u16(0x0001).u16(extra.bytes.size());
            record.bytes.insert(record.bytes.end(), extra.bytes.begin(), extra.bytes.end());
        }
        put(record.bytes);
    }
    const std::uint64_t directoryEnd = position();
    const std::uint64_t directorySize = directoryEnd - directoryOffset;
    const std::uint64_t count = m_entries.size();
    // 0xFFFF entries already need ZIP64, because that value in the 16-bit count tells readers the
    // real count is elsewhere.
    if (directoryOffset >= saturated32 || directorySize >= saturated32 || count >= 0xFFFF) {
        Record zip64End;
        // 44 is the record's size without its 12 bytes of signature and size field. The locator
        // that follows points at directoryEnd, where this record begins, and names one disk.
        zip64End.u32(0x06064b50).u64(44).u16(versionZip64).u16(versionZip64).u32(0).u32(0);
        zip64End.u64(count).u64(count).u64(directorySize).u64(directoryOffset);
        zip64End.u32(0x07064b50).u32(0).u64(directoryEnd).u32(1);
        put(zip64End.bytes);
    }
    // The classic end record caps the count at 0xFFFF and the size and offset at 0xFFFFFFFF; those
    // capped values send a reader to the ZIP64 record written just before.
    const std::uint64_t shortCount = std::min<std::uint64_t>(count, 0xFFFF);
    Record end;
    end.u32(0x06054b50).u16(0).u16(0).u16(shortCount).u16(shortCount);
    end.u32(field32(directorySize)).u32(field32(directoryOffset)).u16(0);
    put(end.bytes);
    // release hands over the handle so the deleter won't close it a second time. A failed close
    // can mean buffered bytes never reached the file, so it is reported like a failed write.
    if (std::fclose(m_file.release()) != 0) {
        writeFailed();
    }
}

// Compresses all pending input, and at the end of the stream everything
// that the compressor still holds.
void ZipWriter::deflateInto()
{
    // Repeats while input remains, or while a full output buffer means more may be pending. At end
    // of stream it also repeats until the compressor reports its final state, and each pass writes
    // what it produced.
    do {
        m_stream.next_out = m_out.data();
        m_stream.avail_out = static_cast<std::uint32_t>(m_out.size());
        if (isal_deflate(&m_stream) != COMP_OK) {
            writeFailed();
        }
        put(m_out.data(), m_out.size() - m_stream.avail_out);
    } while (m_stream.avail_in > 0 || m_stream.avail_out == 0 ||
             (m_stream.end_of_stream && m_stream.internal_state.state != ZSTATE_END));
}

void ZipWriter::put(const void* data, std::size_t size)
{
    // Zero-size writes are skipped; a short fwrite counts as failure.
    if (size > 0 && std::fwrite(data, 1, size, m_file.get()) != size) {
        writeFailed();
    }
}

std::uint64_t ZipWriter::position()
{
    const off_t offset = ftello(m_file.get());
    if (offset < 0) {
        writeFailed();
    }
    return static_cast<std::uint64_t>(offset);
}

void ZipWriter::seek(std::uint64_t offset)
{
    // An offset that off_t cannot hold is refused before the cast, which would otherwise change
    // its value.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        writeFailed();
    }
}

}  // namespace Lib3MF::detail
