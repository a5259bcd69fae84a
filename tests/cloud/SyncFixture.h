// Set-ups of the sync tests: a process-wide wallet on a throw-away home, and
// desktops that share one account of the fake service, each with its own
// data folder. Only one desktop is active at a time: activating one points
// HOME, the preferences, the wallet and the session cookie at it.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "cloud/SyncCells.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "support/TempHome.h"

namespace synctest {

inline const QString kWalletPassword = QStringLiteral("correct horse 42");

inline std::shared_ptr<CDatabaseObj> Wallet()
{
    return CDatabaseObj::GetInstance();
}

inline std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Points the preferences and the process-wide wallet at the current HOME and
// opens the wallet there with the test password, or the one given.
inline void OpenWalletAtHome(const QString& password = kWalletPassword)
{
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    wallet->SetPassword(password);
    ASSERT_EQ(wallet->Load(), 0);
}

inline CUID Uid(std::uint32_t n)
{
    const std::uint8_t bytes[8] = {0x5A, 0x5A, 0, 0, static_cast<std::uint8_t>(n >> 24),
                                   static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n)};
    return CUID(bytes);
}

inline std::string Text(const Bytes& bytes)
{
    return UserBytes(bytes.Data(), bytes.Length()).GetText();
}

// A cell of the service's tables, as it sends and takes them.
inline std::string Cell(const std::string& text)
{
    return cloud::EncodeCell(text);
}

// A text as the wallet stores it (the desktops share the wallet password).
inline std::string Cipher(const std::string& text)
{
    return cloud::EncodeCell(UserBytes(text));
}

// Every file under the folder, relative to it.
inline std::set<std::string> FilesUnder(const QString& folder)
{
    std::set<std::string> names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.insert(QDir(folder).relativeFilePath(it.next()).toStdString());
    return names;
}

inline CRecord* FindRecord(std::int32_t recordId)
{
    return Wallet()->GetRecordList().FindByRecordID(recordId);
}

inline std::string Title(const CRecord& record)
{
    return Text(record.GetValue(0));
}

// The titles of the wallet's records, in list order.
inline std::vector<std::string> Titles()
{
    const auto lock = Wallet()->LockItems();
    std::vector<std::string> titles;
    const CRecordList& records = Wallet()->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        titles.push_back(Title(*static_cast<CRecord*>(records.GetAt(i))));
    return titles;
}

inline QString FilesFolder()
{
    return CAttachmentCipher::GetFilesFolder();
}

inline QString IconsFolder()
{
    return CAppPrefMgr::GetInstance()->GetIconsFolder();
}

inline bool WriteBytes(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

inline std::string ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// A record of the wallet as the user makes one: stamped, not synced.
inline CRecord* AddRecord(std::int32_t recordId, const std::string& title, std::int32_t stamp = 1000)
{
    auto* record = new CRecord();
    record->SetUID(Uid(static_cast<std::uint32_t>(recordId)));
    record->SetDUID(recordId);
    record->SetValue(0, UserBytes(title));
    record->SetTimeStamp(stamp);
    EXPECT_TRUE(Wallet()->AddRecord(record)) << title;
    return record;
}

// Everything two desktops must agree on, in a stable order: items with their
// texts decrypted, flags and stamps, and the attachment files' bytes.
inline std::string WalletState()
{
    const auto wallet = Wallet();
    const auto lock = wallet->LockItems();
    std::map<std::string, std::string> items;
    const CCategoryList& categories = wallet->GetCategoryList();
    for (int i = 0; i < categories.GetCount(); ++i) {
        const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
        items["C " + CUID::FormatHex(c->GetUID())] =
            Text(c->GetName()) + " f" + std::to_string(c->GetFlags()) + " t" + std::to_string(c->GetTimeStamp());
    }
    const CTypesList& types = wallet->GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
        std::string text = Text(t->GetName()) + " i" + std::to_string(t->GetIconID()) + " m" +
                           std::to_string(t->GetMask()) + " f" + std::to_string(t->GetFlags());
        for (int l = 0; l < 10; ++l)
            text += "|" + Text(t->GetFieldLabel(l));
        items["T " + CUID::FormatHex(t->GetUID())] = text;
    }
    const CRecordList& records = wallet->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        std::string text = CUID::FormatHex(r->GetUID()) + " c" + CUID::FormatHex(r->GetCategoryUID()) + " t" +
                           CUID::FormatHex(r->GetTypeUID()) + " f" + std::to_string(r->GetFlags()) + " custom" +
                           std::to_string(r->GetCustom());
        for (int v = 0; v < 10; ++v)
            text += "|" + Text(r->GetValue(v));
        text += "|notes " + Text(r->GetNotes()) + "|att " + Text(r->GetAttachmentName()) + " key " +
                Text(r->GetAttachmentKey());
        if (r->IsCustom()) {
            text += " icon" + std::to_string(r->GetIconID(true)) + " mask" + std::to_string(r->GetMask(true));
            for (int l = 0; l < 10; ++l)
                text += "|" + Text(r->GetOwnLabel(l));
        }
        if (r->HasAttachment())
            text += "|file " + ReadBytes(FilesFolder() + u'/' + r->GetAttachmentFileName());
        items["R " + std::to_string(r->GetDUID())] = text;
    }
    std::string out;
    for (const auto& [key, value] : items)
        out += key + " = " + value + "\n";
    return out;
}

