// Whole BlackBerry and Windows Phone 7 conversations with the simulated XML
// handheld over a socket pair: the three sync directions, the failures, a
// mail id that would lead out of the handhelds' folder, and a verifier whose
// first byte is zero.
#include "XmlHandheldFixture.h"

#include "core/FolderHelpers.h"

#include <QDirIterator>

#include <set>

using namespace xmltest;

namespace {

using EKind = CXmlSyncController::EKind;
using Titles = std::map<std::int32_t, std::string>;
using XmlTitleMap = std::map<std::uint32_t, std::string>;

// One row of the direction table. Every row starts from the same desktop and handheld records, so
// the rows differ only in the kind, the mode and the outcome expected of them.
struct ModeCase
{
    EKind kind;
    // Decides which side wins. For record 4, which only the handheld has, mode 2 brings it to the
    // desktop, mode 0 drops it from the returned file, and mode 1 takes it over with the rest of
    // the handheld's list.
    int mode;
    std::string result;
    XmlTitleMap returned;  // the file the handheld gets back; none in mode 1
    Titles desktop;
    // Attachment name to content, as the handheld received it. It stays empty in mode 1, where
    // nothing goes back.
    std::map<std::string, std::string> sent;
    std::vector<std::string> taken;
    // Expected to be 1 in every row, including mode 0, where the desktop's own list gains nothing.
    std::uint32_t added;
    // GoogleTest finds this friend by argument-dependent lookup and prints the row through it;
    // without it a failing case would show as raw bytes.
    friend void PrintTo(const ModeCase& c, std::ostream* os)
    {
        *os << (c.kind == EKind::BlackBerry ? "BlackBerry" : "WindowsPhone7") << " mode " << c.mode;
    }
};

class XmlConversation : public XmlSyncTest, public testing::WithParamInterface<ModeCase>
{
};

// Runs one complete conversation per row, then checks both ends: what the handheld saw, from the
// transcript, and what the desktop holds and reported.
TEST_P(XmlConversation, SyncsInEachDirection)
{
    const ModeCase& p = GetParam();
    SetMode(p.mode);
    AddDesktopRecord(1, "desktop only", 1000, false, "desktop file");
    AddDesktopRecord(2, "same", 1000);
    AddDesktopRecord(3, "desktop newer", 300, false, "desktop file");
    // The only record added with true. Modes 2 and 0 keep it on the desktop but leave it out of
    // the returned file; in mode 1 it disappears together with record 1, because the handheld's
    // list replaces the desktop's.
    AddDesktopRecord(5, "kept here", 1000, true);
    // The handhelds' own attachment folder holds what the desktop sends: the
    // file of a record new to the handheld and of one newer on the desktop.
    ASSERT_TRUE(WriteAll(HandheldFiles() + "1.zfa", std::string(10000, 'd')));
    // Name and content must match the entry in kDesktopFile, which is compared with what the
    // handheld received.
    ASSERT_TRUE(WriteAll(HandheldFiles() + "3.zfa", "newer on the desktop"));

    XmlWallet w = Handheld();
    // A Windows Phone 7 file that gives its version under the default attribute is refused with
    // "00000005", as the VersionUnderTheOtherFamilysName row shows.
    if (p.kind == EKind::WindowsPhone7)
        w.versionAttribute = "DatabaseVersion";
    // One record per situation: 2 is equal on both sides, 3 has 100 here against 300 on the
    // desktop and so is the older one, and 4 exists only here and has an attachment to fetch.
    w.records = {{2, "same"}, {3, "handheld older", 100}, {4, "handheld only", 1000, true}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w);
    script.attachments["4.zfa"] = "handheld attachment";
    script.pieceSize = 700;
    TestXmlController controller(p.kind);
    const XmlRunResult r = RunXml(controller, script);

    EXPECT_EQ(r.transcript.versionWord, "Vellkeepv6.2db9");
    EXPECT_TRUE(r.transcript.askedForDatabase);
    EXPECT_EQ(r.transcript.resultWord, p.result);
    // Mode 1 must send no file at all, which is stricter than sending an empty one. In the other
    // modes value_or keeps a missing file from being read through an empty optional.
    if (p.mode == 1)
        EXPECT_FALSE(r.transcript.returnedDatabase);
    else
        EXPECT_EQ(XmlTitles(r.transcript.returnedDatabase.value_or("")), p.returned);
    EXPECT_EQ(DesktopTitles(), p.desktop);
    EXPECT_EQ(r.transcript.sentToHandheld, p.sent);
    EXPECT_EQ(r.transcript.takenNames, p.taken);
    // The name alone is not enough: the fetched bytes must have landed in this handheld's folder.
    // Rows that take nothing skip the loop.
    for (const std::string& name : p.taken)
        EXPECT_EQ(ReadAll(HandheldFiles() + QString::fromStdString(name)), "handheld attachment");
    EXPECT_TRUE(r.transcript.unexpected.empty());
    EXPECT_TRUE(r.transcript.closedByDesktop);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.walletChanged);
    EXPECT_EQ(r.counts.added, p.added);
    // The closing status is recorded apart from the list below, whose last entry is
    // SYNC_STATUS_COMPLETED.
    EXPECT_EQ(r.finalStatus, SYNC_STATUS_CLOSED);
    EXPECT_EQ(r.socketAfter, 0);
    // The whole sequence is compared, so a missing, repeated or reordered status fails. The
    // desktop is written before the handheld, and SYNC_STATUS_WRITING_DESKTOP is expected even in
    // mode 0, where the desktop's titles stay as they were.
    std::vector<int> statuses = {SYNC_STATUS_RECEIVING, SYNC_STATUS_COMPARING, SYNC_STATUS_WRITING_DESKTOP};
    if (p.mode != 1)
        statuses.push_back(SYNC_STATUS_WRITING_HANDHELD);
    statuses.push_back(SYNC_STATUS_COMPLETED);
    EXPECT_EQ(r.statuses, statuses);
}

