// "Desktop Overwrites Device" and its way back: the summary counts what the
// desktop's records did to the handheld's, the handheld's own file is kept as
// it came, and the summary's Restore has it put back at that handheld's next
// conversation, exactly as it was, only while the handheld still holds what
// the overwrite gave it. A later sync that changed nothing on the handheld
// keeps the way back; one that changed it, or the handheld's own edits, end
// it with a word. A process killed at any step of the way back's files
// leaves the old way back or the new one, and the handheld ends with its
// own records either way.
#include "HandheldFixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include <atomic>
#include <functional>
#include <string>

#include "devicesync/HandheldWayBack.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

struct SHeard
{
    RunResult run;
    // The put-back words of the conversation: outcome by overwrite's merge.
    std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>> putBack;
};

class HandheldPutBack : public HandheldSyncTest, public testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        HandheldSyncTest::SetUp();
        CHandheldSyncController::DropRestorePoint();
        vk::CHandheldWayBack::ForgetEndedForTests();
    }
    void TearDown() override
    {
        vk::CHandheldWayBack::SetStepHookForTests(nullptr);
        vk::CHandheldWayBack::ForgetEndedForTests();
        CHandheldSyncController::DropRestorePoint();
        HandheldSyncTest::TearDown();
    }

    // Twelve desktop records; the handheld holds 101 changed since, with an
    // attachment, and a record of its own.
    void MakeSides(double created = 1.5e9)
    {
        for (std::int32_t id = 101; id <= 112; ++id)
            AddDesktopRecord(id, "desktop " + std::to_string(id), 1000, false, id == 101 ? "desktop file" : "");
        auto hh = Handheld();
        hh.info->creationTime = created;
        auto changed = HandheldRecord(101, "changed on the handheld", 2000, GetParam() == Kind::iPhone);
        changed.uid = HexId(101);
        hh.records.push_back(changed);
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000));
        WriteHandheld(hh);
    }

    SHeard Sync(int mode, const vkpeer::HandheldScript& script = {}, const std::string& path = {})
    {
        SetMode(mode);
        TestController controller(GetParam());
        controller.SetKeepRestorePoint(true);
        RecordingTarget words;
        controller.SetNotifyWindow(&words);
        SHeard heard;
        heard.run = Run(controller, script, true, PeerKind(GetParam()), path);
        controller.RemoveNotifyWindow(&words);
        for (const auto& [message, w, l] : words.Messages())
            if (message == vk::msg::WM_HANDHELD_PUT_BACK)
                heard.putBack.emplace_back(static_cast<vk::EHandheldPutBack>(w), vk::msg::SyncOriginOf(l).merge);
        return heard;
    }

    std::string HandheldBytes(const std::string& path = {}) const
    {
        return ReadAll(QString::fromStdString(path.empty() ? m_handheldPath : path));
    }

    static std::uint32_t MergeOf(const SHeard& heard) { return vk::msg::SyncOriginOf(heard.run.flags).merge; }

    // The handheld's wallet is edited on the handheld: a record added.
    void EditOnTheHandheld()
    {
        auto hh = ReadHandheld();
        hh.records.push_back(HandheldRecord(301, "made on the handheld later", 3000));
        WriteHandheld(hh);
    }
};

