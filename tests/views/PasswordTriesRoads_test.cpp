// The rule of counted password tries through the real unlock sheet (text and
// pattern pages, at start and at a lock) and the real update-password dialog
// (before the wallet is opened and inside the running program), against the
// fake service: a table generated over every road and every answer the
// client can get at sign-in (each code of the service's set, one outside it,
// no connection, no answer in time, a reply cut short), with the password
// typed, the wallet's verifier, the number of tries and the place of the
// right password drawn in turn from the whole of each range. A model of what
// the user did gives each cell's count, block request, wipe and messages.
// Each cell starts from a copy of one wallet and settings made once (in
// memory), against one fake service told its answers try by try; the right
// password typed first and then 1, 9, 10 and 11 others are one user's tries,
// checked after each of those numbers.
// The whole product of road, answer, password, verifier, tries and order
// runs in CI (no answer in time, a second for each login, with one try each
// way round): the table is cut into shards, each a test of its own that CTest
// runs beside the others, each printing how many cells it ran.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <dlfcn.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "cloud/CloudSettings.h"
#include "core/FolderHelpers.h"
#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "controls/ModalRunner.h"
#include "controls/SupportSettings.h"
#include "core/PasswordTries.h"
#include "support/PasswordKinds.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "support/WalletFiles.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"
#include "views/UpdatePasswordDialog.h"

namespace password_tries_roads {

const std::string kEmail = "owner@example.com";

using namespace vktest::password_kinds;

enum class Road { SheetText, SheetPattern, SheetAtLock, UpdateBeforeOpen, UpdateInProgram };
// GoneAfterFirst: the code answers the first password typed, then the
// connection is gone.
enum class Answer { Code, NoConnection, Timeout, CutReply, GoneAfterFirst };

const char* RoadName(Road road)
{
    switch (road) {
    case Road::SheetText: return "sheet, text";
    case Road::SheetPattern: return "sheet, pattern";
    case Road::SheetAtLock: return "sheet at a lock";
    case Road::UpdateBeforeOpen: return "update dialog before the wallet opens";
    case Road::UpdateInProgram: return "update dialog in the running program";
    }
    return "";
}

struct Cell {
    Road road;
    Answer answer;
    int code = 0;
    Kind kind;
    Verifier verifier;
    int tries;
    bool rightFirst;