// Shared by the rows of modes 2 and 0, since in both the handheld lacks record 1 and has an older
// record 3. Record 2 is equal and has no file, so nothing is sent for it.
const std::map<std::string, std::string> kDesktopFile = {{"1.zfa", std::string(10000, 'd')},
                                                          {"3.zfa", "newer on the desktop"}};

// Record 3 shows the difference best: it ends as "desktop newer" in modes 2 and 0, but as
// "handheld older" in mode 1, even though the desktop's copy is more recent. Mode 1 also ends with
// its own word, "00000004", which here marks a completed sync and not a failure.
INSTANTIATE_TEST_SUITE_P(
    Modes, XmlConversation,
    testing::Values(
        ModeCase{EKind::BlackBerry, 2, "00000000",
                 {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}, {4, "handheld only"}},
                 {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}, {4, "handheld only"}, {5, "kept here"}},
                 kDesktopFile, {"4.zfa"}, 1},
        ModeCase{EKind::WindowsPhone7, 2, "00000000",
                 {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}, {4, "handheld only"}},
                 {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}, {4, "handheld only"}, {5, "kept here"}},
                 kDesktopFile, {"4.zfa"}, 1},
        ModeCase{EKind::BlackBerry, 0, "00000000", {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}},
                 {{1, "desktop only"}, {2, "same"}, {3, "desktop newer"}, {5, "kept here"}}, kDesktopFile, {}, 1},
        ModeCase{EKind::WindowsPhone7, 1, "00000004", {},
                 {{2, "same"}, {3, "handheld older"}, {4, "handheld only"}}, {}, {"4.zfa"}, 1}),
    [](const testing::TestParamInfo<ModeCase>& info) {
        // Gives names such as BlackBerryMode2. GoogleTest needs them unique within the suite, so a
        // second row with the same kind and mode would need something more in its name.
        return std::string(info.param.kind == EKind::BlackBerry ? "BlackBerry" : "WindowsPhone7") + "Mode" +
               std::to_string(info.param.mode);
    });

// ---- failures

