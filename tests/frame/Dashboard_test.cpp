// The security dashboard: what it shows of the stored statistics and
// backups, the analysis of the wallet's web logins, the limited layout, and
// "View & Fix" into the records view's security lists; then the statistics
// the fake service computes from the account's synced records.
#include "RecordsFrameFixture.h"

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "support/FakeServiceSetup.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "cloud/ui/Dashboard.h"
#include "shell/DashboardFrameView.h"
#include "shell/InfoBar.h"
#include "controls/GraphCtrl.h"
#include "controls/PercentIndicator.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <ctime>

using namespace frametest;

namespace {

// Formats a date counted back from today with English month names, the form the expected backup
// dates also have ("December 01, 2025"). Counting from today keeps the ages fixed: a login dated
// DaysAgo(400) is old and one dated DaysAgo(3) is not, on whatever day the tests run.
QString DaysAgo(int days)
{
    return QLocale(QLocale::English).toString(QDate::currentDate().addDays(-days), "MMMM dd, yyyy");
}

// Three backups, the middle one the master.
const char* const kThreeBackups =
    "{\"intStatus\":1,\"bkupList\":{\"backups\":\"3\",\"lastBackupTime\":\"1764590400\","
    "\"lockedFileId\":\"f2\","
    "\"0\":{\"fid\":\"f1\",\"ts\":\"2025-12-01 12:00:00\",\"recs\":\"12\"},"
    "\"1\":{\"fid\":\"f2\",\"ts\":\"2025-11-24 12:00:00\",\"recs\":\"10\"},"
    "\"2\":{\"fid\":\"f3\",\"ts\":\"2025-11-17 12:00:00\",\"recs\":\"9\"}}}";

// The months run from newest to oldest, while the graph is expected to show them from oldest to
// newest. Their values add up to 128, the figure under "r". The three totals are quoted strings
// and the months plain numbers, so this reply covers both forms.
const char* const kStatistics =
    "{\"intStatus\":1,\"r\":\"128\",\"c\":\"6\",\"t\":\"17\",\"m\":12,\"h\":{"
    "\"2025-12\":14,\"2025-11\":9,\"2025-10\":22,\"2025-09\":5,\"2025-08\":0,\"2025-07\":31,"
    "\"2025-06\":12,\"2025-05\":8,\"2025-04\":3,\"2025-03\":17,\"2025-02\":4,\"2025-01\":3}}";

// Adds the real dashboard view and a set of logins with known faults to the records fixture. A
// test that needs stored replies puts them into the preferences, opens the dashboard, and reads
// the outcome through the object names of the dashboard's child widgets.
class DashboardTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        UnregisterFrameView(kViewDashboard);
        CDashboardFrameView::Register();
        // A stand-in for the backups view the program registers.
        RegisterFrameView(kViewBackups, {[this](CMainFrame&, int) {
                                             // The view is handed backupsLog, a member of this
                                             // fixture, which is one reason why TearDown destroys
                                             // the frame itself.
                                             return std::make_unique<RecordingView>(backupsLog, false,
                                                                                    QStringLiteral("Backups"));
                                         },
                                         {}, QStringLiteral("  Add Record ")});
        // These flags and the cached replies below live outside the frame, so they are cleared
        // here in case an earlier test left something in them.
        GetAppState()->m_bDashboardLocalOnly = false;
        GetAppState()->m_bRefreshCloudViews = false;
        Prefs()->SetCachedDashboardRecords(QString());
        Prefs()->SetCachedBackupList(QString());

