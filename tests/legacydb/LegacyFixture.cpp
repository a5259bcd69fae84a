/*
 * Turns plain structs into the bytes of a wallet file, and supplies reference algorithms, file
 * helpers and a temporary folder for the tests. BuildWalletFile writes the header, the records,
 * the types and, from version 5, the categories; each item is a class tag followed by its common
 * fields with the packed block inside. Two byte orders meet here: ByteBuilder writes the archive
 * low byte first, Packer fills the blocks high byte first. One TagWriter must serve a whole file,
 * because its numbering runs on across the lists.
 */
#include "legacydb/LegacyFixture.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fixture {

ByteBuilder& ByteBuilder::U8(std::uint8_t v)
{
    m_bytes.push_back(v);
    return *this;
}

ByteBuilder& ByteBuilder::U16(std::uint16_t v)
{
    return U8(std::uint8_t(v)).U8(std::uint8_t(v >> 8));
}

ByteBuilder& ByteBuilder::U32(std::uint32_t v)
{
    return U16(std::uint16_t(v)).U16(std::uint16_t(v >> 16));
}

ByteBuilder& ByteBuilder::Raw(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The source must not lie inside this builder's own bytes, since the insert may move them.
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
}

ByteBuilder& ByteBuilder::Text(const std::string& text)
{
    // The length prefix grows with the text: 5 characters take the single byte 05, 300 take FF 2C
    // 01. From 0xFFFE on, FF FF FF leads to a 32-bit length.
    if (text.size() < 0xFF)
        U8(std::uint8_t(text.size()));
    else if (text.size() < 0xFFFE)
        U8(0xFF).U16(std::uint16_t(text.size()));
    else
        U8(0xFF).U16(0xFFFF).U32(std::uint32_t(text.size()));
    return Raw(text.data(), text.size());
}

ByteBuilder& ByteBuilder::Count(std::uint32_t count)
{
    // 0xFFFF announces the 32-bit form, so a count of exactly 65535 must use that form too.
    return count < 0xFFFF ? U16(std::uint16_t(count)) : U16(0xFFFF).U32(count);
}

void TagWriter::Object(ByteBuilder& out, const std::string& className, std::uint16_t schema)
{
    auto it = m_classes.find(className);
    if (it == m_classes.end()) {
        // A class is spelled out once and then referred to by index. For two CRecords, the first
        // writes the name, the class takes index 1 and the object 2; the second writes 0x8001 and
        // takes 3. The next new class therefore gets 4.
        out.U16(0xFFFF).U16(schema).U16(std::uint16_t(className.size())).Raw(className.data(), className.size());
        m_classes[className] = m_next++;
    } else if (it->second < 0x7FFF) {
        // The top bit marks a reference to a known class. 0x7FFF is kept free because it
        // introduces the 32-bit form.
        out.U16(std::uint16_t(0x8000 | it->second));
    } else {
        out.U16(0x7FFF).U32(0x80000000u | it->second);
    }
    // Objects use up an index even though none is referred to later; without this step the
    // following class indexes would be too low.
    ++m_next;  // the object
}

