// Bounded access to a packed record: big-endian numbers at fixed offsets and
// NUL-terminated 8-bit strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "legacydb/Export.h"
#include "legacydb/UID.h"

namespace VKDB7 {

// The length a text takes in a packed record without its NUL: up to its first
// NUL, as the writer stops there.
VKDB7_API std::size_t PalmTextLength(const std::string& text);

// Reads a packed record. Bytes past its end read as zero, and a string without
// a NUL ends at the end of the record.
class VKDB7_API CPalmReader
{
public:
    CPalmReader(const std::uint8_t* data, std::size_t size, unsigned fileVersion, std::size_t position);

    std::uint8_t ByteAt(std::size_t offset) const;
    std::uint16_t WordAt(std::size_t offset) const;
    CUID UIDAt(std::size_t offset) const;
    std::string ReadString();

    std::size_t GetPosition() const { return m_pos; }
    void SetPosition(std::size_t position) { m_pos = position; }
    std::size_t GetSize() const { return m_size; }
    unsigned GetFileVersion() const { return m_fileVersion; }
    // Files before version 6 kept six custom strings per record, later ones ten.
    unsigned GetCustomCount() const { return m_fileVersion < 6 ? 6 : 10; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    unsigned m_fileVersion;
    std::size_t m_pos;
};

// Writes a packed record into a buffer of the size the item computed; writes
// past its end are dropped.
class VKDB7_API CPalmWriter
{
public:
    CPalmWriter(std::uint8_t* data, std::size_t size, std::size_t position);

    void PutWord(std::size_t offset, std::uint16_t value);
    void PutUID(std::size_t offset, const CUID& id);
    // The text up to its first NUL, then a NUL; gives the bytes written.
    std::size_t WriteString(const std::string& text);

    std::size_t GetPosition() const { return m_pos; }
    void SetPosition(std::size_t position) { m_pos = position; }

private:
    std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos;
};

}  // namespace VKDB7
