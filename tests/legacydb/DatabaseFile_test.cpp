#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"
#include "legacydb/LegacyFixture.h"
#include "legacydb/WalletExpectations.h"

using namespace VKDB7;
using fixture::ListFolder;
using fixture::ReadFile;
using fixture::WriteFile;

namespace {

const std::string kPassword = "Tr0ub4dor&3";
const std::string kFile = kDatabaseFileName;

bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

void UsePassword(const std::string& password)
{
    SetLegacyCipherKey(password.empty() ? nullptr : password.c_str());
}

class LegacyDatabase : public fixture::TempFolderTest
{
protected:
    void TearDown() override
    {
        SetLegacyCipherKey(nullptr);
        fixture::TempFolderTest::TearDown();
    }
};

struct VersionCase
{
    std::uint16_t version;
    bool password;
};

class LegacyVersions : public LegacyDatabase, public ::testing::WithParamInterface<VersionCase>
{
};

std::string CaseName(const ::testing::TestParamInfo<VersionCase>& info)
{
    return "v" + std::to_string(info.param.version) + (info.param.password ? "_password" : "_plain");
}

std::vector<VersionCase> AllVersions()
{
    std::vector<VersionCase> cases;
    for (std::uint16_t v = 1; v <= 9; ++v)
        for (bool password : {false, true})
            cases.push_back({v, password});
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(EverySchema, LegacyVersions, ::testing::ValuesIn(AllVersions()), CaseName);

// Each generated file loads with its items; an older one is upgraded in place
// with its old bytes kept beside it, and the upgraded file reads the same.
TEST_P(LegacyVersions, GeneratedFileLoadsAndIsUpgradedSafely)
{
    const auto [version, withPassword] = GetParam();
    const auto sample = fixture::SampleWallet(version, withPassword ? kPassword : "");
    const auto original = fixture::BuildWalletFile(sample);
    WriteFile(PathOf(kFile), original);
    UsePassword(sample.password);

    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    fixture::ExpectSampleContent(db, sample);

    // A password can only be proven by texts in the current packed form; a
    // file whose password was not proven is not rewritten under it.
    const bool rewritten = version < 9 && (!withPassword || fixture::UsesCurrentForm(version));
    if (!rewritten) {
        EXPECT_EQ(ListFolder(m_folder), std::vector<std::string>{kFile});
        EXPECT_EQ(ReadFile(PathOf(kFile)), original);
        return;
    }
    const std::string copy = kFile + ".v" + std::to_string(version) + ".old";
    EXPECT_EQ(ListFolder(m_folder), (std::vector<std::string>{kFile, copy}));
    EXPECT_EQ(ReadFile(PathOf(copy)), original);
    EXPECT_EQ(CDatabaseObj7::GetVersion(PathOf(kFile)), 9);
    if (withPassword) {
        const auto upgraded = ReadFile(PathOf(kFile));
        EXPECT_FALSE(Contains(upgraded, "00112233"));
        EXPECT_FALSE(Contains(upgraded, "Bank Accounts"));
    }

    // The upgraded file holds the same, now with the identifiers it was given.
    const CUID pk = db.GetRecordList().GetAt(0)->GetPKID();
    CDatabaseObj7 again;
    ASSERT_EQ(again.Load(PathOf(kFile)), 0);
    EXPECT_EQ(again.GetRecordList().GetAt(0)->GetPKID(), pk);
    EXPECT_EQ(again.GetRecordList().GetCount(), 2);
    EXPECT_EQ(again.GetTypesList().GetCount(), db.GetTypesList().GetCount());
    EXPECT_EQ(again.GetCategoryList().GetCount(), db.GetCategoryList().GetCount());
    for (int i = 0; i < 2; ++i) {
        auto* a = dynamic_cast<CRecord*>(db.GetRecordList().GetAt(i));
        auto* b = dynamic_cast<CRecord*>(again.GetRecordList().GetAt(i));
        for (int f = 0; f < 10; ++f) {
            EXPECT_EQ(b->GetCustom(f), a->GetCustom(f));
            EXPECT_EQ(b->GetFieldLabelA(f), a->GetFieldLabelA(f));
        }
        EXPECT_EQ(b->GetNote(), a->GetNote());
        EXPECT_EQ(b->GetTypeID(), a->GetTypeID());
        EXPECT_EQ(b->GetCategoryID(), a->GetCategoryID());
        EXPECT_EQ(b->GetMaskBits(), a->GetMaskBits());
        EXPECT_EQ(b->GetCarriedFields().textB, a->GetCarriedFields().textB);
    }
    for (int i = 0; i < db.GetTypesList().GetCount(); ++i) {
        EXPECT_EQ(again.GetTypesList().GetAt(i)->GetName(), db.GetTypesList().GetAt(i)->GetName());
        EXPECT_EQ(again.GetTypesList().GetAt(i)->GetCustom(9), db.GetTypesList().GetAt(i)->GetCustom(9));
    }
    EXPECT_EQ(ListFolder(m_folder).size(), 2u);  // a current file is not rewritten
}

TEST_F(LegacyDatabase, WrongOrMissingPasswordIsRefusedAndNothingIsRewritten)
{
    for (std::uint16_t version : {3, 5, 8, 9}) {
        SCOPED_TRACE(version);
        const auto original = fixture::BuildWalletFile(fixture::SampleWallet(version, kPassword));
        WriteFile(PathOf(kFile), original);
        for (const char* given : {"tr0ub4dor&3", ""}) {
            UsePassword(given);
            CDatabaseObj7 db;
            EXPECT_EQ(db.Load(PathOf(kFile)), CDatabaseObj7::kLoadWrongPassword);
            EXPECT_EQ(db.GetRecordList().GetCount(), 0);
            EXPECT_EQ(db.GetTypesList().GetCount(), 0);
            EXPECT_EQ(db.Save(), -1);  // what a failed load left is never written
        }
        EXPECT_EQ(ListFolder(m_folder), std::vector<std::string>{kFile});
        EXPECT_EQ(ReadFile(PathOf(kFile)), original);
    }
}

TEST_F(LegacyDatabase, WithoutPasswordNoCipherIsUsedWhateverIsGiven)
{
    const auto sample = fixture::SampleWallet(9, "");
    WriteFile(PathOf(kFile), fixture::BuildWalletFile(sample));
    UsePassword("something else");
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    fixture::ExpectSampleContent(db, sample);

    // Saved again: still readable without any password.
    ASSERT_EQ(db.Save(), 0);
    EXPECT_TRUE(Contains(ReadFile(PathOf(kFile)), "00112233"));
    UsePassword("");
    CDatabaseObj7 again;
    ASSERT_EQ(again.Load(PathOf(kFile)), 0);
    EXPECT_EQ(dynamic_cast<CRecord*>(again.GetRecordList().GetAt(0))->GetCustom(1), "00112233");
}

// Schema 4 keeps no check sum that a reader can use, but a wrong or missing
// password leaves texts that no longer end where their block does: such a
// file is refused like any other, with or without zero fill after the texts.
TEST_F(LegacyDatabase, SchemaFourWithAWrongPasswordIsRefusedAndNothingIsRewritten)
{
    for (bool zeroFill : {false, true}) {
        SCOPED_TRACE(zeroFill ? "zero-filled texts" : "texts up to the end");
        auto sample = fixture::SampleWallet(4, kPassword);
        sample.v2ZeroFill = zeroFill;
        const auto original = fixture::BuildWalletFile(sample);
        WriteFile(PathOf(kFile), original);
        for (const char* given : {"wrong", "tr0ub4dor&3", "Tr0ub4dor", ""}) {
            SCOPED_TRACE(given);
            UsePassword(given);
            CDatabaseObj7 db;
            EXPECT_EQ(db.Load(PathOf(kFile)), CDatabaseObj7::kLoadWrongPassword);
            EXPECT_EQ(db.GetRecordList().GetCount(), 0);
            EXPECT_EQ(db.GetTypesList().GetCount(), 0);
            EXPECT_EQ(db.Save(), -1);
        }
        UsePassword(kPassword);
        CDatabaseObj7 db;
        ASSERT_EQ(db.Load(PathOf(kFile)), 0);
        fixture::ExpectSampleContent(db, sample);
        EXPECT_EQ(ListFolder(m_folder), std::vector<std::string>{kFile});
        EXPECT_EQ(ReadFile(PathOf(kFile)), original);
    }
}

// The oldest form was never enciphered: it reads as stored whatever password
// is given, and is not rewritten under one that nothing proved.
TEST_F(LegacyDatabase, OldestFormReadsAsStoredButIsNotRewrittenUnderAnUnprovenPassword)
{
    const auto original = fixture::BuildWalletFile(fixture::SampleWallet(2, kPassword));
    WriteFile(PathOf(kFile), original);
    UsePassword("wrong");
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    auto* record = dynamic_cast<CRecord*>(db.GetRecordList().GetAt(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetCustom(1), "00112233");
    EXPECT_EQ(ReadFile(PathOf(kFile)), original);
    EXPECT_EQ(ListFolder(m_folder).size(), 1u);
}

TEST_F(LegacyDatabase, SavedWalletLoadsAgainWithTheLayoutOfTheFormat)
{
    UsePassword(kPassword);
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);  // no file yet: an empty wallet on that path
    std::uint8_t crib[kCribSize];
    for (std::size_t i = 0; i < kCribSize; ++i)
        crib[i] = std::uint8_t(i + 1);
    db.SetCrib(crib);
    db.SetIconFileName(std::string(300, 'i'));  // needs the three-byte length prefix
    std::vector<std::string> fields = {"Cards", "4111 1111 1111 1111", "12/29", "Visa"};
    CNotifyProviderList* none = nullptr;
    ASSERT_NE(db.AddRecord(fields, 0x0001, {}, "Personal", 255, none, false), nullptr);
    std::vector<std::string> more = {"Cards", "5500 0000 0000 0004"};
    ASSERT_NE(db.AddRecord(more, 0x0001, {"Number"}, "", 3, none, true), nullptr);
    ASSERT_EQ(db.Save(), 0);

    const auto bytes = ReadFile(PathOf(kFile));
    EXPECT_TRUE(std::equal(crib, crib + kCribSize, bytes.begin()));
    EXPECT_EQ(bytes[44], 9);
    EXPECT_EQ(bytes[46], 0xFF);
    EXPECT_EQ(bytes[47] | (bytes[48] << 8), 300);
    EXPECT_FALSE(Contains(bytes, "4111 1111"));
    // Records: the count, then the first one introduced by its class, the
    // second by the class index 1.
    const std::size_t records = 49 + 300 + 2 + 4 + 4;
    EXPECT_EQ(bytes[records] | (bytes[records + 1] << 8), 2);
    const std::vector<std::uint8_t> tag = {0xFF, 0xFF, 9, 0, 7, 0, 'C', 'R', 'e', 'c', 'o', 'r', 'd'};
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin() + records + 2));
    const std::size_t body = records + 2 + tag.size();
    const std::size_t packed = bytes[body] | (bytes[body + 1] << 8);
    const std::size_t second = body + 4 + packed + 4 + 8 + 4 + 2 + 2 + 2 + 4 + 4 + 1 + 1 + 4 + 2 + 4 + 2;
    EXPECT_EQ(bytes[second], 0x01);
    EXPECT_EQ(bytes[second + 1], 0x80);

