// Conversations that do not run their course: refused versions, unreadable
// or foreign handheld databases, handhelds that stop, hostile file lists,
// failing wallet loads and saves, and connections that close or go silent.
#include "HandheldFixture.h"

#include <QDirIterator>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so a change to the script reaches no
// other test. Inside one test it lasts through the loop over the two kinds of handheld. Tests that
// call MakeBothSides in such a loop clear the wallet at the end of each round, so that the next
// round does not add 101 and 106 to a wallet that already holds them.
class ConversationFailures : public HandheldSyncTest
{
protected:
    // A small wallet on each side: 101 only on the desktop (with an
    // attachment file), 106 deleted on the handheld, 201 only on the handheld
    // (with an attachment the iPhone sends).
    void MakeBothSides(const QString& handheldPassword = kWalletPassword)
    {
        AddDesktopRecord(101, "desktop only", 1000, false, "desktop file");
        // Attachment files are named after the record's number in hexadecimal: 106 is 6 * 16 + 10,
        // so its file is 6A.zfa, the name the restore tests look for.
        AddDesktopRecord(106, "deleted on handheld", 1000, false, "file of 106");
        auto hh = Handheld(handheldPassword);
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000, true));
        // The second value, 106, is the number of the desktop record above. That pairing lets a
        // two-way merge delete the desktop's record and its file, which the tests of a failed sync
        // then expect back.
        hh.deletedRecords.emplace_back(HexId(9106), 106);
        WriteHandheld(hh);
        // 201 is 12 * 16 + 9, hexadecimal C9, so this file belongs to the handheld's record above.
        // The list is assigned, not appended to, so calling the method again in a loop does not
        // offer the file twice.
        script.attachments = {{"C9.zfa", "handheld file"}};
    }

    // Every file below the test's area whose name holds the text.
    std::vector<std::string> FilesNamedLike(const QString& text) const
    {
        std::vector<std::string> found;
        // Hidden and System widen the search to dot files and, on Unix, to broken links, which
        // QDir::Files alone would pass over. A stray file of that sort would otherwise go
        // unnoticed by the tests that expect an empty result.
        QDirIterator it(QString::fromStdString(home.Base()), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The text is compared with the file's own name, not with its path, so a folder whose
            // name holds the text does not make everything below it a match.
            if (QFileInfo(path).fileName().contains(text, Qt::CaseInsensitive))
                found.push_back(path.toStdString());
        }
        return found;
    }

    vkpeer::HandheldScript script;
};

// ---- refusals before the merge

TEST_F(ConversationFailures, RefusedVersionClosesAndKeepsTheSessionNew)
{
    // Both sides are made once for the two kinds, since a refused version ends the talk before
    // anything is merged.
    MakeBothSides();
    script.versionAnswer = "NO";
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        TestController controller(kind);
        const RunResult r = Run(controller, script, false, PeerKind(kind));
        // The two kinds hear different words in a different order. The whole list is compared, so
        // one more word sent after the refusal fails the test just as a missing one does.
        const std::vector<std::string> expected =
            kind == Kind::iPhone ? std::vector<std::string>{"ReceiveDesktopVersion", "Vellkeepv6.2db9"}
                                 : std::vector<std::string>{"Vellkeepv6.2db9", "SendiPhoneDatabase"};
        EXPECT_EQ(r.transcript.words, expected);
        EXPECT_EQ(r.finalStatus, SYNC_STATUS_NONE);
        EXPECT_FALSE(r.finished);
    }
}

struct FailureWordCase
{
    const char* name;
    Kind kind;
    // Runs on freshly made contents and a fresh script before the handheld file is written, so a
    // change to either takes effect and does not carry over to the next case.
    std::function<void(vkpeer::HandheldDbContents&, vkpeer::HandheldScript&)> change;
    std::string code;  // empty: no failure word
    int lastStatus;
};

