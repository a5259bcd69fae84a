// A download killed while it merges (a child process, SIGKILL) leaves the
// wallet as it was before the download or as it is after it, never between;
// a download ended between two writes of the preferences loses nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "SyncFixture.h"
#include "cloud/CloudSettings.h"
#include "core/Blowfish.h"
#include "core/PasswordKey.h"
#include "platform/IniFileHook.h"

extern char** environ;

using namespace synctest;

namespace {

constexpr const char* kChildHome = "VK_SYNC_CHILD_HOME";
constexpr const char* kChildBase = "VK_SYNC_CHILD_BASE";
constexpr const char* kChildCa = "VK_SYNC_CHILD_CA";
constexpr const char* kChildCookie = "VK_SYNC_CHILD_COOKIE";

std::vector<std::string> RecordCells(std::uint32_t id, const std::string& title, bool deleted)
{
    std::vector<std::string> cells = {Cell(CUID::FormatHex(Uid(id))), Cell(std::to_string(id)),
                                      Cell(CUID::FormatHex(Uid(50000 + id % 40))), Cell(CUID::FormatHex(Uid(60000 + id % 40))),
                                      Cipher(title)};
    for (int i = 2; i <= 9; ++i)
        cells.push_back(Cipher(title + " value " + std::to_string(i)));
    cells.push_back(Cipher(""));
    cells.push_back(Cipher(title + " notes"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("5000"));
    cells.push_back(Cell(deleted ? "1" : "0"));
    return cells;
}

void CopyTree(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

class SyncKillTest : public SyncTest
{
protected:
    // Local records 1..150; on the service 1..100 are newer, 101..150
    // deleted and 201..500 new, with 40 new types and 40 new categories.
    void Prepare()
    {
        for (std::int32_t id = 1; id <= 150; ++id) {
            CRecord* record = AddRecord(id, "local " + std::to_string(id));
            record->SetSynced(true);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        const long now = clock.load();
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            for (std::uint32_t n = 0; n < 40; ++n) {
                std::vector<std::string> type = {Cell(CUID::FormatHex(Uid(60000 + n))), Cipher("type " + std::to_string(n)),
                                                 Cell("1"), Cell("0")};
                for (int i = 1; i <= 10; ++i)
                    type.push_back(Cipher("label"));
                type.push_back(Cell("1500"));
                type.push_back(Cell("0"));
                s.types[CUID::FormatHex(Uid(60000 + n))] = peers::FakeSyncItem{type, {}, false, now};
                s.categories[CUID::FormatHex(Uid(50000 + n))] = peers::FakeSyncItem{
                    {Cipher("category " + std::to_string(n)), Cell(CUID::FormatHex(Uid(50000 + n))), Cell("1500"),
                     Cell("0")},
                    {},
                    false,
                    now};
            }
            for (std::uint32_t id = 1; id <= 500; ++id) {
                if (id > 150 && id <= 200)
                    continue;
                const bool deleted = id > 100 && id <= 150;
                s.records[id] = peers::FakeSyncItem{RecordCells(id, "server " + std::to_string(id), deleted),
                                                    std::vector<std::string>(12), deleted, now};
            }
        });
        Tick();
    }

    // One download in a child process on the active desktop's home, killed
    // the given time after it asked for its last archive (never, when
    // negative). Answers whether the child was killed before it ended.
    bool RunChild(std::chrono::milliseconds killAfter)
    {
        std::mutex mutex;
        std::condition_variable reached;
        bool merging = false;
        service.Sync().SetScriptHook([&](const std::string& script) {
            if (script != "getCustomIcon.php")
                return;
            std::lock_guard lock(mutex);
            merging = true;
            reached.notify_all();
        });

        home.Env().Set(kChildHome, std::getenv("HOME"));
        home.Env().Set(kChildBase, GetCloudSettings().baseAddress);
        home.Env().Set(kChildCa, GetCloudSettings().caFile);
        home.Env().Set(kChildCookie, GetAppState()->GetSessionCookie());
        const std::string exe = "/proc/self/exe";
        const std::string filter = "--gtest_filter=SyncKillChild.RunsOneDownload";
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return false;

        bool killed = false;
        if (killAfter.count() >= 0) {
            std::unique_lock lock(mutex);
            if (reached.wait_for(lock, std::chrono::seconds(60), [&] { return merging; })) {
                lock.unlock();
                std::this_thread::sleep_for(killAfter);
                killed = ::kill(child, SIGKILL) == 0;
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        service.Sync().SetScriptHook(nullptr);
        if (killAfter.count() < 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's download";
        }
        return killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
};

}  // namespace

// Only run by SyncKillTest, as its child process.
TEST(SyncKillChild, RunsOneDownload)
{
    const char* home = std::getenv(kChildHome);
    if (!home)
        GTEST_SKIP() << "the child of SyncKillTest";
    CCloudSettings settings;
    settings.baseAddress = std::getenv(kChildBase);
    settings.caFile = std::getenv(kChildCa);
    SetCloudSettings(settings);
    OpenWalletAtHome();
    GetAppState()->SetSessionCookie(std::getenv(kChildCookie));
    CCloudManager::GetInstance()->DownloadChanges();
    CDatabaseObj::ReleaseInstance();
    CAppPrefMgr::SetInstance(nullptr);
}

TEST_F(SyncKillTest, AKilledDownloadLeavesTheWalletBeforeOrAfterNeverBetween)
{
    Prepare();
    const std::string before = WalletState();
    const QString desktop = QString::fromStdString(std::getenv("HOME"));
    const QString saved = QString::fromStdString(home.Base()) + "/saved-desktop";
    a->Deactivate();
    CopyTree(desktop, saved);

    // The state a whole download leaves.
    ASSERT_FALSE(RunChild(std::chrono::milliseconds(-1)));
    OpenWalletAtHome();
    const std::string after = WalletState();
    ASSERT_NE(after, before);
    a->Deactivate();

    int between = 0, killed = 0;
    for (int delay : {0, 10, 20, 40, 60, 90, 130, 180, 250, 350, 500, 700}) {
        CopyTree(saved, desktop);
        killed += RunChild(std::chrono::milliseconds(delay)) ? 1 : 0;
        OpenWalletAtHome();
        const std::string state = WalletState();
        if (state != before && state != after) {
            ++between;
            ADD_FAILURE() << "killed " << delay << " ms into the merge, the wallet was neither as before nor as after";
        }
        a->Deactivate();
    }
    EXPECT_GT(killed, 0) << "no download was killed half-way";
    EXPECT_EQ(between, 0);

    // A killed download's staging folder goes at the next start.
    CopyTree(saved, desktop);
    RunChild(std::chrono::milliseconds(0));
    OpenWalletAtHome();
    const QDir temp(CAppPrefMgr::GetInstance()->GetTempFolder());
    EXPECT_FALSE(temp.entryList({QStringLiteral("download-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
    CCloudManager::RemoveStaleTransferFolders();
    EXPECT_TRUE(temp.entryList({QStringLiteral("download-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// Items met under another master password, passed by: the download writes
// the sync time and the note of where they were met. Whichever write a
// process ends after, the items come once the wallet takes their key.
TEST_F(SyncKillTest, ItemsPassedByComeWhereverTheDownloadsWritesStopped)
{
    const QString later = QStringLiteral("a later password");
    Sync();
    Tick();
    const CBlowfish laterKey(PasswordKeyBytes(later));
    std::vector<std::string> cells = RecordCells(401, "", false);
    for (std::size_t cell = 4; cell <= 14; ++cell) {
        const auto bytes = laterKey.EncryptString("value " + std::to_string(cell));
        cells[cell] = Cell(std::string(bytes.begin(), bytes.end()));
    }
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[401] = peers::FakeSyncItem{cells, std::vector<std::string>(12), false, service.Now()};
    });

    // Every state of the preferences the download leaves after one of its
    // writes.
    const std::string prefsPath = Prefs()->GetPath().toStdString();
    std::vector<std::string> states;
    platform::SetIniAfterWriteHook([&](const std::string& path) {
        if (path == prefsPath)
            states.push_back(ReadBytes(QString::fromStdString(path)));
    });
    Tick();
    Cloud().DownloadChanges();
    platform::SetIniAfterWriteHook(nullptr);
    ASSERT_EQ(FindRecord(401), nullptr);
    ASSERT_GE(states.size(), 2u) << "the sync time and the note";

    const QString desktop = QString::fromStdString(std::getenv("HOME"));
    const QString saved = QString::fromStdString(home.Base()) + "/saved-desktop";
    a->Deactivate();
    CopyTree(desktop, saved);
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE("ended after write " + std::to_string(i + 1) + " of " + std::to_string(states.size()));
        CopyTree(saved, desktop);
        ASSERT_TRUE(WriteBytes(QString::fromStdString(prefsPath), states[i]));
        OpenWalletAtHome();
        ASSERT_TRUE(Wallet()->ChangePassword(later, CDatabaseObj::EResync::MarkAllUnsynced));
        Sync();
        {
            const auto lock = Wallet()->LockItems();
            ASSERT_NE(FindRecord(401), nullptr);
            EXPECT_EQ(Title(*FindRecord(401)), "value 4");
        }
        a->Deactivate();
    }
    OpenWalletAtHome();
}

// A file owed since an earlier download comes with a later one, whose diff is
// asked from a time after the service stored the file. Whichever write of
// that download the process ends after (each preference write, and the rows
// written before the file is in place), the next start's sync still brings
// the file: the list written before the rows keeps the time it is owed since
// and the record as it was, and a record holding the key of a file it lacks
// still owes it.
TEST_F(SyncKillTest, AnOwedFileComesWhereverTheDownloadThatBringsItStopped)
{
    constexpr std::int32_t id = 0x61;
    const QString source = QString::fromStdString(home.Base()) + "/passport.pdf";
    ASSERT_TRUE(WriteBytes(source, std::string("file\0bytes", 10)));
    CRecord* record = AddRecord(id, "Passport", 1700);
    ASSERT_TRUE(record->AttachFile(source));
    ASSERT_TRUE(Wallet()->UpdateRecord(record));
    const std::string file = ReadBytes(FilesFolder() + u'/' + record->GetAttachmentFileName());
    const QString fileName = record->GetAttachmentFileName();
    Sync();
    const auto fileHere = [&] {
        const auto lock = Wallet()->LockItems();
        return FindRecord(id) ? ReadBytes(FilesFolder() + u'/' + fileName) : std::string("<no record>");
    };

    // B gets the record but not its file, twice: its sync time moves past
    // the time the service stored the file.
    Use(*b);
    for (int i = 0; i < 2; ++i) {
        service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
        Tick(100);
        Sync();
    }
    ASSERT_NE(FindRecord(id), nullptr);
    ASSERT_NE(fileHere(), file);

    // The download that brings it, with B's home copied before it and after
    // each of its preference writes.
    const QString desktop = QString::fromStdString(std::getenv("HOME"));
    const QString kills = QString::fromStdString(home.Base()) + "/kills/";
    const std::string prefsPath = Prefs()->GetPath().toStdString();
    const QString prefsInHome = QDir(desktop).relativeFilePath(QString::fromStdString(prefsPath));
    b->Deactivate();
    CopyTree(desktop, kills + "before");
    OpenWalletAtHome();
    int writes = 0;
    platform::SetIniAfterWriteHook([&](const std::string& path) {
        if (path == prefsPath)
            CopyTree(desktop, kills + QString::number(++writes));
    });
    Tick();
    Cloud().DownloadChanges();
    platform::SetIniAfterWriteHook(nullptr);
    ASSERT_EQ(fileHere(), file);
    ASSERT_GT(writes, 0);
    b->Deactivate();
    CopyTree(desktop, kills + "after");

    for (int i = 0; i <= writes; ++i) {
        // 0: the rows went in, the file not yet, and the preferences as the
        // download found them (what it writes before the rows keeps them).
        SCOPED_TRACE(i == 0 ? std::string("ended after the rows")
                            : "ended after write " + std::to_string(i) + " of " + std::to_string(writes));
        CopyTree(kills + (i == 0 ? QStringLiteral("after") : QString::number(i)), desktop);
        if (i == 0) {
            ASSERT_TRUE(QFile::remove(desktop + u'/' + prefsInHome));
            ASSERT_TRUE(QFile::copy(kills + "before/" + prefsInHome, desktop + u'/' + prefsInHome));
        }
        OpenWalletAtHome();
        if (i == 0) {
            ASSERT_TRUE(QFile::remove(FilesFolder() + u'/' + fileName));
        }
        Sync();
        Sync();
        EXPECT_EQ(fileHere(), file);
        b->Deactivate();
    }
    OpenWalletAtHome();
}