        // Seven live web logins: three weak, two sharing a password, one old.
        SetDate(bank, DaysAgo(400));
        SetDate(mail, DaysAgo(3));
        SetDate(loose, DaysAgo(3)); // empty password: weak
        // The fixture's three logins and the four added here make the seven that the figures are
        // counted out of.
        weakOne = AddLogin("Short Pin", "ab1", DaysAgo(2));
        weakTwo = AddLogin("Digits Only", "12345678", DaysAgo(2));
        // The fixture's mail record has this password too, so both records count as repeated.
        twin = AddLogin("Mail Twin", "Quill-2290", DaysAgo(2));
        AddLogin("Strong One", "Brine-5530", DaysAgo(1));
    }
    // The frame goes first, while the registrations, the log and the wallet its views may use are
    // still there. The local-only flag outlives the frame and has to be cleared by hand.
    void TearDown() override
    {
        frame.reset();
        UnregisterFrameView(kViewDashboard);
        UnregisterFrameView(kViewBackups);
        GetAppState()->m_bDashboardLocalOnly = false;
        RecordsFrameTest::TearDown();
    }

    ViewLog backupsLog;

    // Writes the date into the record and stores it, so the analysis sees the age the test wants.
    // A failing ASSERT leaves just this helper: the calling test is marked as failed but runs on.
    void SetDate(const CUID& uid, const QString& date)
    {
        CRecord* r = Find(uid);
        r->SetValueText(CRecord::kDateModifiedValue, date);
        ASSERT_TRUE(wallet->UpdateRecord(r));
    }
    // Add takes no date, so the login is dated in a second write.
    CUID AddLogin(const QString& title, const QString& password, const QString& date)
    {
        const CUID uid = Add(logins, personal, title, "someone", password, "");
        SetDate(uid, date);
        return uid;
    }

    // Gives null when the current view is not the dashboard. Part passes that null on and TextOf
    // turns it into "<missing>", so a wrong view shows up there as a failed comparison.
    CDashboard* Shown()
    {
        auto* view = dynamic_cast<CDashboardFrameView*>(frame->CurrentView());
        return view ? view->Dashboard() : nullptr;
    }
    // Searches the whole tree below the dashboard by object name and class; a widget with the
    // right name but another class gives null.
    template <typename T = QLabel>
    T* Part(const char* name)
    {
        CDashboard* dashboard = Shown();
        return dashboard ? dashboard->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QString TextOf(const char* name)
    {
        QLabel* label = Part(name);
        return label ? label->text() : QStringLiteral("<missing>");
    }
    // Shows the dashboard and waits for its workers (analysis, statistics).
    void OpenDashboard()
    {
        ASSERT_TRUE(frame->ShowDashboard());
        ASSERT_TRUE(Shown());
        Settle();
    }
    // Sorted, so expected titles must be written in alphabetical order, whatever order the pane
    // shows. A row whose identifier finds no record is left out.
    std::vector<QString> ListedTitles()
    {
        std::vector<QString> titles;
        CRecordListPane* list = List();
        for (int row = 0; row < list->Model()->rowCount(); ++row)
            if (CRecord* r = Find(list->Model()->UIDAt(row)))
                titles.push_back(r->GetValueText(0));
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    CUID weakOne, weakTwo, twin;
};

} // namespace