    bool Sheet() const { return road == Road::SheetText || road == Road::SheetPattern || road == Road::SheetAtLock; }
    bool Loaded() const { return road == Road::SheetAtLock || road == Road::UpdateInProgram; }
    std::string Name() const
    {
        std::string answerName = answer == Answer::Code             ? "answer " + std::to_string(code)
                                 : answer == Answer::GoneAfterFirst ? "answer " + std::to_string(code) + ", then none"
                                 : answer == Answer::NoConnection ? "no connection"
                                 : answer == Answer::Timeout      ? "no answer in time"
                                                                  : "a cut reply";
        static const char* const kinds[] = {"own", "current", "earlier", "wrong", "empty"};
        return std::string(RoadName(road)) + " / " + answerName + " / " + kinds[int(kind)] + " / verifier " + std::to_string(int(verifier)) + " / " + std::to_string(tries) +
               (rightFirst ? " tries after the right one" : " tries, then the right one");
    }
};

// What the user did, try by try, and what each check could know.
struct Model {
    int count = 0;
    bool wiped = false;
    int wrongMessages = 0;   // message 101
    bool blockedAsked = false; // a login answered 3
    bool unknownAsked = false; // a login answered 7
    std::vector<bool> loginAsked; // per try: the cell's answer was asked for
    std::vector<bool> newLogin;   // per try: the dialog went on to the new password's login
};

Model Expect(const Cell& c, const std::vector<Kind>& typed)
{
    Model m;
    bool localHas = c.verifier != Verifier::Unreadable;
    Kind walletKind = Kind::Own;
    bool dialogKnowsAccount = false;
    std::set<Kind> accepted;
    for (std::size_t t = 0; t < typed.size(); ++t) {
        const Kind k = typed[t];
        if (m.wiped)
            break;
        const bool online =
            c.answer != Answer::NoConnection && !(c.answer == Answer::GoneAfterFirst && t > 0);
        const bool answered =
            online && (c.answer == Answer::Code || c.answer == Answer::GoneAfterFirst) && c.code > 0;
        if (k == Kind::Empty) {
            m.loginAsked.push_back(false);
            m.newLogin.push_back(false);
            continue;
        }
        const bool localAccepts = localHas && k == walletKind;
        // The update dialog asks the service about a refused password unless
        // it knows the account's already; a right one goes on to the new
        // password's login (refused here, so the dialog stays).
        const bool asked = online && (c.Sheet() || (!localAccepts && !dialogKnowsAccount));
        m.loginAsked.push_back(asked);
        m.newLogin.push_back(!c.Sheet() && localAccepts && online);
        const bool serviceAccepts = asked && answered && ServiceAccepts(c.code);
        if (asked && answered && c.code == 3)
            m.blockedAsked = true;
        if (asked && answered && c.code == 7)
            m.unknownAsked = true;
        if (localAccepts || serviceAccepts)
            accepted.insert(k);
        bool counts;
        if (accepted.count(k) || (!c.Sheet() && dialogKnowsAccount))
            counts = false;
        else if (asked && answered && (c.code == 2 || c.code == 3 || c.code == 7 || c.code == 8))
            counts = false;
        else if (asked && answered)
            counts = true;
        else
            counts = localHas;
        if (accepted.count(k))
            m.count = 0;
        if (counts) {
            if (++m.count == CPasswordTries::kMaxAttempts) {
                m.wiped = true;
                m.count = 0;
            } else {
                ++m.wrongMessages;
            }
        }
        // What the accepted password changed: a sheet without a verifier
        // gives the wallet the password the service accepted; the dialog
        // that learnt the account's asks only for the wallet's from then on.
        if (c.Sheet() && !localHas && serviceAccepts) {
            localHas = true;
            walletKind = k;
        }
        if (!c.Sheet() && !localAccepts && serviceAccepts)
            dialogKnowsAccount = true;
    }
    return m;
}

// A loopback port whose queue of connections is full: a connection to it is
// never taken, and the client's connect runs into its time limit (a second).
class FullPort {
public:
    FullPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 0) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
            // The one connection the queue holds.
            m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
                m_port = 0;
        }
    }
    ~FullPort()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_filler = -1;
    int m_port = 0;
};

// One user's tries: the right password and `tries` others in the cell's
// order; checked after each number of the others in `checks` (a run with
// the right password first holds the cells of fewer tries as its prefixes).
struct UserRun {
    Cell cell;
    std::vector<int> checks;
};

class PasswordTriesRoads : public vktest::StartupTest, public ::testing::WithParamInterface<int> {
protected:
    // The fake service over plain HTTP on loopback (the fixture's TLS service
    // is left idle), its account, and the wallet and settings of this
    // computer: made once; each cell starts on a copy, in memory.
    void SetUp() override
    {
        StartupTest::SetUp();
        // The wallet's database library stays loaded between the cells, as
        // it does over one run of the program.
        sqlite = ::dlopen("libsqlite3.so.0", RTLD_NOW);
        StartPlainService();
        account.email = kEmail;
        account.passwordHash = peers::HashPassword(Text(Kind::Current).toStdString());
        account.previousPasswordHash = peers::HashPassword(Text(Kind::Own).toStdString());
        account.olderPasswordHashes.push_back(peers::HashPassword(Text(Kind::Earlier).toStdString()));
        account.uuid = "uuid-" + kEmail;
        account.syncMethod = 1;
        account.passwordTime = 1700000000;
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        Wallet()->SetKey1(QString::fromStdString(kEmail));
        ASSERT_TRUE(Wallet()->SetPassword(Text(Kind::Own)));
        Prefs()->SetSyncMethod(1);
        walletPath = Wallet()->GetPath();
        CDatabaseObj::ReleaseInstance();
        root = CAppPrefMgr::GetInstance()->GetRootFolder();
        saved = QString::fromStdString(memoryHome.Base()) + QStringLiteral("/computer");
        ASSERT_EQ(CopyFolderTree(root, saved), 0);
    }
    void TearDown() override
    {
        if (plain)
            plain->Stop();
        plain.reset();
        StartupTest::TearDown();
        if (sqlite)
            ::dlclose(sqlite);
    }