// The overwrite's summary has the handheld's counts; its Restore is asked
// for, and the handheld's next conversation (whatever the next direction)
// gets its own file back, byte for byte, and nothing else: no attachment,
// no icon, this computer's wallet untouched. The way back is then gone.
TEST_P(HandheldPutBack, TheOverwriteCountsWhatItReplacedAndTheNextSyncPutsTheHandheldsFileBack)
{
    MakeSides();
    ASSERT_TRUE(WriteAll(IconsFolder() + QStringLiteral("/1001.png"), "desktop icon"));
    const std::string original = HandheldBytes();
    const SHeard overwrite = Sync(0);
    ASSERT_TRUE(overwrite.run.completed);
    EXPECT_NE(overwrite.run.flags & vk::msg::kSyncHandheldReplaced, 0);
    // 102 to 112 added, 201 removed, 101 changed (the desktop's is older).
    EXPECT_EQ(overwrite.run.counts, (vk::msg::SSyncCounts{11, 1, 1}));
    EXPECT_EQ(HandheldTitles(ReadHandheld()).size(), 12u);
    EXPECT_TRUE(HandheldBytes() != original);
    const auto desktop = DesktopTitles();

    // Kept in the data root, as it came, readable by the user alone.
    const auto kept = vk::CHandheldWayBack::Entries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(vk::CHandheldWayBack::Folder().startsWith(CAppPrefMgr::GetInstance()->GetRootFolder() + u'/'));
    const QString keptFile = vk::CHandheldWayBack::KeptFile(kept.front());
    EXPECT_TRUE(ReadAll(keptFile) == original);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keptFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(vk::CHandheldWayBack::Folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), vk::EHandheldAsk::Asked);
    const SHeard back = Sync(2);
    EXPECT_FALSE(back.run.finished) << "a put-back is no sync";
    EXPECT_TRUE(back.run.transcript.failureCodes.empty());
    EXPECT_TRUE(back.run.transcript.unexpected.empty());
    EXPECT_TRUE(back.run.transcript.databaseReceived);
    EXPECT_TRUE(back.run.transcript.files.empty());
    EXPECT_TRUE(back.run.transcript.icons.empty());
    EXPECT_EQ(back.putBack, (std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>>{
                                {vk::EHandheldPutBack::PutBack, MergeOf(overwrite)}}));
    EXPECT_TRUE(HandheldBytes() == original);
    EXPECT_EQ(DesktopTitles(), desktop);
    EXPECT_TRUE(vk::CHandheldWayBack::Entries().empty());
    EXPECT_EQ(QDir(vk::CHandheldWayBack::Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"index"});
    EXPECT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), vk::EHandheldAsk::NotKept);

    // The conversation after it is a sync again.
    const SHeard next = Sync(2);
    EXPECT_TRUE(next.run.completed);
    EXPECT_TRUE(next.putBack.empty());
}

// What a later conversation did to the handheld decides the way back: one
// that left the handheld's file as the overwrite gave it keeps it, one that
// wrote it or the handheld's own edits end it, and the Restore says why.
// A logout or a reboot between the Restore and the handheld's next
// conversation empties the runtime folder: the asked put-back still comes.
TEST_P(HandheldPutBack, AnAskedPutBackOutlivesTheRuntimeFolder)
{
    const std::string runtime = home.Base() + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    home.Env().Set("XDG_RUNTIME_DIR", runtime);
    MakeSides();
    const std::string original = HandheldBytes();
    const SHeard overwrite = Sync(0);
    ASSERT_TRUE(overwrite.run.completed);
    EXPECT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), vk::EHandheldAsk::Asked);
    const QString temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    ASSERT_TRUE(temp.startsWith(QString::fromStdString(runtime) + u'/'));
    ASSERT_TRUE(QDir(QString::fromStdString(runtime)).removeRecursively());
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);

    const SHeard back = Sync(2);
    EXPECT_EQ(back.putBack, (std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>>{
                                {vk::EHandheldPutBack::PutBack, MergeOf(overwrite)}}));
    EXPECT_TRUE(HandheldBytes() == original);
    EXPECT_TRUE(vk::CHandheldWayBack::Entries().empty());
}

