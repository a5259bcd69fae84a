// The archive stream of version-7 wallet files: little-endian numbers, length-
// prefixed strings, counts, and objects introduced by class tags. Reading is
// bounded by the bytes given; anything that does not fit raises
// CArchiveException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "legacydb/Export.h"
#include "legacydb/Object.h"

namespace VKDB7 {

class VKDB7_API CArchiveException : public std::runtime_error
{
public:
    enum Cause
    {
        endOfFile,      // a read past the end of the data
        badIndex,       // a reference to an index never defined, or to the wrong kind
        badClass,       // a class name unknown here, or not the class this place holds
        badSchema,      // a schema or file version outside 1 to 9
        badLength,      // a packed record of 0 bytes or more than 65535
        wrongPassword,  // a packed record whose check sum fails after deciphering
    };

    explicit CArchiveException(Cause cause);
    Cause m_cause;
};

class VKDB7_API CArchive
{
public:
    // Loading from the bytes given (they must outlive the archive).
    CArchive(const std::uint8_t* data, std::size_t size);
    // Storing into a buffer of its own.
    CArchive();

    bool IsLoading() const { return m_loading; }
    bool IsStoring() const { return !m_loading; }

    // The file's header version: the packed-record reader depends on it.
    void SetFileVersion(unsigned version) { m_fileVersion = version; }
    unsigned GetFileVersion() const { return m_fileVersion; }
    // Set for a file with a password: packed records go through the cipher
    // context (when there is one) and are checked after deciphering.
    void SetProtected(bool isProtected) { m_protected = isProtected; }
    bool IsProtected() const { return m_protected; }
    // The schema that came with the class of the object being read or written.
    unsigned GetObjectSchema() const { return m_schema; }
    // Packed records whose check sum proved the password (they had enciphered
    // bytes under it).
    void NotePasswordProven() { ++m_passwordProofs; }
    std::size_t GetPasswordProofs() const { return m_passwordProofs; }

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    std::uint32_t ReadDWord();
    void Read(void* out, std::size_t size);
    std::vector<std::uint8_t> ReadBytes(std::size_t size);
    std::string ReadString();
    std::uint32_t ReadCount();
    std::size_t GetRemaining() const { return m_size - m_pos; }
    // Reads one object whose class must be one of `allowed`; never null.
    std::unique_ptr<CObject> ReadObject(std::span<const CRuntimeClass* const> allowed);

    void WriteByte(std::uint8_t value);
    void WriteWord(std::uint16_t value);
    void WriteDWord(std::uint32_t value);
    void Write(const void* data, std::size_t size);
    void WriteString(const std::string& text);
    void WriteCount(std::uint32_t count);
    void WriteObject(CObject& object, unsigned schema);

    const std::vector<std::uint8_t>& GetBuffer() const { return m_out; }

private:
    struct LoadEntry
    {
        const CRuntimeClass* runtimeClass;  // null for an object
        unsigned schema;
    };

    const CRuntimeClass* ReadClass(std::span<const CRuntimeClass* const> allowed);
    void Need(std::size_t size) const;

    bool m_loading;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    std::vector<LoadEntry> m_loadTable;

    std::vector<std::uint8_t> m_out;
    std::map<const CRuntimeClass*, std::uint32_t> m_storeClasses;
    std::uint32_t m_storeCount = 1;

    unsigned m_fileVersion = 0;
    unsigned m_schema = 0;
    bool m_protected = false;
    std::size_t m_passwordProofs = 0;
};

}  // namespace VKDB7
