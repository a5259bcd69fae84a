// The rule of counted password tries through the real unlock sheet (text and
// pattern pages, at start and at a lock) and the real update-password dialog
// (before the wallet is opened and inside the running program), against the
// fake service: a table generated over every road and every answer the
// client can get at sign-in (each code of the service's set, one outside it,
// no connection, no answer in time, a reply cut short), with the password
// typed, the wallet's verifier, the number of tries and the place of the
// right password drawn in turn from the whole of each range. A model of what
// the user did gives each cell's count, block request, wipe and messages.
// The CI setting runs every road under each kind of answer (one code the
// service accepts and two it refuses plainly, in turn over the roads; 2, 3,
// 7 and 8; no connection, a cut reply; no answer in time on one road; the
// runs of 9, 10 and 11 tries one or two a road; a wallet file that cannot be
// read without an answer on each road before the wallet opens; on each sheet
// the account's password accepted once, then typed with no connection);
// VK_PASSWORD_TRIES_EVERY_ANSWER=1 runs every road under every answer, and
// VK_PASSWORD_TRIES_FULL=1 every combination through the dialogs.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "cloud/CloudSettings.h"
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

// A loopback port that takes connections and never answers.
class SilentPort {
public:
    SilentPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 64) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class PasswordTriesRoads : public vktest::StartupTest {
protected:
    // The fake service over plain HTTP on loopback: the hundreds of logins
    // of the table cost no TLS hand-shakes (the fixture's TLS service is
    // left idle).
    void SetUp() override
    {
        StartupTest::SetUp();
        peers::FakeCloudService::Options options;
        options.tls = false;
        plain = std::make_unique<peers::FakeCloudService>(options);
        plain->Start();
        CCloudSettings settings = GetCloudSettings();
        settings.baseAddress = plain->BaseAddress();
        SetCloudSettings(settings);
    }
    void TearDown() override
    {
        if (plain)
            plain->Stop();
        plain.reset();
        StartupTest::TearDown();
    }

    void Prepare(const Cell& c)
    {
        peers::FakeCloudService& service = *plain;
        peers::FakeAccount account;
        account.email = kEmail;
        account.passwordHash = peers::HashPassword(Text(Kind::Current).toStdString());
        account.previousPasswordHash = peers::HashPassword(Text(Kind::Own).toStdString());
        account.olderPasswordHashes.push_back(peers::HashPassword(Text(Kind::Earlier).toStdString()));
        account.uuid = "uuid-" + kEmail;
        account.syncMethod = 1;
        account.passwordTime = 1700000000;
        service.Accounts().Put(account);
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        Wallet()->SetKey1(QString::fromStdString(kEmail));
        ASSERT_TRUE(Wallet()->SetPassword(Text(Kind::Own)));
        Prefs()->SetSyncMethod(1);
        if (c.verifier != Verifier::Unset)
            Prefs()->SetLocalPasswordCheck();
        walletPath = Wallet()->GetPath();
        if (c.verifier == Verifier::Unreadable) {
            CDatabaseObj::ReleaseInstance();
            vktest::WriteFile(QFile::encodeName(walletPath).toStdString(), std::string(4096, 'x'));
            ASSERT_FALSE(Wallet()->HasVerifier());
        }
        if (c.Loaded()) {
            ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
        }
        if (c.answer == Answer::NoConnection)
            online = false;
        if (c.answer == Answer::Timeout) {
            CCloudSettings s = GetCloudSettings();
            s.baseAddress = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/personal/webclient/";
            s.connectTimeoutSeconds = 1;
            s.lowSpeedTimeSeconds = 1;
            SetCloudSettings(s);
        }
        prompts.Clear();
        service.ClearRequests();
    }

    void QueueAnswer(const Cell& c, int code)
    {
        peers::FakeCloudService& service = *plain;
        if (c.answer == Answer::CutReply)
            service.FailOnce("login.php", peers::FakeFailure::TruncatedBody);
        else if (c.answer == Answer::Code || c.answer == Answer::GoneAfterFirst)
            service.QueueReply("login.php", Json("{\"auth\":" + std::to_string(code) +
                                                 ",\"syncMethod\":\"1\",\"passwordTime\":\"0\"}"));
    }

    // One cell through the real dialogs: true when the program ended.
    void RunCell(const Cell& c)
    {
        peers::FakeCloudService& service = *plain;
        SCOPED_TRACE(c.Name());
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
        int updateDialogs = 0;
        const vk::ModalRunner before = vk::SetModalRunner([&](QDialog& dialog) {
            if (qobject_cast<CUpdatePasswordDialog*>(&dialog))
                ++updateDialogs;
            else
                ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        });

        std::unique_ptr<CUpdatePasswordDialog> dialog;
        bool ended = false;
        for (std::size_t i = 0; i < typed.size() && !ended; ++i) {
            const QString password = Text(typed[i]);
            if (c.answer == Answer::GoneAfterFirst && i > 0)
                online = false;
            if (i < m.loginAsked.size() && m.loginAsked[i])
                QueueAnswer(c, c.code);
            else if (i < m.newLogin.size() && m.newLogin[i])
                QueueAnswer(c, 4); // the new password's login, refused: the dialog stays
            if (c.Sheet()) {
                CUnlockDlg sheet;
                sheet.SetLockSheet(c.road == Road::SheetAtLock);
                sheet.show();

                if (c.road == Road::SheetPattern) {
                    sheet.Tabs()->setCurrentIndex(1);
                    sheet.PatternPage()->OnPatternDrawn(password);
                } else {
                    sheet.Tabs()->setCurrentIndex(0);
                    sheet.TextPage()->PasswordEdit()->setText(password);
                    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
                }
                QApplication::processEvents();
                ended = vk::IsProgramEnding();
                if (ended) {
                    EXPECT_EQ(sheet.result(), CUnlockDlg::kEndProgram);
                }
            } else {
                if (!dialog) {
                    dialog = std::make_unique<CUpdatePasswordDialog>();
                    dialog->show();
                }
                dialog->CurrentEdit()->setText(password);
                if (dialog->NewEdit()->isVisibleTo(dialog.get()))
                    dialog->NewEdit()->setText(Text(Kind::Current));
                QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
                ended = vk::IsProgramEnding();
                if (ended) {
                    EXPECT_FALSE(dialog->OkButton()->isEnabled());
                }
            }
        }
        vk::SetModalRunner(before);

        const int count =
            c.Sheet() ? CUnlockAttempt::FailedCount() : CUpdatePasswordDialog::FailedCount();
        EXPECT_EQ(count, m.count);
        EXPECT_EQ(ended, m.wiped);
        // The block request went only with the wipe (and only where the
        // service could be reached).
        const bool reachable = c.answer == Answer::Code || c.answer == Answer::CutReply;
        EXPECT_EQ(service.RequestsTo("blockAccount.php").size(), m.wiped && reachable ? 1u : 0u);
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
        dialog.reset();
    }

    std::unique_ptr<peers::FakeCloudService> plain;
    QString walletPath;
    SilentPort silent;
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

// Whether the CI setting takes this answer on the road numbered `road`:
// each kind of answer the rule tells apart, the codes of a kind in turn.
bool InSample(int road, const Cell& cell)
{
    static const int accepted[] = {1, 9, 10, 12, 13, 14, 16};
    static const int refused[] = {0, 4, 5, 6, 11, 15, 17, 99};
    switch (cell.answer) {
    case Answer::NoConnection:
    case Answer::CutReply: return true;
    case Answer::Timeout: return road == 4; // a second or two each
    case Answer::GoneAfterFirst:
    case Answer::Code: break;
    }
    if (cell.code == 2 || cell.code == 3 || cell.code == 7 || cell.code == 8)
        return true;
    return cell.code == accepted[road % 7] || cell.code == refused[(2 * road) % 8] ||
           cell.code == refused[(2 * road + 1) % 8];
}

TEST_F(PasswordTriesRoads, EveryRoadUnderEveryKindOfAnswerThroughTheRealDialogs)
{
    const bool full = std::getenv("VK_PASSWORD_TRIES_FULL") != nullptr;
    const bool everyAnswer = full || std::getenv("VK_PASSWORD_TRIES_EVERY_ANSWER") != nullptr;
    std::vector<Cell> cells;
    int index = 0;
    int roadNumber = 0;
    for (Road road : kRoads) {
        for (Cell cell : AllAnswers(road)) {
            if (!everyAnswer && !InSample(roadNumber, cell))
                continue;
            if (full) {
                for (Kind kind : kKinds)
                    for (Verifier verifier : kVerifiers)
                        for (int tries : kTries)
                            for (bool rightFirst : {true, false}) {
                                cell.kind = kind;
                                cell.verifier = verifier;
                                cell.tries = tries;
                                cell.rightFirst = rightFirst;
                                if (cell.Loaded() && verifier == Verifier::Unreadable)
                                    continue; // the running program opened it
                                if (cell.answer == Answer::Timeout && tries > 1)
                                    continue; // a second each
                                cells.push_back(cell);
                            }
                continue;
            }
            // Each road under each answer once, one try each way round the
            // right password; the password typed moves on every cell and the
            // verifier every fifth, so each pair of them meets several times.
            cell.kind = kKinds[index % 5];
            cell.verifier = kVerifiers[(index / 5) % 3];
            if (cell.Loaded() && cell.verifier == Verifier::Unreadable)
                cell.verifier = Verifier::Unset;
            cell.tries = 1;
            cell.rightFirst = index % 2 == 0;
            cells.push_back(cell);
            ++index;
        }
        ++roadNumber;
        if (full)
            continue;
        // The long runs on each road: nine tries and the count, ten and the
        // wipe, eleven and nothing after it; the right password before and
        // after them.
        const Verifier verifier = road == Road::SheetAtLock || road == Road::UpdateInProgram ? Verifier::Unset
                                                                                           : Verifier::Unreadable;
        const Cell longRuns[] = {{road, Answer::CutReply, 0, Kind::Earlier, Verifier::Set, 9, false},
                                 {road, Answer::Code, 4, Kind::Wrong, verifier, 10, true},
                                 {road, Answer::NoConnection, 0, Kind::Current, Verifier::Set, 11, false}};
        // In CI one on each road, each length on more than one road.
        for (int run = 0; run < 3; ++run)
            if (everyAnswer || run == (roadNumber - 1) % 3 || (roadNumber - 1 == 4 && run == 2))
                cells.push_back(longRuns[run]);
        // Nothing could judge the password: a wallet file that cannot be
        // read and no answer from the service. Nothing counts.
        if (road != Road::SheetAtLock && road != Road::UpdateInProgram)
            for (Answer none : {Answer::NoConnection, Answer::CutReply})
                cells.push_back({road, none, 0, Kind::Wrong, Verifier::Unreadable, 1, false});
        // The account's current password accepted once, then typed again
        // with no connection: a check accepted it in this run, so it never
        // counts.
        if (road == Road::SheetText || road == Road::SheetPattern || road == Road::SheetAtLock)
            cells.push_back({road, Answer::GoneAfterFirst, 1, Kind::Current, Verifier::Set, 3, false});
    }
    for (const Cell& cell : cells) {
        TearDown();
        SetUp();
        RunCell(cell);
    }
    RecordProperty("cells", int(cells.size()));
    std::printf("%zu cells through the real dialogs\n", cells.size());
}

} // namespace password_tries_roads
