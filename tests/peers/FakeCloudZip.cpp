/*
 * Builds and parses zip archives in memory, field by field, with zlib supplying only the CRC and
 * the raw inflate. MakeZip goes over the entries once, writing headers and data into one string
 * while it gathers the central directory in a second, then appends that directory and the end
 * record. ReadZip works from the back: it finds the end record, walks the directory that record
 * points to, and follows each directory entry to its local header and data. The small helpers
 * handle the little-endian fields, and the reading ones check bounds.
 */
#include "FakeCloudZip.h"

#include <zlib.h>

#include <cstdint>

namespace peers {
namespace {

// Low byte first. Bits above the lowest 16 are dropped, which Put32 relies on only after splitting
// its value.
void Put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 goes out as the bytes 50 4B 03 04.
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Leaves v untouched when the two bytes do not both lie inside the string.
bool Get16(const std::string& in, std::size_t at, std::uint32_t& v)
{
    if (at + 2 > in.size())
        return false;
    // Without the unsigned char casts, a byte of 0x80 or more could sign-extend and spoil the
    // higher bits.
    v = static_cast<unsigned char>(in[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8);
    return true;
}

bool Get32(const std::string& in, std::size_t at, std::uint32_t& v)
{
    std::uint32_t lo = 0, hi = 0;
    if (!Get16(in, at, lo) || !Get16(in, at + 2, hi))
        return false;
    v = lo | (hi << 16);
    return true;
}

std::uint32_t Crc(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

bool Inflate(const std::string& packed, std::size_t size, std::string& out)
{
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header or trailer, which is how zip
    // holds its data.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    out.assign(size, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Data longer than size runs out of output room before the stream ends; shorter data is caught
    // by total_out.
    const bool ok = rc == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return ok;
}

}  // namespace

std::string MakeZip(const std::vector<FakeZipEntry>& entries)
{
    std::string out, directory;
    for (const auto& e : entries) {
        // Taken before the header is written, so it points at the header itself. An entry "a"
        // holding "hi" takes 30 + 1 + 2 bytes, which puts the next one at 33.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = Crc(e.data);
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto nameSize = static_cast<std::uint32_t>(e.name.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);       // flags
        Put16(out, 0);       // stored
        Put16(out, 0);       // time
        Put16(out, 0x21);    // date: 1980-01-01
        Put32(out, crc);
        Put32(out, size);
        Put32(out, size);
        Put16(out, nameSize);
        Put16(out, 0);
        out += e.name;
        out += e.data;

        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, size);
        Put32(directory, size);
        Put16(directory, nameSize);
        Put16(directory, 0);  // extra
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, offset);
        directory += e.name;
    }
    // Must be read before the directory is appended, or it would point past it.
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put16(out, static_cast<std::uint32_t>(entries.size()));
    Put32(out, static_cast<std::uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

// On failure, entries keeps those that were read before the bad one.
bool ReadZip(const std::string& bytes, std::vector<FakeZipEntry>& entries)
{
    entries.clear();
    if (bytes.size() < 22)
        return false;
    // The end record, searched backwards over a possible comment.
    std::size_t end = std::string::npos;
    // The decrement in the condition makes the body start at size - 22, the last place a whole end
    // record fits. A 22-byte archive is tried at 0 only.
    for (std::size_t at = bytes.size() - 22 + 1; at-- > 0 && bytes.size() - at <= 22 + 0xFFFF;) {
        std::uint32_t sig = 0;
        if (Get32(bytes, at, sig) && sig == 0x06054b50) {
            end = at;
            break;
        }
    }
    std::uint32_t count = 0, directoryOffset = 0;
    if (end == std::string::npos || !Get16(bytes, end + 10, count) || !Get32(bytes, end + 16, directoryOffset))
        return false;
    std::size_t at = directoryOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t sig = 0, method = 0, crc = 0, packedSize = 0, size = 0, nameSize = 0, extraSize = 0,
                      commentSize = 0, localOffset = 0;
        if (!Get32(bytes, at, sig) || sig != 0x02014b50 || !Get16(bytes, at + 10, method) ||
            !Get32(bytes, at + 16, crc) || !Get32(bytes, at + 20, packedSize) || !Get32(bytes, at + 24, size) ||
            !Get16(bytes, at + 28, nameSize) || !Get16(bytes, at + 30, extraSize) ||
            !Get16(bytes, at + 32, commentSize) || !Get32(bytes, at + 42, localOffset) ||
            at + 46 + nameSize > bytes.size())
            return false;
        FakeZipEntry entry;
        entry.name = bytes.substr(at + 46, nameSize);
        // Moves on to the next directory entry; the fields needed from this one are already in
        // locals.
        at += 46 + nameSize + extraSize + commentSize;

        std::uint32_t localSig = 0, localName = 0, localExtra = 0;
        if (!Get32(bytes, localOffset, localSig) || localSig != 0x04034b50 || !Get16(bytes, localOffset + 26, localName) ||
            !Get16(bytes, localOffset + 28, localExtra))
            return false;
        // The local header's own name and extra lengths are used, since its extra field may differ
        // in length from the directory's.
        const std::size_t dataAt = std::size_t(localOffset) + 30 + localName + localExtra;
        if (dataAt + packedSize > bytes.size())
            return false;
        const std::string packed = bytes.substr(dataAt, packedSize);
        if (method == 0)
            entry.data = packed;
        else if (method != 8 || !Inflate(packed, size, entry.data))
            return false;
        // The size check matters for stored entries, whose data was cut by packedSize alone.
        if (entry.data.size() != size || Crc(entry.data) != crc)
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace peers
