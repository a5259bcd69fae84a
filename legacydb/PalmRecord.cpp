/*
 * Reads and writes packed records within the bounds of one buffer. Calls with an offset serve
 * fixed fields and leave the position alone, while string calls work at the position and move it
 * past the text and its NUL. Strings must therefore be taken in the order they were written. A
 * null buffer counts as size 0, so it reads as zeros and drops writes.
 */
#include "legacydb/PalmRecord.h"

#include <cstring>

namespace VKDB7 {

std::size_t PalmTextLength(const std::string& text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text.size() : nul;
}

CPalmReader::CPalmReader(const std::uint8_t* data, std::size_t size, unsigned fileVersion,
                         std::size_t position)
    : m_data(data), m_size(data ? size : 0), m_fileVersion(fileVersion), m_pos(position)
{
}

std::uint8_t CPalmReader::ByteAt(std::size_t offset) const
{
    return offset < m_size ? m_data[offset] : 0;
}

std::uint16_t CPalmReader::WordAt(std::size_t offset) const
{
    // High byte first: bytes 0x12 0x34 give 0x1234.
    return static_cast<std::uint16_t>((ByteAt(offset) << 8) | ByteAt(offset + 1));
}

CUID CPalmReader::UIDAt(std::size_t offset) const
{
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = ByteAt(offset + i);
    return CUID(bytes);
}

std::string CPalmReader::ReadString()
{
    if (m_pos >= m_size) {
        // Moves on by one as for a stored empty string, so the position can run past the size.
        ++m_pos;
        return {};
    }
    const auto* start = m_data + m_pos;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, m_size - m_pos));
    const std::size_t length = nul ? std::size_t(nul - start) : m_size - m_pos;
    m_pos += length + 1;
    return std::string(reinterpret_cast<const char*>(start), length);
}

CPalmWriter::CPalmWriter(std::uint8_t* data, std::size_t size, std::size_t position)
    : m_data(data), m_size(data ? size : 0), m_pos(position)
{
}

void CPalmWriter::PutWord(std::size_t offset, std::uint16_t value)
{
    if (offset + 2 <= m_size) {
        m_data[offset] = std::uint8_t(value >> 8);
        m_data[offset + 1] = std::uint8_t(value);
    }
}

void CPalmWriter::PutUID(std::size_t offset, const CUID& id)
{
    if (offset + 8 <= m_size)
        std::memcpy(m_data + offset, id.GetBytes(), 8);
}

std::size_t CPalmWriter::WriteString(const std::string& text)
{
    const std::size_t length = PalmTextLength(text);
    for (std::size_t i = 0; i <= length; ++i) {
        // Bytes that do not fit are dropped, yet the position and the result still count them.
        if (m_pos + i < m_size)
            m_data[m_pos + i] = i < length ? static_cast<std::uint8_t>(text[i]) : 0;
    }
    m_pos += length + 1;
    return length + 1;
}

}  // namespace VKDB7