TEST_P(HandheldPutBack, ALaterSyncKeepsTheWayBackOnlyWhenItLeftTheHandheldAsTheOverwriteDid)
{
    enum class ELater { StoppedAtTheMergedFile, DeviceOverwritesDesktop, TwoWayCompleted, EditedOnTheHandheld };
    struct Case
    {
        const char* name;
        ELater later;
        vk::EHandheldAsk restore;
    };
    const Case cases[] = {
        {"a two-way sync stopped at the merged file", ELater::StoppedAtTheMergedFile, vk::EHandheldAsk::Asked},
        {"Device Overwrites Desktop", ELater::DeviceOverwritesDesktop, vk::EHandheldAsk::Asked},
        {"a two-way sync that completed", ELater::TwoWayCompleted, vk::EHandheldAsk::NewerSync},
        {"an edit on the handheld, then a two-way sync", ELater::EditedOnTheHandheld, vk::EHandheldAsk::ChangedAfter},
    };
    MakeSides();
    const std::string first = HandheldBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(QString::fromStdString(m_handheldPath), first));
        const std::string original = HandheldBytes();
        const SHeard overwrite = Sync(0);
        ASSERT_TRUE(overwrite.run.completed);
        const std::string overwritten = HandheldBytes();

        vkpeer::HandheldScript script;
        int mode = 2;
        switch (c.later) {
        case ELater::StoppedAtTheMergedFile: script.stopOnDatabaseOffer = true; break;
        case ELater::DeviceOverwritesDesktop: mode = 1; break;
        case ELater::EditedOnTheHandheld: EditOnTheHandheld(); break;
        default: break;
        }
        const SHeard later = Sync(mode, script);
        EXPECT_TRUE(later.putBack.empty());
        if (c.restore == vk::EHandheldAsk::Asked) {
            EXPECT_TRUE(HandheldBytes() == overwritten);
        }
        EXPECT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), c.restore);
        if (c.restore != vk::EHandheldAsk::Asked)
            continue;
        const SHeard back = Sync(2);
        EXPECT_FALSE(back.putBack.empty());
        EXPECT_TRUE(HandheldBytes() == original);
    }
}

// Asked for, the put-back meets a handheld edited since: nothing is put
// back, the user hears why, and the sync runs as chosen. A put-back the
// handheld stops is tried again at its next conversation.
TEST_P(HandheldPutBack, AnAskedPutBackWaitsForTheHandheldAndNeverOverwritesItsLaterEdits)
{
    MakeSides();
    const std::string original = HandheldBytes();
    const SHeard overwrite = Sync(0);
    ASSERT_TRUE(overwrite.run.completed);
    ASSERT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), vk::EHandheldAsk::Asked);

    vkpeer::HandheldScript stop;
    stop.stopOnDatabaseOffer = true;
    const SHeard stopped = Sync(2, stop);
    EXPECT_EQ(stopped.putBack, (std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>>{
                                   {vk::EHandheldPutBack::NotYet, MergeOf(overwrite)}}));
    EXPECT_TRUE(HandheldBytes() != original);
    ASSERT_EQ(vk::CHandheldWayBack::Entries().size(), 1u);

    EditOnTheHandheld();
    const auto edited = HandheldTitles(ReadHandheld());
    const SHeard later = Sync(2);
    EXPECT_EQ(later.putBack, (std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>>{
                                 {vk::EHandheldPutBack::ChangedAfter, MergeOf(overwrite)}}));
    EXPECT_TRUE(later.run.completed);
    EXPECT_EQ(HandheldTitles(ReadHandheld()).count(301), 1u);
    EXPECT_TRUE(vk::CHandheldWayBack::Entries().empty());
    EXPECT_EQ(vk::CHandheldWayBack::Ask(MergeOf(overwrite)), vk::EHandheldAsk::ChangedAfter);
}