    CDatabaseObj7 again;
    ASSERT_EQ(again.Load(PathOf(kFile)), 0);
    EXPECT_EQ(again.GetIconFileName(), std::string(300, 'i'));
    ASSERT_EQ(again.GetRecordList().GetCount(), 2);
    auto* first = dynamic_cast<CRecord*>(again.GetRecordList().GetAt(0));
    auto* last = dynamic_cast<CRecord*>(again.GetRecordList().GetAt(1));
    EXPECT_EQ(first->GetCustom(0), "4111 1111 1111 1111");
    EXPECT_EQ(first->GetCustom(2), "Visa");
    EXPECT_EQ(again.GetTypesList().GetTypeName(first->GetTypeID()), "Cards");
    EXPECT_EQ(again.GetCategoryList().GetCategoryName(first->GetCategoryID()), "Personal");
    EXPECT_EQ(first->GetIconIndex(), 24);  // 255: the type's own icon
    EXPECT_EQ(last->GetFieldLabelA(0), "Number");
    EXPECT_TRUE(last->IsLocalOnly());
    EXPECT_FALSE(last->NeedsSync());
    EXPECT_EQ(first->GetPKID(), dynamic_cast<CRecord*>(db.GetRecordList().GetAt(0))->GetPKID());

    // A wallet with a password is never written without its cipher.
    UsePassword("");
    const auto before = ReadFile(PathOf(kFile));
    EXPECT_EQ(db.Save(), -1);
    EXPECT_EQ(ReadFile(PathOf(kFile)), before);
}

