#include <gtest/gtest.h>

#include <functional>

#include "legacydb/Archive.h"
#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"
#include "legacydb/LegacyFixture.h"

using namespace VKDB7;
using fixture::ByteBuilder;

namespace {

const std::string kFile = kDatabaseFileName;

// Reads the bytes as a load does, in memory.
bool ReadsAsWallet(const std::vector<std::uint8_t>& bytes)
{
    CDatabaseObj7 db;
    CArchive ar(bytes.data(), bytes.size());
    try {
        db.Serialize(ar);
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}

// A header of the version, then whatever the case writes.
std::vector<std::uint8_t> Build(std::uint16_t version, const std::function<void(ByteBuilder&)>& rest)
{
    ByteBuilder b;
    fixture::Wallet header;
    header.version = version;
    fixture::WriteHeader(b, header);
    rest(b);
    return b.Bytes();
}

void ValidRecord(ByteBuilder& b, std::uint16_t schema = 9)
{
    fixture::WriteCommon(b, fixture::Common{}, fixture::PackRecord(fixture::Record{}, schema, ""), schema);
}

void NewClass(ByteBuilder& b, const std::string& name, std::uint16_t schema = 9)
{
    b.U16(0xFFFF).U16(schema).U16(std::uint16_t(name.size())).Raw(name.data(), name.size());
}

void EmptyLists(ByteBuilder& b, int lists = 2)
{
    for (int i = 0; i < lists; ++i)
        b.Count(0);
}

struct HostileCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
};

std::vector<HostileCase> HostileCases()
{
    std::vector<HostileCase> cases;
    auto add = [&](const char* name, std::vector<std::uint8_t> bytes) { cases.push_back({name, std::move(bytes)}); };

    add("version 0", Build(0, [](ByteBuilder& b) { EmptyLists(b, 3); }));
    add("version 10", Build(10, [](ByteBuilder& b) { EmptyLists(b, 3); }));
    add("packed length 0", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord");
            b.U32(0).U32(1);
        }));
    add("packed length 65536", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord");
            b.U32(65536).Raw(std::vector<std::uint8_t>(65536 + 64, 0));
        }));
    add("packed length past the end", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord");
            b.U32(1000).Raw(std::vector<std::uint8_t>(10, 0x41));
        }));
    {
        ByteBuilder b;
        b.Raw(std::vector<std::uint8_t>(40, 0)).U32(0).U16(9).U8(0xFF).U16(0xFFFF).U32(0xFFFFFFF0);
        add("icon name past the end", b.Bytes());
    }
    {
        ByteBuilder b;
        b.Raw(std::vector<std::uint8_t>(40, 0)).U32(0).U16(9).U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF)
            .U32(0x7FFFFFFF).U16(0x41);
        add("wide icon name past the end", b.Bytes());
    }
    add("record count past the end", Build(9, [](ByteBuilder& b) { b.Count(0x7FFFFFFF); }));
    add("unknown class", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CEvil");
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("class name past the end", Build(9, [](ByteBuilder& b) {
            b.Count(1).U16(0xFFFF).U16(9).U16(5000).Raw("CRec", 4);
        }));
    add("class schema 0", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord", 0);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("class schema 10", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord", 10);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("undefined class index", Build(9, [](ByteBuilder& b) {
            b.Count(1).U16(0x8005);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("null object", Build(9, [](ByteBuilder& b) {
            b.Count(1).U16(0x0000);
            EmptyLists(b);
        }));
    add("back-reference to an object", Build(9, [](ByteBuilder& b) {
            b.Count(2);
            NewClass(b, "CRecord");
            ValidRecord(b);
            b.U16(0x0002);
            EmptyLists(b);
        }));
    add("class tag naming an object", Build(9, [](ByteBuilder& b) {
            b.Count(2);
            NewClass(b, "CRecord");
            ValidRecord(b);
            b.U16(0x8002);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("long tag naming an object", Build(9, [](ByteBuilder& b) {
            b.Count(2);
            NewClass(b, "CRecord");
            ValidRecord(b);
            b.U16(0x7FFF).U32(0x00000002);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("long tag to an undefined class", Build(9, [](ByteBuilder& b) {
            b.Count(1).U16(0x7FFF).U32(0x80001000);
            ValidRecord(b);
            EmptyLists(b);
        }));
    add("record in the types list", Build(9, [](ByteBuilder& b) {
            b.Count(0).Count(1);
            NewClass(b, "CRecord");
            ValidRecord(b);
            b.Count(0);
        }));
    add("record class reused in the categories list", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord");
            ValidRecord(b);
            b.Count(0).Count(1).U16(0x8001);
            ValidRecord(b);
        }));
    add("current type class in a version-4 file", Build(4, [](ByteBuilder& b) {
            b.Count(0).Count(1);
            NewClass(b, "CTypeItem", 4);
            ValidRecord(b, 4);
            b.Raw(std::vector<std::uint8_t>(96, 0));
        }));
    add("carried text past the end", Build(9, [](ByteBuilder& b) {
            b.Count(1);
            NewClass(b, "CRecord");
            const auto packed = fixture::PackRecord(fixture::Record{}, 9, "");
            b.U32(std::uint32_t(packed.size())).Raw(packed).U32(1).Raw(std::vector<std::uint8_t>(12, 0));
            b.U16(0).U16(0).U16(1).U32(0).U32(0).U8(200).Raw("abc", 3);
        }));
    return cases;
}

class LegacyHostileFiles : public fixture::TempFolderTest
{
};

}  // namespace

TEST_F(LegacyHostileFiles, EachFailsCleanlyAndLeavesTheFileAlone)
{
    for (const auto& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        fixture::WriteFile(PathOf(kFile), c.bytes);
        CDatabaseObj7 db;
        EXPECT_EQ(db.Load(PathOf(kFile)), CDatabaseObj7::kLoadDamaged);
        EXPECT_EQ(db.Save(), -1);
        EXPECT_EQ(fixture::ReadFile(PathOf(kFile)), c.bytes);
        EXPECT_EQ(fixture::ListFolder(m_folder), std::vector<std::string>{kFile});
    }
}

TEST_F(LegacyHostileFiles, EveryTruncationFails)
{
    SetLegacyCipherKey("pw");
    for (std::uint16_t version : {2, 4, 5, 9}) {
        for (const bool password : {false, true}) {
            const auto whole = fixture::BuildWalletFile(fixture::SampleWallet(version, password ? "pw" : ""));
            ASSERT_TRUE(ReadsAsWallet(whole)) << version;
            for (std::size_t size = 0; size < whole.size(); ++size)
                EXPECT_FALSE(ReadsAsWallet({whole.begin(), whole.begin() + std::ptrdiff_t(size)}))
                    << "version " << version << " cut at " << size;
        }
    }
    SetLegacyCipherKey(nullptr);
}

TEST_F(LegacyHostileFiles, GarbagePackedRecordsStayWithinTheirBytes)
{
    // Archive tags in order, packed records without a single NUL: the texts
    // end where each record ends.
    const auto bytes = Build(9, [](ByteBuilder& b) {
        b.Count(1);
        NewClass(b, "CRecord");
        fixture::WriteCommon(b, fixture::Common{}, std::vector<std::uint8_t>(40, 'x'), 9);
        b.Count(1);
        NewClass(b, "CTypeItem");
        fixture::WriteCommon(b, fixture::Common{}, std::vector<std::uint8_t>(3, 'y'), 9);
        b.Raw(std::vector<std::uint8_t>(96, 0xFF));
        b.Count(0);
    });
    fixture::WriteFile(PathOf(kFile), bytes);
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    auto* record = dynamic_cast<CRecord*>(db.GetRecordList().GetAt(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCustom(0), std::string(18, 'x'));
    EXPECT_EQ(record->GetCustom(1), "");
    EXPECT_EQ(db.GetTypesList().GetAt(0)->GetName(), "");
    EXPECT_EQ(db.GetTypesList().GetAt(0)->GetIconIndex(), 0);
}