struct FailureCase
{
    // Also becomes the GoogleTest case name, so it may hold only letters, digits and underscores
    // and must be unique in the table.
    const char* name;
    EKind kind;
    // Breaks one thing in an otherwise working exchange. It may change the handheld's wallet, the
    // script or the controller, and runs before the wallet is turned into XML.
    std::function<void(XmlWallet&, vkpeer::XmlHandheldScript&, TestXmlController&)> setUp;
    std::string result;  // empty: no result word at all
    // Compared with the last status posted, so it tells how far the sync got. WalletDoesNotLoad,
    // for example, stops at SYNC_STATUS_RECEIVING: it must never report comparing.
    int lastStatus;      // 0: no status posted
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class XmlConversationFailure : public XmlSyncTest, public testing::WithParamInterface<FailureCase>
{
};

// Whatever goes wrong, the same things must hold afterwards: no file returned, the connection
// closed, the wallet file unchanged byte for byte and no attachment folder created.
TEST_P(XmlConversationFailure, EndsWithItsWordAndLeavesTheWalletAlone)
{
    const FailureCase& p = GetParam();
    SetMode(2);
    AddDesktopRecord(1, "desktop", 1000);
    // Read after the desktop record is added, so that the comparison at the end sees only what the
    // sync did.
    const std::string walletBefore = ReadAll(WalletPath());
    XmlWallet w = Handheld();
    w.records = {{4, "handheld only"}};
    vkpeer::XmlHandheldScript script;
    TestXmlController controller(p.kind);
    // Keeps the SilentHandheld row short, as that one has to wait for the timeout to run out. It
    // is set before setUp so that a row could still choose another value.
    controller.SetReceiveTimeout(std::chrono::milliseconds(300));
    p.setUp(w, script, controller);
    // Built only now because rows edit the wallet in setUp; built earlier, those edits would be
    // lost. A row that supplies its own text, such as NotXml, keeps it.
    if (script.database.empty())
        script.database = WalletXml(w);
    const XmlRunResult r = RunXml(controller, script);

    EXPECT_EQ(r.transcript.resultWord, p.result);
    EXPECT_FALSE(r.transcript.returnedDatabase);
    EXPECT_TRUE(r.transcript.closedByDesktop);
    EXPECT_EQ(r.socketAfter, 0);
    EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
    EXPECT_FALSE(r.walletChanged);
    // Calling back() on an empty vector is undefined, so "no status" is mapped to 0, the value the
    // VersionRefused row expects.
    EXPECT_EQ(r.statuses.empty() ? 0 : r.statuses.back(), p.lastStatus);
    EXPECT_FALSE(QDir(HandheldFiles()).exists());
}

// The expected words fall into groups: "00000005" for a refused version, a wallet that fails to
// load or save and a file above the cap; "00000001" for a verifier that does not match or is cut
// to 78 hex digits; "00000003" for text that is not XML. There is no word when the handheld
// refuses the version, breaks off or stays silent.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlConversationFailure,
    testing::Values(
        // No "SendDatabase", no word, no status; the connection is closed.
        FailureCase{"VersionRefused", EKind::BlackBerry,
                    [](XmlWallet&, vkpeer::XmlHandheldScript& s, TestXmlController&) { s.versionAnswer = "NO"; }, "",
                    0},
        FailureCase{"BlackBerryTooOld", EKind::BlackBerry,
                    [](XmlWallet& w, vkpeer::XmlHandheldScript&, TestXmlController&) { w.version = "8"; },
                    "00000005", SYNC_STATUS_DEVICE_TOO_OLD},
        FailureCase{"WindowsPhone7OtherVersion", EKind::WindowsPhone7,
                    [](XmlWallet& w, vkpeer::XmlHandheldScript&, TestXmlController&) {
                        // The attribute has to be the right one here, so that the refusal comes
                        // from the number 10. Otherwise this row would only repeat the next one.
                        w.versionAttribute = "DatabaseVersion";
                        w.version = "10";
                    },
                    "00000005", SYNC_STATUS_DEVICE_TOO_OLD},
        FailureCase{"VersionUnderTheOtherFamilysName", EKind::WindowsPhone7,
                    [](XmlWallet&, vkpeer::XmlHandheldScript&, TestXmlController&) {}, "00000005",
                    SYNC_STATUS_DEVICE_TOO_OLD},
        FailureCase{"OtherPassword", EKind::BlackBerry,
                    [](XmlWallet& w, vkpeer::XmlHandheldScript&, TestXmlController&) {
                        // The handheld's file is then built as usual, but its verifier belongs to
                        // a password the desktop does not have. The length is passed along with
                        // the data, so a zero byte inside does not end it early.
                        const std::string v = Verifier(QStringLiteral("another password"));
                        w.crib = Hex(v.data(), v.size());
                    },
                    "00000001", SYNC_STATUS_PASSWORD_MISMATCH},
        FailureCase{"ShortVerifier", EKind::BlackBerry,
                    [](XmlWallet& w, vkpeer::XmlHandheldScript&, TestXmlController&) { w.crib.resize(78); },
                    "00000001", SYNC_STATUS_PASSWORD_MISMATCH},
        FailureCase{"NotXml", EKind::WindowsPhone7,
                    [](XmlWallet&, vkpeer::XmlHandheldScript& s, TestXmlController&) { s.database = "<Vellkeep5><DBInfo"; },
                    "00000003", SYNC_STATUS_BAD_DEVICE_DB},
        // The wallet that does not load is never merged into nor saved.
        FailureCase{"WalletDoesNotLoad", EKind::BlackBerry,
                    [](XmlWallet&, vkpeer::XmlHandheldScript&, TestXmlController& c) { c.failLoad = true; },
                    "00000005", SYNC_STATUS_RECEIVING},
        // A save that fails is no success, and the handheld gets no file.
        FailureCase{"WalletDoesNotSave", EKind::BlackBerry,
                    [](XmlWallet&, vkpeer::XmlHandheldScript&, TestXmlController& c) { c.failSave = true; },
                    "00000005", SYNC_STATUS_WRITING_DESKTOP},
        FailureCase{"DatabaseCutShort", EKind::BlackBerry,
                    [](XmlWallet&, vkpeer::XmlHandheldScript& s, TestXmlController&) { s.closeAfterDatabaseBytes = 40; },
                    "", SYNC_STATUS_RECEIVING},
        FailureCase{"DatabaseAboveTheCap", EKind::BlackBerry,
                    [](XmlWallet&, vkpeer::XmlHandheldScript&, TestXmlController& c) { c.SetMaxFileSizes(100, 100); },
                    "00000005", SYNC_STATUS_RECEIVING},
        // A handheld that never sends its file: the receive times out.
        FailureCase{"SilentHandheld", EKind::WindowsPhone7,
                    [](XmlWallet&, vkpeer::XmlHandheldScript& s, TestXmlController&) { s.silentOnDatabase = true; },
                    "", SYNC_STATUS_RECEIVING}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- the user mail id

std::set<QString> FoldersUnder(const QString& root)
{
    // A set makes two snapshots comparable, since QDirIterator promises no order. Hidden folders
    // are included, so one whose name starts with a dot would be noticed too; plain files are not
    // listed.
    std::set<QString> folders;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.insert(it.next());
    return folders;
}

class XmlMailId : public XmlSyncTest, public testing::WithParamInterface<std::string>
{
};

// The id comes from the handheld's file and names a folder on the desktop, so a bad one must stop
// the sync before anything is fetched, merged or created.
TEST_P(XmlMailId, ThatCouldLeadElsewhereRefusesTheExchange)
{
    SetMode(2);
    AddDesktopRecord(1, "desktop", 1000, false, "desktop file");
    const std::string walletBefore = ReadAll(WalletPath());
    QString documents;
    ASSERT_TRUE(GetDocumentsFolder(documents));
    // Has to be taken before the run: afterwards the two sets must be equal, which shows that no
    // folder appeared under the documents folder.
    const std::set<QString> before = FoldersUnder(documents);
    XmlWallet w = Handheld();
    w.mailId = GetParam();
    // The record has an attachment so that there is something to fetch; without it, an empty
    // takenNames would prove nothing.
    w.records = {{4, "handheld only", 1000, true}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w);
    script.attachments["4.zfa"] = "handheld attachment";
    TestXmlController controller(EKind::BlackBerry);
    const XmlRunResult r = RunXml(controller, script);

    EXPECT_EQ(r.transcript.resultWord, "00000003");
    EXPECT_TRUE(r.transcript.takenNames.empty());
    EXPECT_EQ(ReadAll(WalletPath()), walletBefore);
    EXPECT_EQ(FoldersUnder(documents), before);
    // Asks the path function directly as well: it answers a refused id with an empty path.
    EXPECT_TRUE(CXmlSyncController::AttachmentFolderFor(QString::fromStdString(GetParam())).isEmpty());
}

// Covers parent steps, both kinds of slash, an absolute path and a drive letter. "x..y" is refused
// too, although its two dots lie inside a name. With no name function given, GoogleTest numbers
// these cases, which suits ids full of characters a test name may not hold.
INSTANTIATE_TEST_SUITE_P(Hostile, XmlMailId,
                         testing::Values("../../evil", "..", "a/b", "/abs", "a\\b", "c:evil", "x..y"));

TEST_F(XmlSyncTest, PlainMailIdNamesItsFolderUnderDocuments)
{
    QString documents;
    ASSERT_TRUE(GetDocumentsFolder(documents));
    // The path ends in a slash, and the other tests rely on that when they append a bare name such
    // as "1.zfa".
    EXPECT_EQ(HandheldFiles("pat@example.com"), documents + "/Merrowfell/Vellkeeper/pat@example.com/Files/");
    // A control character never reaches a path either.
    EXPECT_TRUE(HandheldFiles("a\x01b").isEmpty());
}

// ---- a verifier whose first byte is zero

TEST_F(XmlSyncTest, AVerifierStartingWithZeroStillGetsEveryValueEncrypted)
{
    // A verifier cannot be chosen directly, so passwords are tried in turn until one gives a
    // leading zero byte. If first bytes are spread evenly, about one in 256 does, which leaves
    // 100000 tries ample room.
    QString password;
    for (int n = 0; n < 100000 && password.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("zero first %1").arg(n);
        if (Verifier(candidate).front() == '\0')
            password = candidate;
    }
    ASSERT_FALSE(password.isEmpty());
    const QString walletPath = WalletPath();
    // The wallet made so far belongs to the fixture's password. The instance is released and its
    // file removed, so that the next one starts under the new password; Load must return 0 even
    // with no file there.
    CDatabaseObj::ReleaseInstance();
    ASSERT_TRUE(QFile::remove(walletPath));
    auto wallet = CDatabaseObj::GetInstance();
    wallet->SetPassword(password);
    ASSERT_EQ(wallet->Load(), 0);
    SetMode(2);
    AddDesktopRecord(1, "desktop secret", 1000);

    // The same password has to go to the handheld's wallet, its XML and the reading of the
    // returned file, or the sync would end as a password mismatch.
    XmlWallet w = Handheld(password);
    w.records = {{4, "handheld secret"}};
    vkpeer::XmlHandheldScript script;
    script.database = WalletXml(w, password);
    TestXmlController controller(EKind::BlackBerry);
    const XmlRunResult r = RunXml(controller, script);

    ASSERT_EQ(r.transcript.resultWord, "00000000");
    const std::string returned = r.transcript.returnedDatabase.value_or("");
    EXPECT_EQ(XmlTitles(returned, password), (XmlTitleMap{{1, "desktop secret"}, {4, "handheld secret"}}));
    // Both titles contain "secret", so either one left unencrypted would be found here. The check
    // before it makes sure the returned file really holds both records.
    EXPECT_EQ(returned.find("secret"), std::string::npos);
}

// ---- a sync after one the program has not read yet

// A Windows Phone 7 sync first saves the program's wallet. When an earlier
// sync (of either kind) wrote the file and the program has not read it again,
// that save would put the lists from before the earlier sync back over its
// merge: it is left out, and what the earlier sync brought stays. Once the
// program has read the file, the save is made again.
class XmlSyncAfterAnUnreadSync : public XmlSyncTest, public testing::WithParamInterface<EKind>
{
};

TEST_P(XmlSyncAfterAnUnreadSync, KeepsWhatTheEarlierSyncWrote)
{
    // Builds the script for a handheld of the given kind with the given records, setting the
    // version attribute that kind needs.
    const auto handheldOf = [this](EKind kind, std::vector<XmlRecord> records) {
        XmlWallet w = Handheld();
        if (kind == EKind::WindowsPhone7)
            w.versionAttribute = "DatabaseVersion";
        w.records = std::move(records);
        vkpeer::XmlHandheldScript script;
        script.database = WalletXml(w);
        return script;
    };
    SetMode(2);
    AddDesktopRecord(1, "desktop only");
    TestXmlController first(GetParam());
    ASSERT_EQ(RunXml(first, handheldOf(GetParam(), {{4, "first handheld"}})).transcript.resultWord,
              "00000000");
    // Same content as the desktop's titles, but a separate map, because the handheld's file is
    // read with unsigned record ids and the desktop's with signed ones.
    const XmlTitleMap merged = {{1, "desktop only"}, {4, "first handheld"}};
    ASSERT_EQ(DesktopTitles(),
              (std::map<std::int32_t, std::string>{{1, "desktop only"}, {4, "first handheld"}}));

    // No frame reads the file here: the program's wallet still holds record
    // 1 alone. The desktop's lists win this sync, so the file is sent as it
    // stands.
    SetMode(0);
    // Windows Phone 7 whichever kind came first, since this is the kind that saves the wallet
    // beforehand. Its handheld sends no records, so record 4 can only come from the desktop's
    // file; had the old lists been saved over it, only record 1 would return.
    TestXmlController second(EKind::WindowsPhone7);
    const XmlRunResult r = RunXml(second, handheldOf(EKind::WindowsPhone7, {}));
    ASSERT_EQ(r.transcript.resultWord, "00000000");
    EXPECT_EQ(XmlTitles(r.transcript.returnedDatabase.value_or("")), merged);
    EXPECT_EQ(DesktopTitles(),
              (std::map<std::int32_t, std::string>{{1, "desktop only"}, {4, "first handheld"}}));

    // Read again, the program's lists are the file's: the save before the
    // next sync is made again, and a change held in memory alone reaches the
    // file.
    ASSERT_EQ(Wallet()->Load(), 0);
    {
        // The inner block releases the lock before the third sync starts.
        const auto lock = Wallet()->LockItems();
        auto* record = static_cast<CRecord*>(Wallet()->GetRecordList().FindByRecordID(4));
        ASSERT_NE(record, nullptr);
        record->SetValue(0, UserBytes("renamed in memory"));
    }
    // Still mode 0 and again an empty handheld, so the new title can reach the file only through
    // the save made before the sync. Without that save, record 4 would still read "first
    // handheld".
    TestXmlController third(EKind::WindowsPhone7);
    ASSERT_EQ(RunXml(third, handheldOf(EKind::WindowsPhone7, {})).transcript.resultWord, "00000000");
    EXPECT_EQ(DesktopTitles(),
              (std::map<std::int32_t, std::string>{{1, "desktop only"}, {4, "renamed in memory"}}));
}

INSTANTIATE_TEST_SUITE_P(FirstSync, XmlSyncAfterAnUnreadSync,
                         testing::Values(EKind::BlackBerry, EKind::WindowsPhone7),
                         [](const testing::TestParamInfo<EKind>& info) {
                             return std::string(info.param == EKind::BlackBerry ? "BlackBerry"
                                                                                : "WindowsPhone7");
                         });

} // namespace