TEST_F(LegacyDatabase, LockedSaveLeavesTheFileAndCreateFailureGivesTheSystemError)
{
    const auto original = fixture::BuildWalletFile(fixture::SampleWallet(9, ""));
    WriteFile(PathOf(kFile), original);
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    db.GetRecordList().PurgeDeleted();
    db.GetRecordList().Reset();
    db.Lock();
    EXPECT_EQ(db.Save(), -1);
    EXPECT_EQ(ReadFile(PathOf(kFile)), original);
    db.Unlock();
    EXPECT_EQ(db.Save(), 0);
    EXPECT_NE(ReadFile(PathOf(kFile)), original);

    CDatabaseObj7 elsewhere;
    ASSERT_EQ(elsewhere.Load(PathOf("missing/" + kFile)), 0);
    EXPECT_EQ(elsewhere.Save(), ENOENT);
}

// The upgrade writes a new file beside the old one; when that write fails
// halfway, the old file is still whole and its copy is kept.
TEST_F(LegacyDatabase, UpgradeThatFailsHalfwayLeavesTheOldFileReadable)
{
    const auto sample = fixture::SampleWallet(5, "");
    const auto original = fixture::BuildWalletFile(sample);
    WriteFile(PathOf(kFile), original);

    // Room for the copy of the old bytes, not for the larger current layout.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = original.size() + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    CDatabaseObj7 db;
    const long result = db.Load(PathOf(kFile));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(result, 0);
    fixture::ExpectSampleContent(db, sample);
    EXPECT_EQ(ReadFile(PathOf(kFile)), original);
    EXPECT_EQ(ListFolder(m_folder), (std::vector<std::string>{kFile, kFile + ".v5.old"}));

    // With room again the upgrade goes through, and the first copy stays.
    CDatabaseObj7 again;
    ASSERT_EQ(again.Load(PathOf(kFile)), 0);
    EXPECT_EQ(CDatabaseObj7::GetVersion(PathOf(kFile)), 9);
    EXPECT_EQ(ListFolder(m_folder), (std::vector<std::string>{kFile, kFile + ".v5.old", kFile + ".v5.old.1"}));
    EXPECT_EQ(ReadFile(PathOf(kFile + ".v5.old")), original);
}