TEST_F(DashboardTest, AnalysesTheWalletAndEachViewAndFixListsItsRecords)
{
    MakeFrame();
    {
        // The analysis runs on a worker, which waits for the wallet while
        // this thread holds it; the interface goes on meanwhile.
        auto hold = wallet->LockItems();
        // ShowDashboard is called directly because OpenDashboard would also settle, and so wait
        // for a worker that cannot finish while this thread holds the lock. The lock ends with the
        // block, before the Settle that follows it.
        ASSERT_TRUE(frame->ShowDashboard());
        QElapsedTimer clock;
        clock.start();
        // Running events for 300 ms gives the worker time to start and reach the lock. A figure in
        // the label after that would mean the analysis had read the wallet without waiting.
        while (clock.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(TextOf("DashboardLineWeak"), QStringLiteral("Calculating..."));
    }
    Settle();
    // Each login that shares a password is counted, so one password used twice gives 2, not 1.
    EXPECT_EQ(TextOf("DashboardLineRepeated"), QStringLiteral("2 out of 7 Web Logins"));
    EXPECT_EQ(TextOf("DashboardLineWeak"), QStringLiteral("3 out of 7 Web Logins"));
    EXPECT_EQ(TextOf("DashboardLineOld"), QStringLiteral("1 out of 7 Web Logins"));
    struct Ring {
        const char* name;
        int percentage, number;
    };
    // The rings cut the fraction: 2 of 7 is 28.57 and shows 28, 3 of 7 is 42.86 and shows 42, 1 of
    // 7 is 14.29 and shows 14.
    for (const Ring& ring : {Ring{"DashboardRingRepeated", 28, 2}, Ring{"DashboardRingWeak", 42, 3},
                             Ring{"DashboardRingOld", 14, 1}}) {
        auto* indicator = Part<CPercentIndicator>(ring.name);
        ASSERT_TRUE(indicator) << ring.name;
        EXPECT_EQ(indicator->GetPercentage(), ring.percentage) << ring.name;
        EXPECT_EQ(indicator->GetNumber(), ring.number) << ring.name;
    }

    // The mode is the security filter the records list must report after the click.
    struct Fix {
        const char* button;
        int mode;
        std::vector<QString> titles;
    };
    const Fix fixes[] = {
        {"DashboardFixRepeated", 1, {"Mail Account", "Mail Twin"}},
        {"DashboardFixWeak", 2, {"Digits Only", "Loose Note", "Short Pin"}},
        {"DashboardFixOld", 3, {"Harbor Bank"}},
    };
    // Each click replaces the dashboard with the records view, so the button is looked up anew in
    // every round.
    for (const Fix& fix : fixes) {
        auto* button = Part<QPushButton>(fix.button);
        ASSERT_TRUE(button) << fix.button;
        button->click();
        Settle();
        ASSERT_EQ(frame->GetActiveView(), kViewRecords) << fix.button;
        EXPECT_EQ(List()->GetSecurityFilter(), fix.mode);
        EXPECT_EQ(ListedTitles(), fix.titles) << fix.button;
        EXPECT_TRUE(frame->CaptionBar()->GetMessage().startsWith(QStringLiteral("You are viewing list of web logins")));
        // Brings the dashboard back for the next round's button and, after the last round, for the
        // "View" button below.
        OpenDashboard();
    }

    // "View" goes to the backups view (a stand-in in this test).
    Part<QPushButton>("DashboardViewBackups")->click();
    EXPECT_EQ(frame->GetActiveView(), kViewBackups);
}

TEST_F(DashboardTest, ShowsTheStoredStatisticsAndBackups)
{
    Prefs()->SetCachedDashboardRecords(QString::fromLatin1(kStatistics));
    Prefs()->SetCachedBackupList(QString::fromLatin1(kThreeBackups));
    MakeFrame();
    OpenDashboard();
    EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("128"));
    EXPECT_EQ(TextOf("DashboardCategories"), QStringLiteral("6"));
    EXPECT_EQ(TextOf("DashboardTypes"), QStringLiteral("17"));
    auto* graph = Part<CGraphCtrl>("DashboardGraph");
    ASSERT_TRUE(graph);
    // The reply's order is reversed: January's 3 comes first and December's 14 last. August's 0
    // must keep its place, or the values around it would no longer line up with their month
    // labels.
    EXPECT_EQ(graph->Values(), (std::vector<int>{3, 4, 17, 3, 8, 12, 31, 0, 5, 22, 9, 14}));
    EXPECT_EQ(graph->Labels(), (QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                                            "Nov", "Dec"}));

    EXPECT_TRUE(Part("DashboardMasterTitle")->isVisible());
    // "lockedFileId" names f2, so date and record count come from the entry with that "fid", which
    // is the second one in the reply.
    EXPECT_EQ(TextOf("DashboardMasterDate"), QStringLiteral("November 24, 2025\n10 records"));
    EXPECT_TRUE(Part("DashboardBackupHeading")->isVisible());
    // Three backups less the master leave two, and the list of dates skips the master's November
    // 24.
    EXPECT_EQ(TextOf("DashboardBackupHeading"), QStringLiteral("Last 2 Backups"));
    EXPECT_EQ(TextOf("DashboardBackupList"), QStringLiteral("December 01, 2025\nNovember 17, 2025\n"));

    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    const QImage picture = frame->grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/dashboard.png")));
}