// Each case breaks one thing in an otherwise good handheld and checks the failure word it hears,
// the last status shown and that the desktop's files are unchanged.
TEST_F(ConversationFailures, FailureWordsTellTheHandheldWhy)
{
    // The word depends on the kind as well as on the failure: a database that is too old gives
    // 00000007 on the iPhone but 00000005 on Android, and a stopped list gives Android no word at
    // all. A verifier cut to its first 39 characters counts as a wrong password, so a matching
    // beginning is not enough.
    const std::vector<FailureWordCase> cases = {
        {"iPhone too old", Kind::iPhone, [](auto& hh, auto&) { hh.info->version = 8; }, "00000007",
         SYNC_STATUS_DEVICE_TOO_OLD},
        {"Android too old", Kind::Android, [](auto& hh, auto&) { hh.info->version = 8; }, "00000005",
         SYNC_STATUS_DEVICE_TOO_OLD},
        {"no information row", Kind::iPhone, [](auto& hh, auto&) { hh.info.reset(); }, "00000007",
         SYNC_STATUS_BAD_DEVICE_DB},
        {"Android no information row", Kind::Android, [](auto& hh, auto&) { hh.info.reset(); }, "00000007",
         SYNC_STATUS_BAD_DEVICE_DB},
        {"wrong password", Kind::iPhone, [](auto& hh, auto&) { hh.info->verifier = Verifier("other"); },
         "00000001", SYNC_STATUS_PASSWORD_MISMATCH},
        {"Android wrong password", Kind::Android,
         [](auto& hh, auto&) { hh.info->verifier = Verifier("other"); }, "00000001",
         SYNC_STATUS_PASSWORD_MISMATCH},
        {"short verifier", Kind::iPhone, [](auto& hh, auto&) { hh.info->verifier = hh.info->verifier->substr(0, 39); },
         "00000001", SYNC_STATUS_PASSWORD_MISMATCH},
        {"no verifier", Kind::Android, [](auto& hh, auto&) { hh.info->verifier.reset(); }, "00000001",
         SYNC_STATUS_PASSWORD_MISMATCH},
        {"iPhone stops the database list", Kind::iPhone, [](auto&, auto& s) { s.stopDatabaseList = true; },
         "00000005", SYNC_STATUS_RECEIVING},
        {"Android stops the database list", Kind::Android, [](auto&, auto& s) { s.stopDatabaseList = true; }, "",
         SYNC_STATUS_CANCELED},
        {"database under another name", Kind::iPhone,
         [](auto&, auto& s) { s.databaseList = {{"Other.db", "bytes"}}; }, "00000007", SYNC_STATUS_BAD_DEVICE_DB},
        {"no confirmation", Kind::iPhone, [](auto&, auto& s) { s.confirmation = "Nope"; }, "00000005",
         SYNC_STATUS_WRITING_HANDHELD},
        {"Android no confirmation", Kind::Android, [](auto&, auto& s) { s.confirmation = "SyncFailed"; },
         "00000005", SYNC_STATUS_WRITING_HANDHELD},
    };
    // Added once, before the loop: each case must leave the wallet file and the attachments as it
    // found them, so the next one starts from the same files.
    AddDesktopRecord(101, "desktop only", 1000, false, "desktop file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000, true));
        vkpeer::HandheldScript s;
        s.attachments = {{"C9.zfa", "handheld file"}};
        c.change(hh, s);
        WriteHandheld(hh);
        // Mode 1 is for the two rows without a confirmation, and both halves of the condition are
        // needed to pick them. "Android too old" also has 00000005 but ends in another status, so
        // it runs in mode 2, as does the iPhone that stops the list.
        SetMode(c.code == "00000005" && c.lastStatus == SYNC_STATUS_WRITING_HANDHELD ? 1 : 2);
        const std::string walletBefore = ReadAll(WalletPath());
        const auto filesBefore = FilesIn(FilesFolder());
        TestController controller(c.kind);
        controller.SetTooOldWait(std::chrono::milliseconds(10));
        const RunResult r = Run(controller, s, false, PeerKind(c.kind));
        // A case without a failure word expects an empty list, not a list holding one empty
        // string.
        EXPECT_EQ(r.transcript.failureCodes, c.code.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.code});
        // An ASSERT, because calling back() on an empty vector in the next check would be
        // undefined.
        ASSERT_FALSE(r.statuses.empty());
        EXPECT_EQ(r.statuses.back(), c.lastStatus);
        EXPECT_TRUE(r.transcript.ended);
        EXPECT_FALSE(Completed(r));
        // Nothing stays merged: the wallet file and its attachments are as
        // they were, byte for byte. A "Device Overwrites Desktop" the
        // handheld did not confirm wrote them, and put them back.
        EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
        EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
        // Just the rows that reach the writing of the handheld have changed the wallet by then.
        // For them walletChanged is true although the bytes compare equal, and kSyncPutBack tells
        // that the old content was restored. For all other rows both must be false.
        const bool merged = c.lastStatus == SYNC_STATUS_WRITING_HANDHELD;
        EXPECT_EQ(r.walletChanged, merged);
        EXPECT_EQ((r.flags & vk::msg::kSyncPutBack) != 0, merged);
        EXPECT_FALSE(r.transcript.databaseReceived);
        // GoogleTest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
    }
}