// Each handheld's way back is its own; the oldest go when more are kept
// than the bound, and their Restore says so.
TEST_P(HandheldPutBack, WayBacksOfManyHandheldsAreBounded)
{
    MakeSides();
    std::vector<std::uint32_t> merges;
    const int handhelds = vk::CHandheldWayBack::kMaxKept + 2;
    for (int i = 0; i < handhelds; ++i) {
        const std::string path = home.Base() + "/handheld" + std::to_string(i) + ".db";
        auto hh = Handheld();
        hh.info->creationTime = 1.6e9 + i;
        hh.records.push_back(HandheldRecord(500 + i, "handheld " + std::to_string(i), 1000));
        WriteHandheld(hh, path);
        const SHeard overwrite = Sync(0, {}, path);
        ASSERT_TRUE(overwrite.run.completed);
        merges.push_back(MergeOf(overwrite));
    }
    EXPECT_EQ(vk::CHandheldWayBack::Entries().size(), static_cast<std::size_t>(vk::CHandheldWayBack::kMaxKept));
    EXPECT_EQ(QDir(vk::CHandheldWayBack::Folder()).entryList(QDir::Files | QDir::Hidden).size(),
              vk::CHandheldWayBack::kMaxKept + 1);
    EXPECT_EQ(vk::CHandheldWayBack::Ask(merges.front()), vk::EHandheldAsk::NotKept);
    EXPECT_EQ(vk::CHandheldWayBack::Ask(merges.back()), vk::EHandheldAsk::Asked);
}

// Kills the process at the step'th step of the way back's files (counted
// from 1); answers whether the work ended before it.
bool RunKilledAt(int step, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        auto steps = std::make_shared<std::atomic<int>>(0);
        vk::CHandheldWayBack::SetStepHookForTests([steps, step](const char*) {
            if (++*steps == step)
                ::raise(SIGKILL);
        });
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Killed at every step of an overwrite that replaces an earlier one of the
// same handheld, and at every step of the put-back: the index names only
// whole files of the right bytes, the old way back or the new one (both,
// between the two, decided by the handheld's file next time), and the
// handheld gets its own records back at the end whatever step was killed.
TEST_P(HandheldPutBack, AKillAtAnyStepLeavesTheOldWayBackOrTheNew)
{
    MakeSides();
    const std::string original = HandheldBytes();
    const SHeard first = Sync(0);
    ASSERT_TRUE(first.run.completed);
    const auto old = vk::CHandheldWayBack::Entries();
    ASSERT_EQ(old.size(), 1u);
    const std::string afterFirst = HandheldBytes();
    const QString folder = vk::CHandheldWayBack::Folder();
    const auto saveStore = [&](const QString& to) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(folder + u'/' + name, to + u'/' + name);
    };
    const auto loadStore = [&](const QString& from) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(from + u'/' + name, folder + u'/' + name);
    };
    const QString saved = QString::fromStdString(home.Base()) + QStringLiteral("/store");
    saveStore(saved);
    const auto wholeFiles = [&] {
        for (const auto& e : vk::CHandheldWayBack::Entries())
            if (vk::CHandheldWayBack::DigestOf(vk::CHandheldWayBack::KeptFile(e)) != e.kept)
                return false;
        return true;
    };
    // A second overwrite of the same handheld (the desktop changed since).
    AddDesktopRecord(113, "desktop 113");
    int overwriteSteps = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("overwrite killed at step " + std::to_string(step));
        loadStore(saved);
        ASSERT_TRUE(WriteAll(QString::fromStdString(m_handheldPath), afterFirst));
        const bool ended = RunKilledAt(step, [&] { Sync(0); });
        EXPECT_TRUE(wholeFiles());
        // The old way back, the new one (which kept the file the old one
        // gave the handheld), or both until the handheld confirmed.
        int olds = 0, news = 0;
        for (const auto& e : vk::CHandheldWayBack::Entries()) {
            olds += e.sent == old.front().sent && e.kept == old.front().kept ? 1 : 0;
            news += e.kept == old.front().sent && e.sent != old.front().sent ? 1 : 0;
        }
        EXPECT_EQ(olds + news, static_cast<int>(vk::CHandheldWayBack::Entries().size()));
        EXPECT_LE(olds, 1);
        EXPECT_LE(news, 1);
        EXPECT_GE(olds + news, 1);
        if (ended) {
            EXPECT_EQ(olds, 0);
            EXPECT_EQ(news, 1);
            overwriteSteps = step - 1;
            break;
        }
    }
    EXPECT_GE(overwriteSteps, 3);

    // The put-back, asked for, killed at each step; then the handheld's next
    // conversation, whole, leaves the handheld with its own file.
    loadStore(saved);
    ASSERT_EQ(vk::CHandheldWayBack::Ask(MergeOf(first)), vk::EHandheldAsk::Asked);
    saveStore(saved);
    int putBackSteps = 0;
    for (int step = 1;; ++step) {
        SCOPED_TRACE("put-back killed at step " + std::to_string(step));
        loadStore(saved);
        ASSERT_TRUE(WriteAll(QString::fromStdString(m_handheldPath), afterFirst));
        const bool ended = RunKilledAt(step, [&] { Sync(2); });
        EXPECT_TRUE(wholeFiles());
        const auto entries = vk::CHandheldWayBack::Entries();
        EXPECT_TRUE(entries.empty() || (entries.size() == 1 && entries.front().asked));
        if (HandheldBytes() == original) {
            // Killed after the handheld took its file: its next conversation
            // finds its own file and says the put-back was made.
            if (!entries.empty()) {
                vkpeer::HandheldScript stop;
                stop.stopOnDatabaseOffer = true;
                const SHeard heard = Sync(2, stop);
                ASSERT_EQ(heard.putBack.size(), 1u);
                EXPECT_EQ(heard.putBack.front().first, vk::EHandheldPutBack::PutBack);
            }
        } else {
            EXPECT_TRUE(HandheldBytes() == afterFirst);
            ASSERT_EQ(entries.size(), 1u);
            Sync(2);
        }
        EXPECT_TRUE(HandheldBytes() == original);
        EXPECT_TRUE(vk::CHandheldWayBack::Entries().empty());
        if (ended) {
            putBackSteps = step - 1;
            break;
        }
    }
    EXPECT_GE(putBackSteps, 2);
}

