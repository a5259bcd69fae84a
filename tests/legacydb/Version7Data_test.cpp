/*
 * Runs ReadVersion7Data against wallets laid out in a temporary home folder: none at all, one
 * reached through the preferences, and ones that must be refused. The fixture redirects the
 * environment first, then a test writes preferences and wallet files and creates its database
 * object. List pointers start as null, so their value afterwards shows whether the lists were
 * handed out.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"
#include "legacydb/LegacyFixture.h"

using namespace VKDB7;

namespace {

const std::string kPassword = "old wallet pw";

// A home of its own: the Documents folder is $HOME/Documents.
class LegacyVersion7Data : public fixture::TempFolderTest
{
protected:
    void SetUp() override
    {
        fixture::TempFolderTest::SetUp();
        // Both variables must be set before a database is read, so that the search stays inside
        // the temporary folder.
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder + "/config").c_str(), 1);
        m_old = m_folder + "/Documents/Merrowfell/Vellkeep";
        std::filesystem::create_directories(m_old + "/Preferences");
    }
    void TearDown() override
    {
        // The key is set through a free function, not on a database object, so it is reset here to
        // keep it from reaching the next test.
        SetLegacyCipherKey(nullptr);
        fixture::TempFolderTest::TearDown();
    }

    void WritePreferences(const std::string& text)
    {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        fixture::WriteFile(m_old + "/Preferences/Preferences.ini", bytes);
    }

    void WriteWallet(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        fixture::WriteFile(folder + "/" + kDatabaseFileName,
                           fixture::BuildWalletFile(fixture::SampleWallet(9, kPassword)));
    }

    // The value of field 1 of the first record, or "" when there is none.
    static std::string FirstValue(CRecordList* records)
    {
        // A null item stays null through dynamic_cast, as does an item that is not a record, so
        // both end as the empty text.
        auto* record = records ? dynamic_cast<CRecord*>(records->GetAt(0)) : nullptr;
        return record ? record->GetCustom(1) : std::string();
    }

    std::string m_old;
};

}  // namespace

TEST_F(LegacyVersion7Data, NothingToFindIsAnEmptySuccess)
{
    CDatabaseObj7 db;
    CRecordList* records = nullptr;
    CTypesList* types = nullptr;
    CCategoryList* categories = nullptr;
    ASSERT_TRUE(db.ReadVersion7Data(kPassword.c_str(), records, types, categories));
    // The pointers lead into db itself and are valid only as long as it lives.
    EXPECT_EQ(records, &db.GetRecordList());
    EXPECT_EQ(types, &db.GetTypesList());
    EXPECT_EQ(categories, &db.GetCategoryList());
    EXPECT_EQ(records->GetCount() + types->GetCount() + categories->GetCount(), 0);
}

TEST_F(LegacyVersion7Data, FindsTheCurrentUsersWalletOrTheirOwnFolder)
{
    struct Case { std::string directory; std::string walletFolder; };
    // An empty directory means the user's folder under m_old, and an absolute path is used as
    // given. The last case starts with a slash, yet its backslash is enough to have it ignored.
    const Case cases[] = {
        {"", m_old + "/anne"},
        {m_folder + "/elsewhere", m_folder + "/elsewhere"},
        {"C:\\Users\\anne\\Vellkeep", m_old + "/anne"},  // written by the Windows version: ignored
        {"/srv\\share", m_old + "/anne"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        // Wallets of the round before are removed, so one can be found only where this round puts
        // it.
        std::filesystem::remove_all(m_old + "/anne");
        std::filesystem::remove_all(m_folder + "/elsewhere");
        WritePreferences("[Preferences iPhone]\r\nCurrent User=anne\r\n[User-iPhone-anne-anne]\r\nUser Directory=" +
                         c.directory + "\r\n");
        WriteWallet(c.walletFolder);
        CDatabaseObj7 db;
        CRecordList* records = nullptr;
        CTypesList* types = nullptr;
        CCategoryList* categories = nullptr;
        ASSERT_TRUE(db.ReadVersion7Data(kPassword.c_str(), records, types, categories));
        // A true result is not enough, because finding no wallet also succeeds; the value proves
        // that the file was read.
        EXPECT_EQ(FirstValue(records), "00112233");
        EXPECT_EQ(types->GetCount(), 2);
        EXPECT_EQ(db.GetPathName(), c.walletFolder + "/" + kDatabaseFileName);
    }
}

TEST_F(LegacyVersion7Data, WrongPasswordOrUnsafeUserNameAnswersFalse)
{
    WriteWallet(m_old + "/anne");
    WriteWallet(m_folder + "/escaped");
    struct Case { std::string user; std::string password; };
    // The first two cases pair a usable name with a wrong or empty password. The others give the
    // right password, so the refusal must come from the name.
    const Case cases[] = {
        {"anne", "not the password"},
        {"anne", ""},
        {"../../escaped", kPassword},
        {"anne/..", kPassword},
        {"a\\b", kPassword},
        {"..", kPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        WritePreferences("[Preferences iPhone]\nCurrent User=" + c.user + "\n");
        CDatabaseObj7 db;
        CRecordList* records = nullptr;
        CTypesList* types = nullptr;
        CCategoryList* categories = nullptr;
        EXPECT_FALSE(db.ReadVersion7Data(c.password.c_str(), records, types, categories));
        // Failure leaves the pointers null, which tells it apart from the success with empty
        // lists.
        EXPECT_EQ(records, nullptr);
        EXPECT_EQ(types, nullptr);
        EXPECT_EQ(categories, nullptr);
    }
    // Nothing was rewritten or copied.
    EXPECT_EQ(fixture::ListFolder(m_old + "/anne"), std::vector<std::string>{kDatabaseFileName});
}