// ---- the handheld stops after the merge

TEST_F(ConversationFailures, StopAfterTheMergeRestoresTheDesktop)
{
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        SCOPED_TRACE(kind == Kind::iPhone ? "iPhone" : "Android");
        MakeBothSides();
        SetMode(2);
        const std::string walletBefore = ReadAll(WalletPath());
        // The handheld stops when it is offered the merged database, which is after the desktop
        // has written its own side. That makes this a test of undoing, unlike the cases above that
        // fail while receiving.
        script.stopOnDatabaseOffer = true;
        TestController controller(kind);
        const RunResult r = Run(controller, script, true, PeerKind(kind));
        EXPECT_EQ(r.statuses.back(), SYNC_STATUS_CANCELED);
        // The handheld stopped of its own accord, so it is not sent a failure word.
        EXPECT_TRUE(r.transcript.failureCodes.empty());
        EXPECT_TRUE(r.walletChanged);  // the file was written, then put back
        EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
        // The handheld's attachment is gone again, the deleted record's file back.
        EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "<missing>");
        EXPECT_EQ(ReadAll(FilesFolder() + "/6A.zfa"), "file of 106");
        // Records and attachment files both go, so the second kind cannot pass on a 6A.zfa that
        // the first round left behind.
        Wallet()->DeleteAllItems();
        QDir(FilesFolder()).removeRecursively();
    }
}

// Mode 0 takes nothing from the handheld. The count of two stands for 101 and 106: 201 was not
// brought in, and 106 is still there although the handheld lists it as deleted.
TEST_F(ConversationFailures, StopInDesktopOverridesHasNothingToRestore)
{
    MakeBothSides();
    SetMode(0);
    script.stopOnDatabaseOffer = true;
    TestController controller(Kind::iPhone);
    const RunResult r = Run(controller, script);
    EXPECT_EQ(r.statuses.back(), SYNC_STATUS_CANCELED);
    EXPECT_TRUE(r.transcript.failureCodes.empty());
    EXPECT_EQ(DesktopTitles().size(), 2u);
}

// ---- load and save failures

TEST_F(ConversationFailures, WalletThatDoesNotLoadStopsBeforeTheMerge)
{
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        MakeBothSides();
        SetMode(2);
        const std::string walletBefore = ReadAll(WalletPath());
        // Read after MakeBothSides, which writes this file anew in each round; an earlier copy
        // would not be the one the sync starts from.
        const std::string handheldBefore = ReadAll(QString::fromStdString(m_handheldPath));
        TestController controller(kind);
        controller.failLoad = true;
        const RunResult r = Run(controller, script, false, PeerKind(kind));
        EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000005"});
        EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
        EXPECT_FALSE(r.transcript.databaseReceived);
        EXPECT_EQ(ReadAll(QString::fromStdString(m_handheldPath)), handheldBefore);
        EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "<missing>");
        // Tells a wallet that was not touched from one that was written and put back. In both
        // cases the bytes are the same, so comparing the file alone could not show the difference.
        EXPECT_FALSE(r.walletChanged);
        Wallet()->DeleteAllItems();
    }
}

// The failure comes later than a failed load: the merge has already changed the attachment folder,
// so the wallet file and the attachments both have to be restored, while the handheld's file must
// not have been replaced.
TEST_F(ConversationFailures, WalletThatDoesNotSaveIsPutBack)
{
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        SCOPED_TRACE(kind == Kind::iPhone ? "iPhone" : "Android");
        MakeBothSides();
        SetMode(2);
        const std::string walletBefore = ReadAll(WalletPath());
        const std::string handheldBefore = ReadAll(QString::fromStdString(m_handheldPath));
        TestController controller(kind);
        controller.failSave = true;
        const RunResult r = Run(controller, script, false, PeerKind(kind));
        EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000005"});
        EXPECT_FALSE(r.transcript.databaseReceived);
        EXPECT_EQ(ReadAll(QString::fromStdString(m_handheldPath)), handheldBefore);
        EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
        // The merge had already taken the handheld's file and deleted 106's.
        EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "<missing>");
        EXPECT_EQ(ReadAll(FilesFolder() + "/6A.zfa"), "file of 106");
        Wallet()->DeleteAllItems();
        QDir(FilesFolder()).removeRecursively();
    }
}