TEST_F(DashboardTest, TheBackupPanelForEachKindOfList)
{
    struct Case {
        const char* what;
        const char* list;
        bool master;
        bool headingShown;
        QString heading;
        QString dates;
    };
    // The heading hides in one case only, when the master is the sole backup. A date that cannot
    // be read is shown as it came, and a list that is not JSON gets the same text as one with no
    // backups.
    const Case cases[] = {
        {"only the master",
         "{\"bkupList\":{\"backups\":\"1\",\"lastBackupTime\":\"1\",\"lockedFileId\":\"m\","
         "\"0\":{\"fid\":\"m\",\"ts\":\"2025-06-15 12:00:00\",\"recs\":\"4\"}}}",
         true, false, QString(), QString()},
        {"two, no master",
         "{\"bkupList\":{\"backups\":\"2\",\"lastBackupTime\":\"1\",\"lockedFileId\":\"\","
         "\"0\":{\"fid\":\"a\",\"ts\":\"2025-06-15 12:00:00\",\"recs\":\"4\"},"
         "\"1\":{\"fid\":\"b\",\"ts\":\"not a date\",\"recs\":\"3\"}}}",
         false, true, QStringLiteral("Last 2 Backups"), QStringLiteral("June 15, 2025\nnot a date\n")},
        {"none", "{\"bkupList\":{\"backups\":\"0\"}}", false, true, QStringLiteral("No Backups"),
         QStringLiteral("Backups will be taken automatically by the server on weekly basis.")},
        {"not JSON", "<html>", false, true, QStringLiteral("No Backups"),
         QStringLiteral("Backups will be taken automatically by the server on weekly basis.")},
    };
    MakeFrame();
    for (const Case& c : cases) {
        Prefs()->SetCachedBackupList(QString::fromLatin1(c.list));
        // Leaves the dashboard first, so that OpenDashboard shows it anew with the list stored
        // just above.
        ASSERT_TRUE(frame->ShowRecordsView(0));
        OpenDashboard();
        EXPECT_EQ(Part("DashboardMasterTitle")->isVisible(), c.master) << c.what;
        EXPECT_EQ(Part("DashboardMasterDate")->isVisible(), c.master) << c.what;
        if (c.master) {
            EXPECT_EQ(TextOf("DashboardMasterDate"), QStringLiteral("June 15, 2025\n4 records")) << c.what;
        }
        EXPECT_EQ(Part("DashboardBackupHeading")->isVisible(), c.headingShown) << c.what;
        if (c.headingShown) {
            EXPECT_EQ(TextOf("DashboardBackupHeading"), c.heading) << c.what;
        }
        // Compared in each case. With only the master the expected text is a null QString, which
        // equals an empty one, so the list must be blank; a missing label would give "<missing>"
        // and fail.
        EXPECT_EQ(TextOf("DashboardBackupList"), c.dates) << c.what;
    }
}

TEST_F(DashboardTest, AStoredReplyThatCannotBeReadShowsNothing)
{
    // The first two are not JSON objects; the others lack a part, hold a value of the wrong kind,
    // or stop halfway.
    const char* const replies[] = {
        "this is not JSON",
        "[1,2,3]",
        "{\"intStatus\":1,\"c\":\"6\",\"t\":\"17\",\"h\":{\"2025-01\":3}}",  // no "r"
        "{\"intStatus\":1,\"r\":\"5\",\"c\":\"6\",\"t\":\"17\"}",            // no "h"
        "{\"intStatus\":1,\"r\":{\"x\":1},\"c\":\"6\",\"t\":\"17\",\"h\":{}}",
        "{\"intStatus\":1,\"r\":\"5\",\"c\":\"6\",\"t\":\"17\",\"h\":[1]}",
        "{\"r\":\"5\",\"c\":\"6\",\"t\":\"17\",\"h\":{\"2025-01\":",
    };
    MakeFrame();
    for (const char* reply : replies) {
        Prefs()->SetCachedDashboardRecords(QString::fromLatin1(reply));
        ASSERT_TRUE(frame->ShowRecordsView(0));
        OpenDashboard();
        // A reply counts as a whole or not at all: the fourth one has a readable "r" of 5 and "c"
        // of 6, yet both labels must stay at 0 because "h" is absent.
        EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("0")) << reply;
        EXPECT_EQ(TextOf("DashboardCategories"), QStringLiteral("0")) << reply;
        EXPECT_TRUE(Part<CGraphCtrl>("DashboardGraph")->Labels().isEmpty()) << reply;
        // The analysis still runs.
        EXPECT_EQ(TextOf("DashboardLineWeak"), QStringLiteral("3 out of 7 Web Logins")) << reply;
    }
}