TEST_F(LegacyDatabase, ManyRecordsUseTheLongClassTags)
{
    // Past 0x7FFF indexes the type's class is named by the long tag form.
    auto sample = fixture::SampleWallet(9, "");
    const auto record = sample.records[0];
    sample.records.assign(17000, record);
    for (std::size_t i = 0; i < sample.records.size(); ++i)
        sample.records[i].common.recordId = std::uint32_t(i + 1);
    WriteFile(PathOf(kFile), fixture::BuildWalletFile(sample));

    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    EXPECT_EQ(db.GetRecordList().GetCount(), 17000);
    EXPECT_EQ(db.GetTypesList().GetCount(), 2);
    EXPECT_EQ(db.GetCategoryList().GetCount(), 2);
    ASSERT_EQ(db.Save(), 0);
    CDatabaseObj7 again;
    ASSERT_EQ(again.Load(PathOf(kFile)), 0);
    EXPECT_EQ(again.GetRecordList().GetCount(), 17000);
    EXPECT_EQ(again.GetCategoryList().GetCount(), 2);
    EXPECT_EQ(again.GetRecordList().GetAt(16999)->GetRecordID(), 17000u);
}

TEST_F(LegacyDatabase, MutexHeldElsewhereOrUnusableMeansTimeOut)
{
    WriteFile(PathOf(kFile), fixture::BuildWalletFile(fixture::SampleWallet(9, "")));
    const std::string lockPath = std::string(getenv("XDG_RUNTIME_DIR")) + "/VellkeepDatabaseMutex.lock";

    // Another process holds the mutex: both wait their 10 s, then give up.
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    CDatabaseObj7 loader, saver;
    long loaded = 0, saved = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread a([&] { loaded = loader.Load(PathOf(kFile)); });
    std::thread b([&] { saved = saver.Save(); });
    a.join();
    b.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9900));
    EXPECT_EQ(loaded, -1);
    EXPECT_EQ(saved, -1);
    EXPECT_EQ(loader.GetRecordList().GetCount(), 0);
    close(fd);

    // A lock file that cannot be opened is no mutex had.
    std::filesystem::remove(lockPath);
    std::filesystem::create_directory(lockPath);
    CDatabaseObj7 db;
    EXPECT_EQ(db.Load(PathOf(kFile)), -1);
    EXPECT_EQ(db.Save(), -1);
}