// ---- hostile handhelds

TEST_F(ConversationFailures, OnlyPlainNamesWithinTheCapsBecomeFiles)
{
    MakeBothSides();
    SetMode(2);
    script.attachments = {{"../escaped.zfa", "x"},   {"sub/inner.zfa", "x"},     {"notes.txt", "x"},
                          {"..", "x"},               {"/abs.zfa", "x"},          {"C9.zfa", std::string(4000, 'h')},
                          {"zz.zfa", "x"},           {"0.zfa", "x"}};
    // A handheld brings only the user's own icons (1001 and up), never one
    // in place of the program's.
    script.icons = {{"../1003.png", "x"}, {"x.png", "x"},     {"1004.png", "x"},
                    {"1005.png", "ok"},   {"5.png", "x"},     {"1000.png", "x"},
                    {"01006.png", "x"}};
    // The real database comes second, under its plain name and with the bytes MakeBothSides wrote,
    // so the sync can still succeed after the first entry is turned away.
    script.databaseList = {{"../../escaped.db", "x"},
                           {"VellkeepDataBase.db", ReadAll(QString::fromStdString(m_handheldPath))}};
    // Matched as parts of file names, so none of these may occur in a name the test expects to
    // find. That is why 1003 is listed, while 1004 and 1005 are icons that do arrive.
    const std::vector<const char*> hostile = {"escaped", "inner", "notes", "abs", "1003", "zz.zfa"};
    // Looked for while the conversation's own folder still exists, and after.
    std::vector<std::string> seen;
    script.onWord = [&](const std::string& word) {
        if (word == "SyncFinalize" || word == "EndConnection")
            for (const char* name : hostile)
                for (const std::string& path : FilesNamedLike(name))
                    seen.push_back(path);
    };
    TestController controller(Kind::iPhone);
    // The 4000 bytes of C9.zfa fit under the cap of 4096 but not under 2048, so mixing up the last
    // two limits would make the attachment too large and fail the test.
    controller.SetMaxFileSizes(CHandheldSyncController::kMaxDatabaseSize, 4096, 2048);
    const RunResult r = Run(controller, script);
    // Names that are turned away are skipped and do not fail the sync; record 201 is still merged,
    // as the last check shows.
    EXPECT_TRUE(Completed(r));
    EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
    EXPECT_TRUE(seen.empty()) << seen.front();
    for (const char* name : hostile)
        EXPECT_TRUE(FilesNamedLike(name).empty()) << name;
    // Within the caps a plain name is taken whole (over them the sync fails:
    // LargeFiles).
    EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), std::string(4000, 'h'));
    EXPECT_EQ(ReadAll(IconsFolder() + "/1005.png"), "ok");
    // The exact list also covers the icon names that are not searched for above: x.png has no
    // number, 5.png and 1000.png lie below 1001, and 01006.png is another spelling of 1006.
    EXPECT_EQ(FilesIn(IconsFolder()), (std::vector<std::string>{"1004.png", "1005.png"}));
    EXPECT_TRUE(r.iconsWritten);
    EXPECT_EQ(DesktopTitles().at(201), "handheld only");
}