    void StartPlainService()
    {
        if (plain)
            plain->Stop();
        peers::FakeCloudService::Options options;
        options.tls = false;
        plain = std::make_unique<peers::FakeCloudService>(options);
        plain->Start();
        settings = GetCloudSettings();
        settings.baseAddress = plain->BaseAddress();
        SetCloudSettings(settings);
    }

    // The computer and the account as they were before the cell, and the
    // run's memory of counts and accepted passwords gone (a new run).
    void Prepare(const Cell& c)
    {
        CDatabaseObj::ReleaseInstance();
        QDir(root).removeRecursively();
        ASSERT_EQ(CopyFolderTree(saved, root), 0);
        {
            CAppPrefMgr::Options options;
            options.isRemovable = [](const QString&) { return false; };
            CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        }
        online = true;
        GetAppState()->SetSessionCookie("");
        GetAppState()->m_nPasswordTime = 0;
        GetAppState()->m_bPasswordUpdateDeclined = false;
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 0;
        CUnlockAttempt::ResetFailedCount();
        vk::ResetProgramEnd();
        SetCloudSettings(settings);
        plain->Accounts().Put(account);
        plain->ClearFailures();
        plain->ClearRequests();

        if (c.verifier != Verifier::Unset)
            Prefs()->SetLocalPasswordCheck();
        if (c.verifier == Verifier::Unreadable) {
            vktest::WriteFile(QFile::encodeName(walletPath).toStdString(), std::string(4096, 'x'));
            ASSERT_FALSE(Wallet()->HasVerifier());
        }
        if (c.Loaded()) {
            ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
        }
        if (c.answer == Answer::NoConnection)
            online = false;
        if (c.answer == Answer::Timeout) {
            CCloudSettings s = settings;
            s.baseAddress = "http://127.0.0.1:" + std::to_string(full.Port()) + "/personal/webclient/";
            s.connectTimeoutSeconds = 1;
            SetCloudSettings(s);
        }
        prompts.Clear();
    }

    // The service's answer to the next login; whether the login reaches it.
    bool QueueAnswer(const Cell& c, int code)
    {
        if (c.answer == Answer::CutReply) {
            plain->FailOnce("login.php", peers::FakeFailure::TruncatedBody);
            return true;
        }
        if (c.answer == Answer::Code || c.answer == Answer::GoneAfterFirst) {
            plain->QueueReply("login.php", Json("{\"auth\":" + std::to_string(code) +
                                                ",\"syncMethod\":\"1\",\"passwordTime\":\"0\"}"));
            return true;
        }
        return false;
    }

    // What the user saw and what the program did, against the model of the
    // cell (the tries typed so far).
    void Check(const Cell& c, const Model& m, bool ended, int logins)
    {
        SCOPED_TRACE(c.Name());
        const int count = c.Sheet() ? CUnlockAttempt::FailedCount() : CUpdatePasswordDialog::FailedCount();
        EXPECT_EQ(count, m.count);
        EXPECT_EQ(ended, m.wiped);
        // The service heard each login the rule needed, and no other.
        EXPECT_EQ(int(plain->RequestsTo("login.php").size()), logins);
        // The block request went only with the wipe (and only where the
        // service could be reached).
        const bool reachable = c.answer == Answer::Code || c.answer == Answer::CutReply;
        EXPECT_EQ(plain->RequestsTo("blockAccount.php").size(), m.wiped && reachable ? 1u : 0u);
        // The files went with the wipe, unless the wallet could not be read.
        EXPECT_EQ(QFile::exists(walletPath), !m.wiped || c.verifier == Verifier::Unreadable);
        // What the user was told.
        const QStringList shown = prompts.ShownTexts();
        EXPECT_EQ(shown.count(CStringTable::Get(101)), m.wrongMessages);
        bool limit = false, blocked = false, unknown = false;
        for (const QString& text : shown) {
            const bool isLimit = text.startsWith(CStringTable::Get(47)) || text.startsWith(CStringTable::Get(447));
            limit = limit || isLimit;
            blocked = blocked || (!isLimit && text.contains(QStringLiteral("blocked")) &&
                                  text.contains(vk::SupportEmail()));
            unknown = unknown || text.contains(QStringLiteral("knows no account"));
        }
        EXPECT_EQ(limit, m.wiped);
        EXPECT_EQ(blocked, m.blockedAsked);
        EXPECT_EQ(unknown, m.unknownAsked);
    }

