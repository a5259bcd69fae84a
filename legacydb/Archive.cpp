/*
 * Reads and writes a stream of tagged objects; the constructor picks the direction. Loading moves
 * a position over bytes the caller keeps, storing appends to an internal buffer. Both sides number
 * classes and objects from 1 in order of appearance, and a class met again is named only by its
 * number. ReadObject and WriteObject call the object's Serialize, which comes back to the same
 * archive for its fields, so the two numberings must stay in step.
 */
#include "legacydb/Archive.h"

#include <cstring>

#include "platform/TextCodec.h"

namespace VKDB7 {
namespace {

// The first word of an object: 0xFFFF introduces a class by name, a set high bit refers back to a
// known class, and 0x7FFF says a 32-bit reference follows.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000;
constexpr unsigned kMaxSchema = 9;

const char* CauseText(CArchiveException::Cause cause)
{
    switch (cause) {
    case CArchiveException::endOfFile: return "archive: unexpected end of data";
    case CArchiveException::badIndex: return "archive: undefined or wrong-kind reference";
    case CArchiveException::badClass: return "archive: unexpected class";
    case CArchiveException::badSchema: return "archive: unsupported schema";
    case CArchiveException::badLength: return "archive: bad packed record length";
    case CArchiveException::wrongPassword: return "archive: packed record check failed";
    }
    // Reached only by a value outside the enum.
    return "archive: error";
}

}  // namespace

CArchiveException::CArchiveException(Cause cause) : std::runtime_error(CauseText(cause)), m_cause(cause) {}

CArchive::CArchive(const std::uint8_t* data, std::size_t size) : m_loading(true), m_data(data), m_size(size)
{
    m_loadTable.push_back({nullptr, 0});  // index 0: no object
}

CArchive::CArchive() : m_loading(false) {}

void CArchive::Need(std::size_t size) const
{
    // Compares with what is left instead of adding to m_pos, which a huge size could overflow.
    // m_pos never passes m_size, so the subtraction cannot wrap.
    if (size > m_size - m_pos)
        throw CArchiveException(CArchiveException::endOfFile);
}

std::uint8_t CArchive::ReadByte()
{
    Need(1);
    return m_data[m_pos++];
}

std::uint16_t CArchive::ReadWord()
{
    Need(2);
    const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

std::uint32_t CArchive::ReadDWord()
{
    Need(4);
    const std::uint8_t* p = m_data + m_pos;
    m_pos += 4;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void CArchive::Read(void* out, std::size_t size)
{
    Need(size);
    // An empty read may come with null pointers, which memcpy does not allow even for zero bytes.
    if (size)
        std::memcpy(out, m_data + m_pos, size);
    m_pos += size;
}

std::vector<std::uint8_t> CArchive::ReadBytes(std::size_t size)
{
    // Checked before the vector is made, so a false length cannot cause a large allocation.
    Need(size);
    std::vector<std::uint8_t> bytes(m_data + m_pos, m_data + m_pos + size);
    m_pos += size;
    return bytes;
}

std::string CArchive::ReadString()
{
    bool wide = false;
    // The length widens in steps: one byte, after 0xFF a word, after 0xFFFF a double word. The
    // word 0xFFFE is no length but the mark of wide text.
    std::uint32_t length = ReadByte();
    if (length == 0xFF) {
        length = ReadWord();
        if (length == 0xFFFE) {
            // A string of 16-bit characters: its own length prefix follows.
            wide = true;
            length = ReadByte();
            if (length == 0xFF)
                length = ReadWord();
        }
        if (length == 0xFFFF)
            length = ReadDWord();
    }
    if (!wide) {
        Need(length);
        std::string text(reinterpret_cast<const char*>(m_data + m_pos), length);
        m_pos += length;
        return text;
    }
    // Length counts 16-bit units. Halving the rest avoids an overflow from doubling the length,
    // and the check comes before the allocation.
    if (length > GetRemaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile);
    std::u16string wideText(length, u'\0');
    for (auto& ch : wideText)
        ch = static_cast<char16_t>(ReadWord());
    return platform::WideToAnsi(wideText);
}

std::uint32_t CArchive::ReadCount()
{
    const std::uint16_t count = ReadWord();
    return count != 0xFFFF ? count : ReadDWord();
}

const CRuntimeClass* CArchive::ReadClass(std::span<const CRuntimeClass* const> allowed)
{
    const std::uint16_t tag = ReadWord();
    std::uint32_t classIndex;
    // Tested first, because 0xFFFF also has the high bit set and would pass for a class reference.
    if (tag == kNewClassTag) {
        const unsigned schema = ReadWord();
        const std::uint16_t nameLength = ReadWord();
        Need(nameLength);
        const std::string name(reinterpret_cast<const char*>(m_data + m_pos), nameLength);
        m_pos += nameLength;
        if (schema < 1 || schema > kMaxSchema)
            throw CArchiveException(CArchiveException::badSchema);
        // Only classes the caller allows are matched by name, so the stream cannot make any other
        // be created.
        for (const CRuntimeClass* candidate : allowed) {
            if (name == candidate->m_lpszClassName) {
                m_loadTable.push_back({candidate, schema});
                m_schema = schema;
                return candidate;
            }
        }
        throw CArchiveException(CArchiveException::badClass);
    }
    if (tag == kBigObjectTag) {
        const std::uint32_t value = ReadDWord();
        if (!(value & kBigClassTag))
            throw CArchiveException(CArchiveException::badIndex);  // a back-reference to an object
        classIndex = value & ~kBigClassTag;
    } else if (tag & kClassTag) {
        classIndex = tag & ~kClassTag;
    } else {
        // The null object, or a back-reference to an object already read: this
        // format never writes either, and a list holding one would hold it twice.
        throw CArchiveException(CArchiveException::badIndex);
    }
    // Index 0 is reserved, and an entry with a null class belongs to an object; neither can serve
    // as a class.
    if (classIndex == 0 || classIndex >= m_loadTable.size() || !m_loadTable[classIndex].runtimeClass)
        throw CArchiveException(CArchiveException::badIndex);
    const LoadEntry& entry = m_loadTable[classIndex];
    // A class known from elsewhere in the file is still refused if this place does not allow it.
    for (const CRuntimeClass* candidate : allowed) {
        if (candidate == entry.runtimeClass) {
            m_schema = entry.schema;
            return candidate;
        }
    }
    throw CArchiveException(CArchiveException::badClass);
}

std::unique_ptr<CObject> CArchive::ReadObject(std::span<const CRuntimeClass* const> allowed)
{
    const CRuntimeClass* runtimeClass = ReadClass(allowed);
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    if (!object)
        throw CArchiveException(CArchiveException::badClass);
    // The object takes its number before its contents are read, because nested objects take theirs
    // inside Serialize; WriteObject counts in the same order.
    m_loadTable.push_back({nullptr, 0});
    const unsigned schema = m_schema;
    object->Serialize(*this);
    m_schema = schema;
    return object;
}

void CArchive::WriteByte(std::uint8_t value)
{
    m_out.push_back(value);
}

void CArchive::WriteWord(std::uint16_t value)
{
    m_out.push_back(std::uint8_t(value));
    m_out.push_back(std::uint8_t(value >> 8));
}

void CArchive::WriteDWord(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_out.push_back(std::uint8_t(value >> (8 * i)));
}

void CArchive::Write(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), p, p + size);
}

void CArchive::WriteString(const std::string& text)
{
    const std::size_t length = text.size();
    if (length < 0xFF) {
        WriteByte(std::uint8_t(length));
    } else if (length < 0xFFFE) {
        // A length of 300 is written as FF 2C 01.
        WriteByte(0xFF);
        WriteWord(std::uint16_t(length));
    } else {
        // Lengths 0xFFFE and 0xFFFF also come here, since as plain words the reader would take
        // them for marks.
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDWord(static_cast<std::uint32_t>(length));
    }
    Write(text.data(), length);
}

void CArchive::WriteCount(std::uint32_t count)
{
    // 65534 is the last count that fits the word; 65535 is written as FFFF and then as a double
    // word.
    if (count < 0xFFFF) {
        WriteWord(std::uint16_t(count));
    } else {
        WriteWord(0xFFFF);
        WriteDWord(count);
    }
}

void CArchive::WriteObject(CObject& object, unsigned schema)
{
    const CRuntimeClass* runtimeClass = object.GetRuntimeClass();
    auto it = m_storeClasses.find(runtimeClass);
    if (it == m_storeClasses.end()) {
        const std::size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
        WriteWord(kNewClassTag);
        WriteWord(std::uint16_t(schema));
        WriteWord(std::uint16_t(nameLength));
        Write(runtimeClass->m_lpszClassName, nameLength);
        // The class takes a number of its own ahead of the object: the first object written gets
        // class 1 and object 2.
        m_storeClasses.emplace(runtimeClass, m_storeCount++);
    } else if (it->second < kBigObjectTag) {
        // The highest index here is 0x7FFE, giving 0xFFFE; one more would produce the new-class
        // tag.
        WriteWord(std::uint16_t(kClassTag | it->second));
    } else {
        WriteWord(kBigObjectTag);
        WriteDWord(kBigClassTag | it->second);
    }
    ++m_storeCount;  // the object's own index
    const unsigned previous = m_schema;
    // Serialize sees this through GetObjectSchema; the old value is put back so an enclosing
    // object finds its own schema again.
    m_schema = schema;
    object.Serialize(*this);
    m_schema = previous;
}

}  // namespace VKDB7