TEST_F(ConversationFailures, ReceivedFilesAreOwnerOnlyAndNeverFollowLinks)
{
    const QString outside = QString::fromStdString(home.Base()) + "/outside.txt";
    WriteAll(outside, "untouched");
    const QString link = QString::fromStdString(home.Base()) + "/link.zfa";
    // The link points at an existing file, so a receiver that opened the path and followed it
    // would replace "untouched" with "hello".
    ASSERT_TRUE(QFile::link(outside, link));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The sending side needs its own thread because ReceiveFile blocks. It sends the length, waits
    // for a reply, sends that many bytes and waits again; sending both at once would not follow
    // the exchange the receiver expects.
    std::thread peer([&] {
        ::send(fds[1], "5", 1, 0);
        char ok[8];
        ::recv(fds[1], ok, 2, 0);
        ::send(fds[1], "hello", 5, 0);
        ::recv(fds[1], ok, 2, 0);
    });
    CLineTransport io(fds[0], CLineTransport::EFraming::iPhone);
    EXPECT_TRUE(io.ReceiveFile(link, 100));
    // Joined before the descriptors are closed, because the thread still uses fds[1], and a
    // std::thread destroyed while joinable ends the program.
    peer.join();
    EXPECT_EQ(ReadAll(outside), "untouched");
    ::close(fds[0]);
    ::close(fds[1]);

    // The transport made above serves again, so the new pair has to get the numbers just closed.
    // POSIX gives out the lowest free descriptors, which holds as long as nothing else opens one
    // in between.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread peer2([&] {
        ::send(fds[1], "5", 1, 0);
        char ok[8];
        ::recv(fds[1], ok, 2, 0);
        ::send(fds[1], "hello", 5, 0);
        ::recv(fds[1], ok, 2, 0);
    });
    const QString fresh = QString::fromStdString(home.Base()) + "/fresh.zfa";
    EXPECT_TRUE(io.ReceiveFile(fresh, 100));
    peer2.join();
    EXPECT_EQ(ReadAll(fresh), "hello");
    // The mask keeps the read and write bits of group and others, and all four must be clear. Mode
    // 0600 passes; 0644 fails on ReadGroup and ReadOther. Execute bits are not looked at.
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther),
              QFileDevice::Permissions());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(ConversationFailures, AttachmentsOfAForeignHandheldAreNeverKept)
{
    MakeBothSides(QStringLiteral("another password"));
    SetMode(2);
    TestController controller(Kind::iPhone);
    const RunResult r = Run(controller, script);
    EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000001"});
    // Searches the test's whole area, not just the attachment folder, so a copy left in a working
    // folder counts as kept too.
    EXPECT_TRUE(FilesNamedLike("C9").empty());
}

TEST_F(ConversationFailures, DuplicateRowsInTheHandheldFileMergeOnce)
{
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        SCOPED_TRACE(kind == Kind::iPhone ? "iPhone" : "Android");
        AddDesktopRecord(101, "desktop only");
        auto hh = Handheld();
        // The repeated rows share their identifiers: category 7, record 201 and record 101 each
        // appear twice. The two records 101 carry the older time 500, so neither may replace the
        // desktop's title.
        hh.categories.push_back({HexId(7), Enc("Cat"), 5});
        hh.categories.push_back({HexId(7), Enc("Cat again"), 5});
        hh.records.push_back(HandheldRecord(201, "first copy", 1000));
        hh.records.push_back(HandheldRecord(201, "second copy", 1000));
        hh.records.push_back(HandheldRecord(101, "older twin", 500));
        hh.records.push_back(HandheldRecord(101, "older twin again", 500));
        WriteHandheld(hh);
        SetMode(2);
        TestController controller(kind);
        const RunResult r = Run(controller, {}, false, PeerKind(kind));
        EXPECT_TRUE(Completed(r));
        const auto desktop = DesktopTitles();
        EXPECT_EQ(desktop.size(), 2u);
        EXPECT_EQ(desktop.at(101), "desktop only");
        // Checks that 201 arrived, not which of its two titles won; with the size of two above, it
        // can be there just once.
        EXPECT_EQ(desktop.count(201), 1u);
        Wallet()->DeleteAllItems();
    }
}

// ---- what the conversation keeps to itself

TEST_F(ConversationFailures, ModeIsReadOnceAtTheStart)
{
    MakeBothSides();
    SetMode(2);
    // The setting changes as soon as the handheld hears that the sync is two-way. A conversation
    // that read it again later would go on as mode 0, without asking for icons or merging 201.
    script.onWord = [](const std::string& word) {
        if (word == "SyncModeSynchronization")
            SetMode(0);
    };
    TestController controller(Kind::iPhone);
    const RunResult r = Run(controller, script);
    EXPECT_TRUE(Completed(r));
    EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
    // Still two-way: the handheld's icons were asked for, its record merged in.
    EXPECT_NE(std::find(r.transcript.words.begin(), r.transcript.words.end(), "SendiPhoneCustomIcons"),
              r.transcript.words.end());
    EXPECT_EQ(DesktopTitles().count(201), 1u);
}

