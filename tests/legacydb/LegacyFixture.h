// Writes version-7 wallet files byte by byte, independently of the library's
// own archive and packing code, for every schema version 1 to 9, with and
// without a password. Also a temporary-folder test base.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fixture {

using Id = std::array<std::uint8_t, 8>;

// Little-endian numbers and the archive's length-prefixed strings and counts.
class ByteBuilder
{
public:
    ByteBuilder& U8(std::uint8_t v);
    ByteBuilder& U16(std::uint16_t v);
    ByteBuilder& U32(std::uint32_t v);
    ByteBuilder& Raw(const void* data, std::size_t size);
    ByteBuilder& Raw(const std::vector<std::uint8_t>& bytes) { return Raw(bytes.data(), bytes.size()); }
    ByteBuilder& Text(const std::string& text);  // archive string
    ByteBuilder& Count(std::uint32_t count);      // archive count
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Class tags and indexes as the archive numbers them: index 0 is no object;
// each new class, then each object, takes the next index.
class TagWriter
{
public:
    void Object(ByteBuilder& out, const std::string& className, std::uint16_t schema);

private:
    std::map<std::string, std::uint32_t> m_classes;
    std::uint32_t m_next = 1;
};

// Fields every item carries in the archive beside its packed record.
struct Common
{
    std::uint32_t recordId = 0x0C0FFEE0;
    Id pkid{};
    std::uint32_t timeStamp = 1600000000;
    bool needsSync = false;
    bool deleted = false;
    bool cloudSync = true;
    std::uint32_t hasAttachment = 0;
    std::uint32_t attachmentDeleted = 0;
    std::string textA, textB;
    std::uint32_t valueA = 0;
    std::uint16_t valueB = 0;
    std::uint32_t valueC = 0;
    std::uint16_t flags = 0;
};

struct Category
{
    Common common;
    Id id{};
    std::string name;
};

struct Type
{
    Common common;
    Id id{};  // files before version 5 keep only the last two bytes
    std::string name;
    std::uint16_t icon = 24;
    std::uint16_t mask = 0;
    std::vector<std::string> labels;
    std::array<std::uint8_t, 96> columns{};
};

struct Record
{
    Common common;
    Id typeId{};
    Id categoryId{};
    std::uint16_t icon = 24;
    std::uint16_t mask = 0;
    std::vector<std::string> values;
    std::string note;  // LF only: the packed form keeps no CR
    std::uint32_t viewCount = 0;
    std::string attachedName, attachedKey;
    std::vector<std::string> labels;  // written when one is not empty
};

struct Wallet
{
    std::uint16_t version = 9;
    std::string password;  // empty: all-zero crib, nothing enciphered
    std::uint32_t palmCreateDate = 0x12345678;
    std::string iconFileName = "icons.dat";
    std::uint16_t reservedWord = 0x0102;
    std::uint32_t reserved1 = 0x03040506, reserved2 = 0x0708090A;
    std::vector<Record> records;
    std::vector<Type> types;
    std::vector<Category> categories;
    // Schema 4: the texts zero-filled to whole cipher blocks.
    bool v2ZeroFill = false;
};

// The whole file.
std::vector<std::uint8_t> BuildWalletFile(const Wallet& wallet);

// Pieces, for hand-made hostile files.
void WriteHeader(ByteBuilder& out, const Wallet& wallet);
std::vector<std::uint8_t> PackRecord(const Record& record, std::uint16_t version, const std::string& password,
                                     bool v2ZeroFill = false);
void WriteCommon(ByteBuilder& out, const Common& common, const std::vector<std::uint8_t>& packed,
                 std::uint16_t schema);

// A small wallet with two types, two categories and two records, Windows-1252
// texts among them, that every version can hold.
Wallet SampleWallet(std::uint16_t version, const std::string& password);

// Independent references for the tests.
std::uint16_t ReferenceCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t start);
void ReferenceBlowfish(const std::string& key, std::uint8_t* data, std::size_t size, bool encipher);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);

// A test with its own temporary folder, which is also the lock folder of the
// named mutex so that tests never wait for each other.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string PathOf(const std::string& name) const { return m_folder + "/" + name; }

    std::string m_root;
    std::string m_folder;  // empty at the start of each test
};

}  // namespace fixture
