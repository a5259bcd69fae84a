// A put-back of the data folder killed at any moment (a child process,
// SIGKILL), and the next start, itself killed now and then: afterwards the
// wallet opens with its password, passes SQLite's integrity check and holds
// exactly what it held before the put-back or what the put-back brings, and
// every attachment and icon is whole and of that same state. Over each road
// that puts the copy from before a handheld's merge back: the handheld
// answering the merged database's offer with "SyncHasToStop", the
// connection lost at that offer, and "Undo last sync"; iPhone and Android.
#include "HandheldFixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

#include "core/DataFolderPutBack.h"
#include "platform/FileTree.h"
#include "support/WalletFiles.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;
using std::chrono::microseconds;

namespace {

enum class ERoad { StopWord, ConnectionLost, Undo };

struct SPutBackRoad
{
    const char* name;
    Kind kind;
    ERoad road;
};

void PrintTo(const SPutBackRoad& road, std::ostream* out) { *out << road.name; }

// The wallet's rows, and every file of "Files" and "Icons" by its path.
struct SDataState
{
    std::string wallet;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> icons;
    bool operator==(const SDataState&) const = default;
};

std::map<std::string, std::string> PutBackFilesBelow(const QString& folder)
{
    std::map<std::string, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path).toStdString()] = ReadAll(path);
    }
    return files;
}