TEST_F(DashboardTest, LimitedModeShowsOnlyTheAnalysis)
{
    // The replies are stored although limited mode must not show them: the 0 records expected
    // further down prove something only because there was a 128 to show.
    Prefs()->SetSyncMethod(3);
    Prefs()->SetCachedDashboardRecords(QString::fromLatin1(kStatistics));
    Prefs()->SetCachedBackupList(QString::fromLatin1(kThreeBackups));
    int asked = 0;
    // Takes the dialog's place. The comma expression counts the call, then returns 1092, the
    // answer after which the dashboard opens in its limited layout.
    FrameHooks().runSwitchToCloudDialog = [&asked](QWidget*) { return ++asked, 1092; };
    MakeFrame();
    OpenDashboard();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(Shown()->IsLimited());
    EXPECT_FALSE(Part<QWidget>("DashboardStatsPanel")->isVisible());
    EXPECT_FALSE(Part<QWidget>("DashboardBackupPanel")->isVisible());
    QWidget* analysis = Part<QWidget>("DashboardAnalysisPanel");
    EXPECT_TRUE(analysis->isVisible());
    // The analysis moved up into the statistics' place.
    EXPECT_LT(analysis->y(), Shown()->height() / 4);
    EXPECT_EQ(TextOf("DashboardLineWeak"), QStringLiteral("3 out of 7 Web Logins"));
    // Nothing of the service was read.
    EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("0"));

    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(frame->grab().toImage().save(dir + QStringLiteral("/dashboard-limited.png")));

    // Closing the question any other way keeps the view shown.
    ASSERT_TRUE(frame->ShowRecordsView(0));
    // Replaces the counting hook. An answer of 0 makes ShowDashboard return false.
    FrameHooks().runSwitchToCloudDialog = [](QWidget*) { return 0; };
    EXPECT_FALSE(frame->ShowDashboard());
    EXPECT_EQ(frame->GetActiveView(), kViewRecords);
}

TEST_F(DashboardTest, WithoutWebLoginsEveryFigureIsZero)
{
    {
        // Held for the walk through the list and released with the block, before the dashboard's
        // worker needs the wallet.
        auto lock = wallet->LockItems();
        CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i) {
            auto* r = static_cast<CRecord*>(list.GetAt(i));
            if (r->GetTypeUID() == logins->GetUID() && !r->IsDeleted()) {
                r->SetDeleted(true);
                ASSERT_TRUE(wallet->UpdateRecord(r));
            }
        }
    }
    MakeFrame();
    OpenDashboard();
    // Deleted logins must leave the total as well as the counts, so the line reads "0 out of 0"
    // and not "0 out of 7".
    for (const char* line : {"DashboardLineRepeated", "DashboardLineWeak", "DashboardLineOld"})
        EXPECT_EQ(TextOf(line), QStringLiteral("0 out of 0 Web Logins")) << line;
    for (const char* ring : {"DashboardRingRepeated", "DashboardRingWeak", "DashboardRingOld"})
        EXPECT_EQ(Part<CPercentIndicator>(ring)->GetPercentage(), 0) << ring;
}

TEST(DashboardFigures, PercentagesAreCutNotRounded)
{
    struct Case {
        int count, total, percentage;
    };
    // Cutting keeps 100 for a full count: 99999 of 100000 is 99.999 and gives 99. A total of 0
    // gives 0 whatever the count, so nothing is divided by zero.
    for (const Case& c : {Case{3, 7, 42}, Case{2, 3, 66}, Case{7, 7, 100}, Case{0, 0, 0}, Case{5, 0, 0},
                          Case{99999, 100000, 99}}) {
        EXPECT_EQ(CDashboard::Percentage(c.count, c.total), c.percentage) << c.count << "/" << c.total;
    }
    EXPECT_EQ(CDashboard::ResultLine(3, 7), QStringLiteral("3 out of 7 Web Logins"));
}

// ---- the statistics from the fake service

namespace {

// A minimal wallet for the cloud manager. Key 1 is the account's address, and SetKey1 drops what
// it is given, so the key stays the one passed at construction.
class KeyOneWallet : public ICloudWallet {
public:
    explicit KeyOneWallet(std::string email) : m_email(std::move(email)) {}
    QString GetPassword() const override { return {}; }
    void SetKey1(const QString&) override {}
    std::string GetKey1() const override { return m_email; }

private:
    std::string m_email;
};

// Adds an account signed in at the fake service. Tests change the account's synced records through
// Sync().Update and then read what the dashboard makes of the service's answer.
class DashboardCloudTest : public DashboardTest {
protected:
    void SetUp() override
    {
        DashboardTest::SetUp();
        // Reports a connection whatever the state of the machine's network.
        CUtilities::SetConnectivityProbe([] { return true; });
        vktest::UseFakeService(service, home.Base());
        // The account has to exist before Login, which uses the same password. The preferences and
        // the wallet must carry the same address.
        vktest::PutCloudAccount(service, kEmail, "secret", "uuid-dash");
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromLatin1(kEmail));
        CCloudManager::SetWallet(std::make_shared<KeyOneWallet>(kEmail));
        ASSERT_EQ(CCloudManager::GetInstance()->Login(QStringLiteral("secret")), 1);
        Prefs()->SetSyncMethod(1);
        // Forgets the requests recorded so far, so that a test counts just those its own steps
        // cause.
        service.ClearRequests();
    }
    // The frame goes before the service stops, so no view is left to ask it. The cloud wallet and
    // the session cookie are shared state that would otherwise reach the next test. The base class
    // resets the frame again, which does nothing by then.
    void TearDown() override
    {
        frame.reset();
        service.Stop();
        CCloudManager::SetWallet(nullptr);
        GetAppState()->SetSessionCookie("");
        DashboardTest::TearDown();
    }