std::uint16_t ReferenceCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t start)
{
    // Works bit by bit, highest first, with polynomial 0x1021. No bytes at all give back the start
    // value.
    std::uint16_t crc = start;
    for (std::size_t i = 0; i < size; ++i) {
        crc = std::uint16_t(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void ReferenceBlowfish(const std::string& key, std::uint8_t* data, std::size_t size, bool encipher)
{
    BF_KEY schedule;
    BF_set_key(&schedule, int(std::min<std::size_t>(key.size(), 72)),
               reinterpret_cast<const unsigned char*>(key.data()));
    // Each block of 8 is handled on its own and in place. A shorter tail stays as it is: of 12
    // bytes, the last 4 remain unchanged.
    for (std::size_t at = 0; at + 8 <= size; at += 8)
        BF_ecb_encrypt(data + at, data + at, &schedule, encipher ? BF_ENCRYPT : BF_DECRYPT);
}

namespace {

// Builds a packed block: strings end in NUL, and numbers go high byte first, so 0x0102 becomes 01
// 02.
struct Packer
{
    std::vector<std::uint8_t> bytes;

    void Str(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    void Word(std::uint16_t v)
    {
        bytes.push_back(std::uint8_t(v >> 8));
        bytes.push_back(std::uint8_t(v));
    }
    void IdBytes(const Id& id) { bytes.insert(bytes.end(), id.begin(), id.end()); }
    void Strings(const std::vector<std::string>& texts, std::size_t count)
    {
        // Writes exactly count strings: missing ones become a lone NUL, surplus ones are dropped,
        // so ten labels shrink to six for an old version.
        for (std::size_t i = 0; i < count; ++i)
            Str(i < texts.size() ? texts[i] : std::string());
    }
};

std::size_t CustomCount(std::uint16_t version)
{
    return version < 6 ? 6 : 10;
}

// Current form: CRC over everything but the trailer, then the cipher over the
// whole blocks from byte 22.
std::vector<std::uint8_t> FinishCurrentForm(Packer p, const std::string& password)
{
    for (int i = 0; i < 7; ++i)
        p.bytes.push_back(std::uint8_t(0xA0 + i));
    // Bytes 0 and 1 must still be the zero placeholder here, and the text must still be plain, so
    // the check sum comes before both the store and the cipher.
    const std::uint16_t crc = ReferenceCrc16(p.bytes.data(), p.bytes.size() - 7, 0x04EB);
    p.bytes[0] = std::uint8_t(crc >> 8);
    p.bytes[1] = std::uint8_t(crc);
    if (!password.empty() && p.bytes.size() > 22)
        ReferenceBlowfish(password, p.bytes.data() + 22, p.bytes.size() - 22, true);
    return p.bytes;
}

// The form of schema 4: a 16-bit id, the icon, a spare byte and a check sum
// (which nothing verifies), then the strings, enciphered from byte 6.
std::vector<std::uint8_t> FinishV2(Packer p, const std::string& password, bool zeroFill)
{
    // Rounds the text part up to a multiple of 8: 13 bytes after the head become 16, for a block
    // of 22. Without the fill, a partial last block stays in the clear.
    if (zeroFill)
        p.bytes.resize(6 + (p.bytes.size() - 6 + 7) / 8 * 8, 0);
    if (!password.empty() && p.bytes.size() > 6)
        ReferenceBlowfish(password, p.bytes.data() + 6, p.bytes.size() - 6, true);
    return p.bytes;
}

std::vector<std::uint8_t> OldHead(const Id& id, std::uint16_t icon, bool v2)
{
    // Only the last two ID bytes and the low byte of the icon fit here, so wider values are cut.
    // The head is 3 bytes long, or 6 for version 4.
    std::vector<std::uint8_t> head = {id[6], id[7], std::uint8_t(icon)};
    if (v2)
        head.insert(head.end(), {0x00, 0x5E, 0xED});
    return head;
}

std::vector<std::uint8_t> PackType(const Type& type, std::uint16_t version, const std::string& password,
                                  bool v2ZeroFill)
{
    Packer p;
    if (version <= 2 || version == 4) {
        p.bytes = OldHead(type.id, type.icon, version == 4);
        p.Str(type.name);
        p.Strings(type.labels, 6);
        return version == 4 ? FinishV2(p, password, v2ZeroFill) : p.bytes;
    }
    // With nothing but seven filler bytes, the check sum covers no bytes and equals its start
    // value 0x04EB, which then replaces the first two fillers.
    if (version == 3) {
        // The bare named entry packed nothing but its check sum and filler.
        p.bytes = {0x04, 0xEB, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
        return p.bytes;
    }
    p.Word(0);
    p.IdBytes(type.id);
    p.Word(type.icon);
    p.Word(type.mask);
    // Check sum, ID, icon and mask take 2 + 8 + 2 + 2 = 14 bytes; zeros fill the place where a
    // record has its category ID, so the strings start at 22.
    p.bytes.resize(22, 0);
    p.Str(type.name);
    p.Strings(type.labels, CustomCount(version));
    return FinishCurrentForm(p, password);
}

std::vector<std::uint8_t> PackCategory(const Category& category, const std::string& password)
{
    Packer p;
    p.Word(0);
    p.IdBytes(category.id);
    p.bytes.resize(22, 0);
    p.Str(category.name);
    return FinishCurrentForm(p, password);
}

}  // namespace

std::vector<std::uint8_t> PackRecord(const Record& record, std::uint16_t version, const std::string& password,
                                     bool v2ZeroFill)
{
    Packer p;
    // Version 3 records, unlike types, take the current form below, with six values.
    if (version <= 2 || version == 4) {
        p.bytes = OldHead(record.typeId, record.icon, version == 4);
        p.Strings(record.values, 6);
        p.Str(record.note);
        return version == 4 ? FinishV2(p, password, v2ZeroFill) : p.bytes;
    }
    p.Word(0);
    p.IdBytes(record.typeId);
    p.IdBytes(record.categoryId);
    p.Word(record.icon);
    p.Word(record.mask);
    const std::size_t count = CustomCount(version);
    p.Strings(record.values, count);
    p.Str(record.note);
    if (version >= 7) {
        p.Str(std::to_string(record.viewCount));
        p.Str(record.attachedName);
        p.Str(record.attachedKey);
    }
    // The list is all or nothing: {"", "Secret"} writes ten strings in version 9, nine of them
    // empty, so that each keeps its index.
    if (std::any_of(record.labels.begin(), record.labels.end(), [](const std::string& l) { return !l.empty(); }))
        p.Strings(record.labels, count);
    return FinishCurrentForm(p, password);
}

void WriteCommon(ByteBuilder& out, const Common& c, const std::vector<std::uint8_t>& packed, std::uint16_t schema)
{
    // The packed block has a plain 32-bit length, not the growing prefix of Text. The fields after
    // it have no markers, so the schema alone tells a reader which ones follow.
    out.U32(std::uint32_t(packed.size())).Raw(packed).U32(c.recordId);
    if (schema >= 6)
        out.Raw(c.pkid.data(), c.pkid.size()).U32(c.timeStamp);
    out.U16(c.needsSync ? 1 : 0).U16(c.deleted ? 1 : 0);
    if (schema <= 2)
        out.U16(0xBEEF);
    out.U16(c.cloudSync ? 1 : 0).U32(c.hasAttachment).U32(c.attachmentDeleted);
    if (schema >= 8)
        out.Text(c.textA).Text(c.textB).U32(c.valueA).U16(c.valueB);
    if (schema >= 9)
        out.U32(c.valueC).U16(c.flags);
}

void WriteHeader(ByteBuilder& out, const Wallet& wallet)
{
    std::uint8_t crib[40] = {};
    // The pattern depends only on the position, not on the password, and wraps at 256: byte 0 is
    // 11, byte 7 is 270 - 256 = 14.
    if (!wallet.password.empty())
        for (int i = 0; i < 40; ++i)
            crib[i] = std::uint8_t(i * 37 + 11);
    out.Raw(crib, sizeof crib).U32(wallet.palmCreateDate).U16(wallet.version);
    if (wallet.version >= 5)
        out.Text(wallet.iconFileName);
    out.U16(wallet.reservedWord).U32(wallet.reserved1).U32(wallet.reserved2);
}

std::vector<std::uint8_t> BuildWalletFile(const Wallet& wallet)
{
    const std::uint16_t v = wallet.version;
    ByteBuilder out;
    TagWriter tags;
    WriteHeader(out, wallet);
    out.Count(std::uint32_t(wallet.records.size()));
    for (const auto& record : wallet.records) {
        tags.Object(out, "CRecord", v);
        WriteCommon(out, record.common, PackRecord(record, v, wallet.password, wallet.v2ZeroFill), v);
    }
    out.Count(std::uint32_t(wallet.types.size()));
    for (const auto& type : wallet.types) {
        // Types went by another class name before version 5, and their column bytes are written
        // only from then on.
        tags.Object(out, v < 5 ? "CCategory" : "CTypeItem", v);
        WriteCommon(out, type.common, PackType(type, v, wallet.password, wallet.v2ZeroFill), v);
        if (v >= 5)
            out.Raw(type.columns.data(), type.columns.size());
    }
    if (v >= 5) {
        out.Count(std::uint32_t(wallet.categories.size()));
        for (const auto& category : wallet.categories) {
            tags.Object(out, "CCategoryItem", v);
            WriteCommon(out, category.common, PackCategory(category, wallet.password), v);
        }
    }
    return out.Bytes();
}

Wallet SampleWallet(std::uint16_t version, const std::string& password)
{
    // Older files keep two ID bytes, so the sample leaves the other six zero there; otherwise a
    // loaded ID could not equal the one written.
    const bool wideIds = version >= 5;
    auto id = [&](std::uint8_t a, std::uint8_t last) {
        return wideIds ? Id{a, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, last} : Id{0, 0, 0, 0, 0, 0, 0x00, last};
    };
    Wallet w;
    w.version = version;
    w.password = password;

    Type web;
    web.id = id(0x12, 0x09);
    web.name = "Web Logins";
    web.icon = 31;
    web.mask = 0x0002;
    web.labels = {"User", "Password", "URL"};
    web.common.recordId = 0xA0000001;
    // Counts up from 0 to 95 so that a shifted or cut column block shows.
    for (std::size_t i = 0; i < web.columns.size(); ++i)
        web.columns[i] = std::uint8_t(i);
    Type bank;
    bank.id = id(0x12, 0x07);
    bank.name = "Bank Accounts";
    bank.icon = 5;
    bank.mask = 0x0004;
    bank.labels = {"Account", "Sort Code", "PIN", "Branch", "Z\xFCrich office", "Notes", "Extra 7", "Extra 8",
                   "Extra 9", "Opened"};
    bank.common.recordId = 0xA0000002;
    w.types = {web, bank};
    if (version < 5) {
        Type unnamed;  // an entry without an id: never a type
        unnamed.name = "Dropped";
        w.types.push_back(unnamed);
    }

    if (version >= 5) {
        Category personal;
        personal.id = {0xCA, 0x7E, 0, 0, 0, 0, 0, 0x01};
        personal.name = "Personal";
        personal.common.recordId = 0xB0000001;
        Category cafe;
        cafe.id = {0xCA, 0x7E, 0, 0, 0, 0, 0, 0x02};
        cafe.name = "Caf\xE9";
        cafe.common.recordId = 0xB0000002;
        w.categories = {personal, cafe};
    }

    Record r1;
    r1.typeId = bank.id;
    r1.categoryId = version >= 5 ? Id{0xCA, 0x7E, 0, 0, 0, 0, 0, 0x01} : Id{};
    r1.icon = 5;
    r1.mask = 0x0004;
    // All ten slots are filled or deliberately empty; versions before 6 store only the first six,
    // up to "fifth".
    r1.values = {"12-34-56", "00112233", "4321", "Z\xFCrich", "", "fifth", "seventh", "eighth", "ninth", "tenth"};
    r1.note = "line one\nline two";
    r1.common.recordId = 0xB4;
    r1.common.pkid = {0x50, 0x4B, 0, 0, 0, 0, 0, 0x01};
    r1.common.timeStamp = 1700000000;
    // The second record departs from the defaults, with different numbers in its value fields, so
    // that swapped or skipped fields show.
    Record r2;
    r2.typeId = web.id;
    r2.categoryId = version >= 5 ? Id{0xCA, 0x7E, 0, 0, 0, 0, 0, 0x02} : Id{};
    r2.icon = 31;
    r2.mask = 0x0002;
    r2.values = {"anne", "s3cr\xE9t", "https://example.org/login"};
    r2.viewCount = 7;
    r2.attachedName = "scan.pdf";
    r2.attachedKey = "k3y";
    r2.labels = {"", "Secret"};
    r2.common.recordId = 0xB5;
    r2.common.pkid = {0x50, 0x4B, 0, 0, 0, 0, 0, 0x02};
    r2.common.timeStamp = 1700000100;
    r2.common.needsSync = true;
    r2.common.cloudSync = false;
    r2.common.hasAttachment = 1;
    r2.common.textA = "alpha";
    r2.common.textB = "beta";
    r2.common.valueA = 11;
    r2.common.valueB = 22;
    r2.common.valueC = 33;
    r2.common.flags = 0x10;
    w.records = {r1, r2};
    return w;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed ASSERT returns only from this helper; the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

void TempFolderTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-legacydb-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable
    // string and is read only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_folder = m_root + "/data";
    const std::string run = m_root + "/run";
    std::filesystem::create_directory(m_folder);
    std::filesystem::create_directory(run);
    // The named mutex's lock file goes here, away from any real session and
    // from the other tests running at the same time.
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

void TempFolderTest::TearDown()
{
    std::error_code ignored;
    // With an error code, remove_all reports a failed clean-up there instead of throwing.
    std::filesystem::remove_all(m_root, ignored);
}

}  // namespace fixture