std::string PutBackIntegrity(const QString& path)
{
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    if (db.PrepareV2("PRAGMA integrity_check;", -1, &stmt, nullptr) != SQLITE_OK) {
        db.Finalize(stmt);
        return std::string("cannot prepare: ") + (db.ErrMsg() ? db.ErrMsg() : "");
    }
    std::string result;
    while (db.Step(stmt) == SQLITE_ROW) {
        const unsigned char* text = db.ColumnText(stmt, 0);
        result += text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    db.Finalize(stmt);
    return result;
}

void CopyDataTree(const QString& from, const QString& to)
{
    platform::RemoveTree(QFile::encodeName(to).toStdString());
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

// Runs work in a child process, killed `after` it wrote a byte to the
// pipe it is given (never, when negative). Answers whether it was killed
// before it ended, and how long it ran on after the byte.
struct SChildRun
{
    bool reached = false;
    bool killed = false;
    microseconds span{0};
};

SChildRun RunPutBackChild(const std::function<void(int signal)>& work, microseconds after)
{
    SChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return run;
    }
    pollfd fd{fds[0], POLLIN, 0};
    char byte = 0;
    run.reached = ::poll(&fd, 1, 120000) == 1 && ::read(fds[0], &byte, 1) == 1;
    const auto reached = std::chrono::steady_clock::now();
    if (run.reached && after.count() >= 0) {
        std::this_thread::sleep_for(after);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    run.span = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - reached);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return run;
}

void SignalParent(int fd)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

class PutBackKill : public HandheldSyncTest, public testing::WithParamInterface<SPutBackRoad>
{
protected:
    static constexpr int kRecords = 240;
    static constexpr int kAttachments = 40;
    static constexpr int kIcons = 12;

    // A desktop wallet of a few hundred records with long notes, attachment
    // files and the user's icons; a handheld that changes a few dozen
    // records (and, an iPhone, their attachments) and brings new ones.
    void Prepare()
    {
        SetMode(2);
        const auto wallet = Wallet();
        {
            const auto lock = wallet->LockItems();
            for (int id = 1; id <= kRecords; ++id) {
                auto* record = new CRecord();
                record->SetUID(UidOf(id));
                record->SetDUID(id);
                record->SetValue(0, UserBytes("desktop " + std::to_string(id)));
                record->SetNotes(UserBytes(std::string(3000, char('a' + id % 26))));
                record->SetTimeStamp(1000);
                if (id <= kAttachments) {
                    record->SetAttachmentName(UserBytes("file " + std::to_string(id) + ".txt"));
                    record->SetAttachmentKey(UserBytes("key"));
                    ASSERT_TRUE(WriteAll(FilesFolder() + u'/' + record->GetAttachmentFileName(),
                                         std::string(16 * 1024, char('A' + id % 26))));
                }
                wallet->GetRecordList().AddItem(record);
            }
        }
        ASSERT_TRUE(wallet->Save());
        for (int i = 0; i < kIcons; ++i)
            ASSERT_TRUE(WriteAll(IconsFolder() + QStringLiteral("/%1.png").arg(1001 + i), std::string(4096, char('i' + i))));

        auto hh = Handheld();
        for (int id = 1; id <= 30; ++id) {
            auto record = HandheldRecord(id, "changed on the handheld " + std::to_string(id), 2000,
                                         GetParam().kind == Kind::iPhone && id <= 20);
            record.uid = HexId(id);
            hh.records.push_back(record);
            if (GetParam().kind == Kind::iPhone && id <= 20)
                script.attachments.push_back({QStringLiteral("%1.zfa").arg(id, 0, 16).toStdString(),
                                              std::string(12 * 1024, char('0' + id % 10))});
        }
        for (int id = 1001; id <= 1040; ++id)
            hh.records.push_back(HandheldRecord(id, "handheld only " + std::to_string(id), 1500,
                                                GetParam().kind == Kind::iPhone && id <= 1010));
        for (int id = 1001; id <= 1010 && GetParam().kind == Kind::iPhone; ++id)
            script.attachments.push_back({QStringLiteral("%1.zfa").arg(id, 0, 16).toStdString(),
                                          std::string(8 * 1024, char('k'))});
        WriteHandheld(hh);
        handheldBytes = ReadAll(QString::fromStdString(m_handheldPath));
        // The undone sync brings icons: one in place of the user's, one new.
        if (GetParam().road == ERoad::Undo && GetParam().kind == Kind::iPhone)
            script.icons = {{"1003.png", std::string(5000, 'N')}, {"1050.png", std::string(3000, 'M')}};

        data = CAppPrefMgr::GetInstance()->GetDataFolder();
        saved = QString::fromStdString(home.Base()) + QStringLiteral("/saved");
        CopyDataTree(data, saved);
    }

    void Reset()
    {
        CopyDataTree(saved, data);
        ASSERT_TRUE(WriteAll(QString::fromStdString(m_handheldPath), handheldBytes));
    }

    SDataState State() const
    {
        return {vktest::DumpWallet(WalletPath()), PutBackFilesBelow(FilesFolder()), PutBackFilesBelow(IconsFolder())};
    }

    // One run of the road, in the child; the byte goes out as the handheld
    // stops the sync or the undo begins. completeOnly: the sync runs its
    // course and nothing is put back (the state an undo starts from).
    void Road(int signal, bool completeOnly)
    {
        const SPutBackRoad road = GetParam();
        TestController controller(road.kind);
        controller.SetKeepRestorePoint(true);
        vkpeer::HandheldScript s = script;
        if (!completeOnly && road.road != ERoad::Undo) {
            s.onWord = [signal](const std::string& word) {
                if (word == "FileSend")
                    SignalParent(signal);
            };
            if (road.road == ERoad::StopWord)
                s.stopOnDatabaseOffer = true;
            else
                s.closeAfter = "FileSend";
        }
        Run(controller, s, false, PeerKind(road.kind));
        if (completeOnly || road.road == ERoad::Undo) {
            SignalParent(signal);
            if (!completeOnly && !CHandheldSyncController::RestoreLastSync())
                ::_exit(3);
        }
    }

    // The next start's part: a put-back left unfinished is settled.
    static void Start(int signal)
    {
        SignalParent(signal);
        FinishUnfinishedPutBack(CAppPrefMgr::GetInstance()->GetDataFolder());
    }

    bool StagingLeft() const { return QFileInfo::exists(data + u'/' + QLatin1String(kPutBackFolderName)); }

    vkpeer::HandheldScript script;
    std::string handheldBytes;
    QString data;
    QString saved;
};

TEST_P(PutBackKill, AKillAtAnyMomentLeavesTheStateBeforeOrAfterWhole)
{
    Prepare();
    if (HasFatalFailure())
        return;
    const SDataState initial = State();

    // The two states a put-back may leave: the merged one it starts from
    // (a sync run to its end, whose merge is the one a stopped sync wrote),
    // and the one a whole put-back leaves.
    ASSERT_TRUE(RunPutBackChild([&](int signal) { Road(signal, true); }, microseconds(-1)).reached);
    const SDataState before = State();
    ASSERT_NE(before.wallet, initial.wallet) << "the sync merged nothing";
    Reset();
    const SChildRun whole = RunPutBackChild([&](int signal) { Road(signal, false); }, microseconds(-1));
    ASSERT_TRUE(whole.reached);
    ASSERT_FALSE(whole.killed);
    const SDataState after = State();
    ASSERT_NE(after, before);
    if (GetParam().road != ERoad::Undo) {
        EXPECT_EQ(after, initial) << "a stopped sync puts back the data folder as it was before it";
    }
    EXPECT_FALSE(StagingLeft());

    // Kills spread evenly over the put-back and a little past it, each
    // somewhere within its own slice; every third start killed too.
    constexpr int kKills = 12;
    std::mt19937 random(20261217u + static_cast<unsigned>(GetParam().kind) * 7u +
                        static_cast<unsigned>(GetParam().road));
    const long long slice = whole.span.count() * 5 / 4 / kKills + 1;
    std::uniform_int_distribution<long long> within(0, slice - 1);
    int inside = 0, startsKilled = 0, startsKilledInside = 0, leftBefore = 0, leftAfter = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        Reset();
        const SChildRun run =
            RunPutBackChild([&](int signal) { Road(signal, false); }, microseconds(kill * slice + within(random)));
        ASSERT_TRUE(run.reached);
        const SDataState killedAt = State();
        if (run.killed && (StagingLeft() || (killedAt != before && killedAt != after)))
            ++inside;
        if (kill % 3 == 2) {
            const bool unfinished = StagingLeft();
            std::uniform_int_distribution<long long> early(0, 3000);
            if (RunPutBackChild(Start, microseconds(early(random))).killed) {
                ++startsKilled;
                startsKilledInside += unfinished && StagingLeft() ? 1 : 0;
            }
        }
        ASSERT_FALSE(RunPutBackChild(Start, microseconds(-1)).killed);

        // Nothing of the put-back is left; the wallet opens with its password
        // and is whole; wallet, attachments and icons are of one state.
        EXPECT_FALSE(StagingLeft());
        EXPECT_EQ(PutBackIntegrity(WalletPath()), "ok");
        {
            CDatabaseObj wallet(WalletPath());
            EXPECT_EQ(wallet.Load(), 0);
            EXPECT_TRUE(wallet.CheckPassword(kWalletPassword));
        }
        const SDataState state = State();
        const bool isBefore = state == before, isAfter = state == after;
        EXPECT_TRUE(isBefore || isAfter) << "the wallet " << (state.wallet == before.wallet ? "as before"
                                                              : state.wallet == after.wallet ? "as after"
                                                                                             : "of neither state")
                                         << ", the attachments "
                                         << (state.files == before.files ? "as before"
                                             : state.files == after.files ? "as after"
                                                                          : "of neither state")
                                         << ", the icons "
                                         << (state.icons == before.icons ? "as before"
                                             : state.icons == after.icons ? "as after"
                                                                          : "of neither state");
        leftBefore += isBefore ? 1 : 0;
        leftAfter += isAfter ? 1 : 0;
    }
    std::printf("%s: one put-back and what follows it %lld us; %d kills, %d inside the put-back, %d starts "
                "killed (%d with the put-back still unfinished); %d left the state before it, %d the state after\n",
                GetParam().name, static_cast<long long>(whole.span.count()), kKills, inside, startsKilled,
                startsKilledInside, leftBefore, leftAfter);
    EXPECT_GT(inside, 0) << "no kill landed inside the put-back";
}

const SPutBackRoad kRoads[] = {
    {"iPhoneStopWord", Kind::iPhone, ERoad::StopWord},
    {"iPhoneConnectionLost", Kind::iPhone, ERoad::ConnectionLost},
    {"iPhoneUndo", Kind::iPhone, ERoad::Undo},
    {"AndroidStopWord", Kind::Android, ERoad::StopWord},
    {"AndroidConnectionLost", Kind::Android, ERoad::ConnectionLost},
    {"AndroidUndo", Kind::Android, ERoad::Undo},
};

INSTANTIATE_TEST_SUITE_P(Roads, PutBackKill, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<SPutBackRoad>& info) { return info.param.name; });

}  // namespace