// A test on the process-wide wallet of a throw-away home, without network.
class WalletOnlyTest : public testing::Test
{
protected:
    void SetUp() override { OpenWalletAtHome(); }
    void TearDown() override
    {
        CDatabaseObj::ReleaseInstance();
        SetDatabasePasswordSource(nullptr);
        CAppPrefMgr::SetInstance(nullptr);
    }

    vktest::TempHome home;
};

class SyncUi : public cloudtest::RecordingUi
{
public:
    void ReloadIconLists() override { ++iconReloads; }
    std::atomic<int> iconReloads{0};
};

// A desktop: its own HOME (data folder, preferences, temporary folder) and
// its own session with the service.
class Desktop
{
public:
    explicit Desktop(std::string homeFolder) : m_home(std::move(homeFolder)) { QDir().mkpath(QString::fromStdString(m_home)); }

    void Activate(vktest::ScopedEnv& env)
    {
        env.Set("HOME", m_home);
        OpenWalletAtHome(password);
        GetAppState()->SetSessionCookie(m_cookie);
    }
    void Deactivate()
    {
        m_cookie = GetAppState()->GetSessionCookie();
        CDatabaseObj::ReleaseInstance();
    }

    // The master password of this desktop's wallet.
    QString password = kWalletPassword;

private:
    std::string m_home;
    std::string m_cookie;
};

// Two desktops on one account of the fake service; desktop A is active after
// set-up and signed in.
class SyncTest : public cloudtest::CloudTest
{
protected:
    static constexpr const char* kEmail = "sync@example.org";

    void SetUp() override
    {
        CloudTest::SetUp();
        syncUi = std::make_shared<SyncUi>();
        ui = syncUi;
        CCloudManager::SetUserInterface(ui);
        AddAccount(kEmail, kWalletPassword.toStdString());
        // The service's clock moves only when a test says so.
        service.SetClock([this] { return clock.load(); });
        a = std::make_unique<Desktop>(home.Base() + "/desktop-a");
        b = std::make_unique<Desktop>(home.Base() + "/desktop-b");
        Use(*a);
    }
    void TearDown() override
    {
        if (active)
            active->Deactivate();
        SetDatabasePasswordSource(nullptr);
        CloudTest::TearDown();
    }

    // Makes the desktop the active one and signs it in when it has no session.
    void Use(Desktop& desktop)
    {
        if (active == &desktop)
            return;
        if (active)
            active->Deactivate();
        desktop.Activate(home.Env());
        active = &desktop;
        Prefs()->SetSyncMethod(1);
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromLatin1(kEmail));
        if (GetAppState()->GetSessionCookie().empty()) {
            ASSERT_EQ(Cloud().Login(kWalletPassword), 1);
        }
    }

    // A change of the master password made on the active desktop as the
    // change leaves it for its sync: the wallet under the new password,
    // every item to go up again, the upload owed.
    void ChangePasswordHere(const QString& password)
    {
        ASSERT_TRUE(Wallet()->ChangePassword(password, CDatabaseObj::EResync::MarkAllUnsynced));
        active->password = password;
        ASSERT_TRUE(CUtilities::GetInstance()->NoteOwnChangeRekeyed());
    }
    // Another desktop's change taken over here, as the update-password
    // dialog takes it: what the service holds under the password the wallet
    // has comes first, then the wallet follows, every item goes up again,
    // and the next sync downloads first.
    void TakeOverPassword(const QString& password)
    {
        if (Prefs()->GetSyncTime(true) != 0)
            Cloud().DownloadBeforeTakeOver();
        ASSERT_TRUE(Wallet()->ChangePassword(password, CDatabaseObj::EResync::MarkAllUnsynced));
        active->password = password;
    }

    // Time passes on the service.
    void Tick(long seconds = 10) { clock += seconds; }

    // What the post-login sync thread runs, with time passing before each
    // half, as between syncs of real desktops.
    void Sync()
    {
        Tick();
        Cloud().DownloadChanges();
        Tick();
        Cloud().UploadChanges();
    }

    peers::FakeSyncAccount Server() { return service.Sync().Get(kEmail); }

    std::atomic<long> clock{1700000000};
    std::shared_ptr<SyncUi> syncUi;
    std::unique_ptr<Desktop> a, b;
    Desktop* active = nullptr;
};

}  // namespace synctest