    static constexpr const char* kEmail = "dash@example.com";
    peers::FakeCloudService service;
};

} // namespace

TEST_F(DashboardCloudTest, ShowsWhatTheServiceCountedForTheAccount)
{
    const long now = static_cast<long>(std::time(nullptr));
    service.Sync().Update(kEmail, [now](peers::FakeSyncAccount& a) {
        a.types["0000000000000001"].storedAt = now;
        a.categories["00000000000000A1"].storedAt = now;
        a.categories["00000000000000A2"].storedAt = now;
        // Record 5 gets true as its third value and must not be counted, which leaves 4 of the
        // five. Each carries the current time, so the 4 fall into the graph's last month.
        for (std::uint32_t id = 1; id <= 5; ++id)
            a.records[id] = {{}, {}, id == 5, now};
    });
    MakeFrame();
    OpenDashboard();
    ASSERT_EQ(service.RequestsTo("dashboardRecords.php").size(), 1u);
    EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("4"));
    EXPECT_EQ(TextOf("DashboardCategories"), QStringLiteral("2"));
    EXPECT_EQ(TextOf("DashboardTypes"), QStringLiteral("1"));
    auto* graph = Part<CGraphCtrl>("DashboardGraph");
    ASSERT_EQ(graph->Values().size(), 12u);
    EXPECT_EQ(graph->Values().back(), 4);
    EXPECT_EQ(graph->Labels().back(),
              QString::fromStdString(CUtilities::GetInstance()->GetMonthAbbreviation(QDate::currentDate().month())));
    // And the analysis of the wallet beside it.
    EXPECT_EQ(TextOf("DashboardLineWeak"), QStringLiteral("3 out of 7 Web Logins"));
}

TEST_F(DashboardCloudTest, LeavingWhileTheWorkersRunReachesNoView)
{
    MakeFrame();
    // Several rounds give a late answer more than one chance to arrive with the dashboard gone.
    // Settle lets the workers of a round end before the next begins.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(frame->ShowDashboard());
        // Gone before either worker can answer.
        ASSERT_TRUE(frame->ShowRecordsView(0));
        Settle();
    }
    // Without a request that reached the service, the rounds would have tested nothing.
    EXPECT_GE(service.RequestsTo("dashboardRecords.php").size(), 1u);
    EXPECT_FALSE(CDashboard::IsStatisticsWorkerRunning());
    EXPECT_EQ(frame->GetActiveView(), kViewRecords);
}

TEST_F(DashboardCloudTest, ThePostLoginSyncRefreshesTheShownDashboard)
{
    MakeFrame();
    OpenDashboard();
    EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("0"));
    // Added while the dashboard is already open, so the count can go from 0 to 1 only if the
    // statistics are read again.
    service.Sync().Update(kEmail, [](peers::FakeSyncAccount& a) {
        a.records[7] = {{}, {}, false, static_cast<long>(std::time(nullptr))};
    });
    FrameHooks().refreshCloudViews = [](QWidget* w) {
        CDashboardFrameView::RefreshAfterSync(*qobject_cast<CMainFrame*>(w));
    };
    // Set before the message is posted, so the frame finds it when Settle runs the events. The
    // refresh has to clear it again.
    GetAppState()->m_bRefreshCloudViews = true;
    frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
    Settle();
    EXPECT_FALSE(GetAppState()->m_bRefreshCloudViews.load());
    EXPECT_EQ(TextOf("DashboardRecords"), QStringLiteral("1"));
}