TEST_F(LegacyDatabase, FileHelpers)
{
    EXPECT_EQ(CDatabaseObj7::GetVersion(PathOf("none")), 0xFFFF);
    std::vector<std::uint8_t> head(44, 7);
    WriteFile(PathOf("short"), head);
    EXPECT_EQ(CDatabaseObj7::GetVersion(PathOf("short")), 0xFFFF);
    head.insert(head.end(), {0x34, 0x12});
    WriteFile(PathOf("short"), head);
    EXPECT_EQ(CDatabaseObj7::GetVersion(PathOf("short")), 0x1234);
    EXPECT_TRUE(CDatabaseObj7::HasPasswordDB(PathOf("short")));

    std::uint8_t crib[kCribSize];
    CDatabaseObj7::ReadCrib(PathOf("none"), crib);
    EXPECT_FALSE(CDatabaseObj7::HasPassword(crib));
    EXPECT_FALSE(CDatabaseObj7::DatabaseExists(m_folder));

    // Load with a folder creates it; the path name follows.
    CDatabaseObj7 db;
    EXPECT_EQ(db.Load("ignored", PathOf("a/b")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("a/b")));
    EXPECT_EQ(db.GetPathName(), PathOf("a/b/" + kFile));
    EXPECT_EQ(db.GetName(), kFile);
    EXPECT_EQ(db.Save(), 0);
    EXPECT_TRUE(CDatabaseObj7::DatabaseExists(PathOf("a/b")));

    EXPECT_NE(db.TakeTempBackup(), 0);
    EXPECT_TRUE(std::filesystem::exists(PathOf("a/b/" + kFile + ".bak")));
    EXPECT_EQ(db.MoveToPath(PathOf("moved")), 0);
    EXPECT_EQ(db.GetPathName(), PathOf("moved/" + kFile));
    EXPECT_TRUE(std::filesystem::exists(db.GetPathName()));
    EXPECT_FALSE(std::filesystem::exists(PathOf("a/b/" + kFile)));
    EXPECT_EQ(db.RestoreTempBackup(), 0);  // its backup stayed behind
}