// The handheld holds the merged file and the desktop has saved the merge
// when the connection is cut before the final reply of a two-way sync: a
// reply that never comes counts as any other, so the sync completed and the
// frame hears so (it stamps the sync and resets the next direction).
TEST_F(ConversationFailures, AConnectionCutAtTheFinalReplyCompletesTheTwoWaySync)
{
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        SCOPED_TRACE(kind == Kind::iPhone ? "iPhone" : "Android");
        MakeBothSides();
        SetMode(2);
        script.closeAfter = "OK";
        TestController controller(kind);
        const RunResult r = Run(controller, script, true, PeerKind(kind));
        EXPECT_TRUE(r.transcript.databaseReceived);
        EXPECT_TRUE(r.transcript.failureCodes.empty());
        EXPECT_TRUE(Completed(r));
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(r.walletChanged);
        EXPECT_TRUE(r.completed);
        // What was kept: the handheld's record is in the wallet and in the
        // file the handheld holds.
        EXPECT_EQ(DesktopTitles().count(201), 1u);
        // Record 101 began on the desktop alone, so finding it in the handheld's file shows that
        // the merged database had arrived before the cut.
        EXPECT_EQ(HandheldTitles(ReadHandheld()).count(101), 1u);
        if (kind == Kind::iPhone) {
            EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "handheld file");
        }
        Wallet()->DeleteAllItems();
    }
}

TEST_F(ConversationFailures, SilentHandheldTimesOut)
{
    MakeBothSides();
    // One word serves both kinds, since both ask for the database with it.
    script.silentAfter = "SendiPhoneDatabase";
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        TestController controller(kind);
        controller.SetReceiveTimeout(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = Run(controller, script, true, PeerKind(kind));
        // A generous limit for a time-out of 200 milliseconds: it leaves room for a slow machine
        // and still catches a time-out that was ignored. The steady clock is not moved by changes
        // to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.finalStatus, SYNC_STATUS_CLOSED);
        // It went silent before showing its password: the frame never heard
        // of it.
        EXPECT_FALSE(r.finished);
        EXPECT_FALSE(r.walletChanged);
    }
}

TEST_F(ConversationFailures, AndroidDesktopOverridesWaitsForNoModeReply)
{
    MakeBothSides();
    SetMode(0);
    TestController controller(Kind::Android);
    // A reply read after no word would wait for the whole time-out and then
    // fail the sync.
    controller.SetReceiveTimeout(std::chrono::seconds(20));
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Run(controller, script, false, vkpeer::EHandheldKind::Android);
    // The limit must stay below the time-out set above. One needless wait takes the full 20
    // seconds and so breaks the 15, even if the sync went on to complete.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(Completed(r));
    EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
}

TEST_F(ConversationFailures, TwoConversationsAtOnceKeepTheirOwnFiles)
{
    AddDesktopRecord(101, "desktop only");
    SetMode(2);
    // Each handheld gets its own file, because the fixture's default path would make both
    // conversations work on the same database.
    const std::string iPhonePath = home.Base() + "/iphone.db";
    const std::string androidPath = home.Base() + "/android.db";
    auto a = Handheld();
    a.records.push_back(HandheldRecord(301, "from the iPhone", 1000));
    WriteHandheld(a, iPhonePath);
    auto b = Handheld();
    b.records.push_back(HandheldRecord(401, "from the Android", 1000));
    WriteHandheld(b, androidPath);
    RunResult first, second;
    TestController iPhone(Kind::iPhone), android(Kind::Android);
    std::thread other([&] { second = Run(android, {}, true, vkpeer::EHandheldKind::Android, androidPath); });
    first = Run(iPhone, {}, true, vkpeer::EHandheldKind::iPhone, iPhonePath);
    // The other thread writes second and uses android through references, so it has to finish
    // before the results are read.
    other.join();
    EXPECT_TRUE(Completed(first));
    EXPECT_TRUE(Completed(second));
    // Each handheld is checked just for its own record. Whether it also holds the other's depends
    // on which conversation merged first; the desktop must end with both.
    EXPECT_EQ(HandheldTitles(ReadHandheld(iPhonePath)).count(301), 1u);
    EXPECT_EQ(HandheldTitles(ReadHandheld(androidPath)).count(401), 1u);
    const auto desktop = DesktopTitles();
    EXPECT_EQ(desktop.count(301), 1u);
    EXPECT_EQ(desktop.count(401), 1u);
}

} // namespace