    // One run through the real dialogs: the sheet stays open over the tries
    // it does not accept, as at start or at a lock, and the update dialog
    // over all of them; checked after each number of tries in the run's list.
    void RunTries(const UserRun& run)
    {
        const Cell& c = run.cell;
        Prepare(c);
        if (HasFatalFailure())
            return;
        std::vector<Kind> typed(c.tries, c.kind);
        if (c.rightFirst)
            typed.insert(typed.begin(), Kind::Own);
        else
            typed.push_back(Kind::Own);
        const Model m = Expect(c, typed);

        // Every update dialog an unlock opens is cancelled; the sheet's
        // question whether to open unsynced is answered No (the safe answer).
        const vk::ModalRunner before = vk::SetModalRunner([&](QDialog& dialog) {
            if (!qobject_cast<CUpdatePasswordDialog*>(&dialog))
                ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        });

        std::unique_ptr<CUnlockDlg> sheet;
        std::unique_ptr<CUpdatePasswordDialog> dialog;
        bool ended = false;
        int logins = 0;
        for (std::size_t i = 0; i < typed.size(); ++i) {
            if (!ended) {
                const QString password = Text(typed[i]);
                if (c.answer == Answer::GoneAfterFirst && i > 0)
                    online = false;
                if (m.loginAsked[i])
                    logins += QueueAnswer(c, c.code);
                else if (m.newLogin[i])
                    logins += QueueAnswer(c, 4); // the new password's login, refused: the dialog stays
                if (c.Sheet()) {
                    if (!sheet || !sheet->isVisible()) {
                        sheet = std::make_unique<CUnlockDlg>();
                        sheet->SetLockSheet(c.road == Road::SheetAtLock);
                        sheet->setAttribute(Qt::WA_DontShowOnScreen);
                        sheet->show();
                        sheet->setUpdatesEnabled(false);
                    }
                    if (c.road == Road::SheetPattern) {
                        sheet->Tabs()->setCurrentIndex(1);
                        sheet->PatternPage()->OnPatternDrawn(password);
                    } else {
                        sheet->Tabs()->setCurrentIndex(0);
                        sheet->TextPage()->PasswordEdit()->setText(password);
                        sheet->OkButton()->click();
                    }
                    QApplication::processEvents();
                    ended = vk::IsProgramEnding();
                    if (ended) {
                        EXPECT_EQ(sheet->result(), CUnlockDlg::kEndProgram) << c.Name();
                    }
                } else {
                    if (!dialog) {
                        dialog = std::make_unique<CUpdatePasswordDialog>();
                        dialog->setAttribute(Qt::WA_DontShowOnScreen);
                        dialog->show();
                        dialog->setUpdatesEnabled(false);
                    }
                    dialog->CurrentEdit()->setText(password);
                    if (dialog->NewEdit()->isVisibleTo(dialog.get()))
                        dialog->NewEdit()->setText(Text(Kind::Current));
                    dialog->OkButton()->click();
                    ended = vk::IsProgramEnding();
                    if (ended) {
                        EXPECT_FALSE(dialog->OkButton()->isEnabled()) << c.Name();
                    }
                }
            }
            // The others typed so far, before or after the right one.
            const int others = c.rightFirst ? int(i) : c.tries;
            const bool checked = c.rightFirst ? i > 0 && std::find(run.checks.begin(), run.checks.end(), others) !=
                                                             run.checks.end()
                                              : i + 1 == typed.size();
            if (checked) {
                Cell cell = c;
                cell.tries = others;
                const std::vector<Kind> prefix(typed.begin(), typed.begin() + std::ptrdiff_t(i) + 1);
                Check(cell, Expect(cell, prefix), ended, logins);
            }
        }
        vk::SetModalRunner(before);
        sheet.reset();
        dialog.reset();
        // A login the model did not foresee left its answer queued: the next
        // cell starts on a service of its own.
        if (int(plain->RequestsTo("login.php").size()) != logins)
            StartPlainService();
    }