TEST_F(LegacyDatabase, AddRecordMakesTypesAndCategoriesOnce)
{
    CDatabaseObj7 db;
    CNotifyProviderList* none = nullptr;
    std::vector<std::string> fields = {"unfiled", "v1"};
    CRecord* unfiled = db.AddRecord(fields, 0, {}, "UNFILED", 255, none, false);
    ASSERT_NE(unfiled, nullptr);
    EXPECT_TRUE(unfiled->GetTypeID().IsNull());
    EXPECT_TRUE(unfiled->GetCategoryID().IsNull());
    EXPECT_EQ(unfiled->GetIconIndex(), 255);
    EXPECT_EQ(fields, std::vector<std::string>{"v1"});  // the type name is taken off
    EXPECT_EQ(db.GetTypesList().GetCount(), 0);

    std::vector<std::string> a = {"Logins", "anne", "pw", "", "", "", "", "", "", "", "",
                                  "note one", "", "note two"};
    CRecord* first = db.AddRecord(a, 2, {}, "Work", 255, none, false);
    std::vector<std::string> b = {"LOGINS", "bob"};
    CRecord* second = db.AddRecord(b, 0, {}, "work", 9, none, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(db.GetTypesList().GetCount(), 1);
    EXPECT_EQ(db.GetCategoryList().GetCount(), 1);
    CTypeItem* type = db.GetTypesList().GetTypeByName("logins");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetCustom(9), "Field 9");
    EXPECT_TRUE(type->NeedsSync());
    EXPECT_EQ(first->GetTypeID(), type->GetUniqueID());
    EXPECT_EQ(second->GetTypeID(), type->GetUniqueID());
    EXPECT_EQ(first->GetCategoryID(), second->GetCategoryID());
    EXPECT_EQ(first->GetNote(), "note one\r\nnote two");
    EXPECT_EQ(first->GetIconIndex(), type->GetIconIndex());
    EXPECT_EQ(second->GetIconIndex(), 9);
    // Record ids are seconds: the later records waited for their own.
    EXPECT_NE(first->GetRecordID(), unfiled->GetRecordID());
    EXPECT_NE(second->GetRecordID(), first->GetRecordID());

    // Deleting the type unlinks its records.
    type->SetRecordID(0);
    db.SetTypeDeleted(type);
    EXPECT_EQ(db.GetTypesList().GetCount(), 0);
    EXPECT_TRUE(first->GetTypeID().IsNull());
    EXPECT_TRUE(first->NeedsSync());
}

TEST_F(LegacyDatabase, ItemsByRecordIdFromMemoryAndFromTheFile)
{
    const auto sample = fixture::SampleWallet(9, "");
    WriteFile(PathOf(kFile), fixture::BuildWalletFile(sample));
    CDatabaseObj7 db;
    ASSERT_EQ(db.Load(PathOf(kFile)), 0);
    EXPECT_EQ(db.GetItemByRecordID(-1, 0xA0000001)->GetName(), "Web Logins");
    EXPECT_EQ(db.GetItemByRecordID(0, 0xA0000001), nullptr);
    EXPECT_EQ(db.GetItemByRecordID(2, 0xB0000002)->GetName(), "Caf\xE9");

    auto* record = dynamic_cast<CRecord*>(db.GetItemByRecordID(0, 0xB4));
    ASSERT_NE(record, nullptr);
    record->SetField(0, "changed in memory");
    EXPECT_EQ(db.ReloadRecord(0, 0xB4), record);
    EXPECT_EQ(record->GetCustom(0), "12-34-56");

    std::unique_ptr<CBaseItem> loaded(db.LoadRecord(1, 0xA0000002));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "Bank Accounts");
    EXPECT_EQ(db.LoadRecord(7, 0xB4), nullptr);

    std::unique_ptr<CBaseItem> removed(db.RemoveItemByRecordID(-1, 0xB5));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(db.GetRecordList().GetCount(), 1);
}