// The folders the way backs keep the handheld's records and the set-aside
// files in: made 0700 with a missing parent, tightened when looser; never a
// link, a file or a folder of another user.
TEST(HandheldWayBackFolder, IsMadePrivateOrRefused)
{
    vktest::TempHome home;
    const std::string base = home.Base();
    struct Case
    {
        const char* name;
        std::function<bool(const std::string& path)> make;  // false: cannot be set up here
        bool taken;
    };
    const Case cases[] = {
        {"missing, and its parent too", [](const std::string&) { return true; }, true},
        {"a folder others may read", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }, true},
        {"a link to a folder",
         [](const std::string& p) {
             return ::mkdir((p + "-real").c_str(), 0755) == 0 && ::chmod((p + "-real").c_str(), 0755) == 0 &&
                    ::symlink((p + "-real").c_str(), p.c_str()) == 0;
         },
         false},
        {"a file", [](const std::string& p) { return WriteAll(QString::fromStdString(p), "x"); }, false},
        {"another user's folder",
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chown(p.c_str(), 65534, 65534) == 0; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parent = base + "/" + std::to_string(&c - cases);
        const std::string path = parent + "/folder";
        if (&c != cases) {
            ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        }
        if (!c.make(path))
            continue;  // chown needs a privilege this run does not have
        const QString made = vk::CHandheldWayBack::MakePrivateFolder(QString::fromStdString(path));
        EXPECT_EQ(!made.isEmpty(), c.taken);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (c.taken) {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        // Nothing is changed through a link.
        if (S_ISLNK(st.st_mode)) {
            ASSERT_EQ(::stat((path + "-real").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0755u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HandheldPutBack, testing::Values(Kind::iPhone, Kind::Android),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::iPhone ? "iPhone" : "Android");
                         });

}  // namespace