    vktest::TempHome memoryHome{std::filesystem::path("/dev/shm")};
    std::unique_ptr<peers::FakeCloudService> plain;
    peers::FakeAccount account;
    CCloudSettings settings;
    QString walletPath;
    QString root;
    QString saved;
    FullPort full;
    void* sqlite = nullptr;
};

std::vector<Cell> AllAnswers(Road road)
{
    std::vector<Cell> cells;
    for (int code = 0; code <= 17; ++code)
        cells.push_back({road, Answer::Code, code, Kind::Own, Verifier::Set, 1, true});
    cells.push_back({road, Answer::Code, 99, Kind::Own, Verifier::Set, 1, true});
    cells.push_back({road, Answer::NoConnection, 0, Kind::Own, Verifier::Set, 1, true});
    cells.push_back({road, Answer::CutReply, 0, Kind::Own, Verifier::Set, 1, true});
    cells.push_back({road, Answer::Timeout, 0, Kind::Own, Verifier::Set, 1, true});
    return cells;
}

const Road kRoads[] = {Road::SheetText, Road::SheetPattern, Road::SheetAtLock, Road::UpdateBeforeOpen,
                       Road::UpdateInProgram};
const Verifier kVerifiers[] = {Verifier::Set, Verifier::Unset, Verifier::Unreadable};
const int kTries[] = {1, 9, 10, 11};

// Every run of the whole table, generated road by road.
std::vector<UserRun> AllRuns()
{
    std::vector<UserRun> runs;
    for (Road road : kRoads) {
        for (Cell cell : AllAnswers(road)) {
            std::vector<Cell> groups;
            for (Kind kind : kKinds)
                for (Verifier verifier : kVerifiers) {
                    if (cell.Loaded() && verifier == Verifier::Unreadable)
                        continue; // the running program opened it
                    cell.kind = kind;
                    cell.verifier = verifier;
                    groups.push_back(cell);
                }
            if (cell.answer == Answer::Timeout) {
                // A second for each login: one try each way round the right
                // password.
                for (Cell timed : groups)
                    for (bool rightFirst : {true, false}) {
                        timed.tries = 1;
                        timed.rightFirst = rightFirst;
                        runs.push_back({timed, {1}});
                    }
                continue;
            }
            for (Cell c : groups) {
                // The right password first, then others: the cells of 1, 9,
                // 10 and 11 tries are one run. The right one after them: a
                // run for each number.
                c.rightFirst = true;
                c.tries = kTries[3];
                runs.push_back({c, std::vector<int>(std::begin(kTries), std::end(kTries))});
                c.rightFirst = false;
                for (int tries : kTries) {
                    c.tries = tries;
                    runs.push_back({c, {tries}});
                }
            }
        }
        // The account's current password accepted once, then typed again
        // with no connection: a check accepted it in this run, so it never
        // counts.
        if (road == Road::SheetText || road == Road::SheetPattern || road == Road::SheetAtLock)
            runs.push_back({{road, Answer::GoneAfterFirst, 1, Kind::Current, Verifier::Set, 3, false}, {3}});
    }
    return runs;
}

// Shards of about twenty seconds each in the sanitized build; a run goes to
// the shard of its place in the table, so that each shard holds every road
// and answer and no shard holds all the slow ones.
constexpr int kShards = 24;

TEST_P(PasswordTriesRoads, EveryRoadPasswordAnswerVerifierTriesAndOrderThroughTheRealDialogs)
{
    const int shard = GetParam();
    const std::vector<UserRun> runs = AllRuns();
    int cells = 0, whole = 0;
    std::size_t ran = 0;
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        whole += int(runs[i].checks.size());
        if (int(i % kShards) != shard)
            continue;
        RunTries(runs[i]);
        cells += int(runs[i].checks.size());
        ++ran;
    }
    RecordProperty("cells", cells);
    std::printf("shard %d of %d: %d cells in %zu runs through the real dialogs (the whole table: %d cells in %zu "
                "runs), %lld ms\n",
                shard + 1, kShards, cells, ran, whole, runs.size(), static_cast<long long>(clock.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Shard, PasswordTriesRoads, ::testing::Range(0, kShards));

} // namespace password_tries_roads
