// The handheld sync's windows and the frame's part: the progress window that
// follows a sync from its thread, the confirmation, the sync strip in cloud
// and Wi-Fi mode, and whole syncs of the simulated handheld through the
// frame's host on loopback.
#include "FramePrompts.h"
#include "WiFiSyncFrameFixture.h"

#include "HandheldDbFile.h"
#include "HandheldNetwork.h"
#include "controls/UnlockGate.h"
#include "core/AttachmentCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/HandheldSyncTurn.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/HandheldWayBack.h"
#include "devicesync/SyncSession.h"
#include "devicesync/ui/HandheldSyncTexts.h"
#include "support/TimeScale.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "devicesync/ui/SyncInfoView.h"
#include "devicesync/ui/WiFiSyncProgressDlg.h"
#include "shell/AnchorPane.h"
#include "shell/FrameHooks.h"
#include "shell/FrameMessages.h"
#include "shell/SettingsListPane.h"
#include "shell/SettingsSync.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QTest>

#include <functional>
#include <set>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace frametest;
using namespace std::chrono_literals;

namespace {

// The titles of the program's wallet's records not deleted.
std::set<std::string> LiveTitles()
{
    std::set<std::string> live;
    const CRecordList& list = CDatabaseObj::GetInstance()->GetRecordList();
    for (int i = 0; i < list.GetCount(); ++i)
        if (!list.GetAt(i)->IsDeleted())
            live.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValue(0).GetText());
    return live;
}

QString GalleryDir()
{
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    return dir;
}

std::vector<CWiFiSyncProgressDlg*> ProgressWindows()
{
    std::vector<CWiFiSyncProgressDlg*> shown;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<CWiFiSyncProgressDlg*>(widget); dialog && dialog->isVisible())
            shown.push_back(dialog);
    return shown;
}

// ---- the progress window

class WiFiSyncWindowsTest : public FrameTest {
protected:
    void TearDown() override
    {
        for (CWiFiSyncProgressDlg* dialog : ProgressWindows())
            delete dialog;
        vk::SetInterfaceLocked(false);
        FrameTest::TearDown();
    }
};

TEST_F(WiFiSyncWindowsTest, ProgressTextFollowsTheStatus)
{
    struct Step {
        int status;
        const char* shown;
    };
    const Step steps[] = {
        {SYNC_STATUS_RECEIVING, "Getting data from handheld"},
        {SYNC_STATUS_BAD_DEVICE_DB, "Getting data from handheld"},  // no text of its own
        {SYNC_STATUS_COMPARING, "Comparing data with desktop"},
        {SYNC_STATUS_NONE, "Comparing data with desktop"},
        {SYNC_STATUS_WRITING_DESKTOP, "Writing updated data to desktop"},
        {SYNC_STATUS_WRITING_HANDHELD, "Writing updated data to handheld"},
        {SYNC_STATUS_PASSWORD_MISMATCH, "Sync aborted due to password mismatch"},
        {SYNC_STATUS_COMPLETED, "Sync completed"},
        {SYNC_STATUS_FINISHING, "Finishing..."},
        {SYNC_STATUS_CLOSED, "Sync completed"},
        {SYNC_STATUS_CANCELED, "Sync canceled"},
        {15, "Sync canceled"},
        {SYNC_STATUS_DEVICE_TOO_OLD,
         "In order to sync with this version, you need to update the handheld\nversion to 6.2 or later."},
        {SYNC_STATUS_ABORTED, "Sync aborted due to unknown reason"},
    };
    CWiFiSyncProgressDlg dialog;
    EXPECT_EQ(dialog.Status(), QStringLiteral("Starting Sync..."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sync progress"));
    for (const Step& step : steps) {
        dialog.OnSyncMessage(vk::msg::WM_SYNC_STATUS, step.status, 0);
        EXPECT_EQ(dialog.Status(), QString::fromUtf8(step.shown)) << "status " << step.status;
    }
    dialog.OnSyncMessage(vk::msg::WM_SYNC_PROGRESS_TEXT, 0, 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Synchronizing with device"));
    dialog.show();
    EXPECT_TRUE(dialog.IsTimerRunning());
    dialog.OnSyncMessage(vk::msg::WM_SYNC_FINISHED, 0, 1);
    EXPECT_FALSE(dialog.IsTimerRunning());
    EXPECT_EQ(dialog.Position(), 100);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(WiFiSyncWindowsTest, TheWindowShowsWhatASyncThreadToldItAndClosesWithIt)
{
    QWidget owner;
    std::unique_ptr<ISyncNotifyTarget> window;
    // The sync's thread makes the window and posts to it before the
    // interface thread has run anything.
    std::thread([&] {
        window = CSyncProgressWindow::Make(&owner);
        window->PostSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_RECEIVING, 0);
        window->PostSyncMessage(vk::msg::WM_SYNC_PROGRESS_TEXT, 0, 0);
        window->PostSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_COMPARING, 0);
    }).join();
    Settle();
    auto shown = ProgressWindows();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front()->Status(), QStringLiteral("Comparing data with desktop"));
    EXPECT_EQ(shown.front()->windowTitle(), QStringLiteral("Synchronizing with device"));
    EXPECT_EQ(shown.front()->parentWidget(), &owner);

    std::thread([&] {
        window->PostSyncMessage(vk::msg::WM_SYNC_FINISHED, 0, 0);
        window.reset();
    }).join();
    Settle();
    EXPECT_TRUE(ProgressWindows().empty());
}

TEST_F(WiFiSyncWindowsTest, ASyncThatEndsWithoutItsLastMessageStillClosesTheWindow)
{
    QWidget owner;
    std::thread([&] {
        auto window = CSyncProgressWindow::Make(&owner);
        window->PostSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_RECEIVING, 0);
        // The handheld went away before the sync could say it finished.
    }).join();
    Settle();
    EXPECT_TRUE(ProgressWindows().empty());
}

TEST_F(WiFiSyncWindowsTest, WhileLockedTheWindowWaitsAndASyncOverByThenNeverShows)
{
    QWidget owner;
    vk::SetInterfaceLocked(true);
    std::unique_ptr<ISyncNotifyTarget> window;
    std::thread([&] {
        window = CSyncProgressWindow::Make(&owner);
        window->PostSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_COMPARING, 0);
    }).join();
    Settle();
    EXPECT_TRUE(ProgressWindows().empty());
    vk::SetInterfaceLocked(false);
    Settle();
    ASSERT_EQ(ProgressWindows().size(), 1u);
    EXPECT_EQ(ProgressWindows().front()->Status(), QStringLiteral("Comparing data with desktop"));
    window.reset();
    Settle();
    EXPECT_TRUE(ProgressWindows().empty());

    vk::SetInterfaceLocked(true);
    std::thread([&] {
        auto quick = CSyncProgressWindow::Make(&owner);
        quick->PostSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_RECEIVING, 0);
        quick->PostSyncMessage(vk::msg::WM_SYNC_FINISHED, 0, 0);
    }).join();
    Settle();
    vk::SetInterfaceLocked(false);
    Settle();
    EXPECT_TRUE(ProgressWindows().empty());
}

// ---- the confirmation

TEST_F(WiFiSyncWindowsTest, ConfirmationShowsTheCountsAndRestoresOnlyWhenItCan)
{
    int restores = 0;
    bool restoreWorks = false;
    CSyncConfirmationDlg dialog({3, 1, 2}, QStringLiteral("the iPhone or iPad at 192.168.1.20"), [&] {
        ++restores;
        return restoreWorks;
    });
    dialog.show();
    // It names the sync it belongs to, and promises only what Restore does:
    // it puts back this sync's copy and asks for no file.
    EXPECT_TRUE(dialog.HandheldText().startsWith(QStringLiteral("Synced with the iPhone or iPad at 192.168.1.20 (")))
        << dialog.HandheldText().toStdString();
    EXPECT_FALSE(dialog.NoteText().contains(QStringLiteral("select"))) << dialog.NoteText().toStdString();
    EXPECT_TRUE(dialog.NoteText().contains(QStringLiteral("before this sync")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sync Confirmation"));
    EXPECT_EQ(dialog.CountText(0), QStringLiteral("3"));
    EXPECT_EQ(dialog.CountText(1), QStringLiteral("1"));
    EXPECT_EQ(dialog.CountText(2), QStringLiteral("2"));
    // The counts speak of the wallet on this computer, whatever the platform.
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_FALSE(texts.join(u'|').contains(QStringLiteral("Windows"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Records added to this computer's wallet:")));
    ASSERT_TRUE(dialog.RestoreButton()->isVisible());
    // A restore that failed leaves the dialog open and nothing restored.
    QTest::mouseClick(dialog.RestoreButton(), Qt::LeftButton);
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(dialog.IsRestored());
    EXPECT_TRUE(dialog.isVisible());
    restoreWorks = true;
    QTest::mouseClick(dialog.RestoreButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.IsRestored());
    EXPECT_FALSE(dialog.isVisible());
    dialog.grab().save(GalleryDir() + QStringLiteral("/sync-confirmation.png"));

    CSyncConfirmationDlg noWayBack({1, 0, 0}, {});
    noWayBack.show();
    EXPECT_FALSE(noWayBack.RestoreButton()->isVisible());
    QTest::mouseClick(noWayBack.DoneButton(), Qt::LeftButton);
    EXPECT_FALSE(noWayBack.IsRestored());
    EXPECT_FALSE(noWayBack.isVisible());
}

// ---- the sync strip

TEST_F(WiFiSyncWindowsTest, StripStartsACloudSyncOnAClickAndOnlyThen)
{
    struct Case {
        int method;
        bool button;
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{0, false}}) {
        SCOPED_TRACE(c.method);
        Prefs()->SetSyncMethod(c.method);
        GetAppState()->m_bRefreshCloudViews = false;
        CSyncInfoView view;
        view.resize(200, 48);
        view.show();
        int requests = 0;
        QObject::connect(&view, &CSyncInfoView::syncNowRequested, [&] { ++requests; });
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&view, &enter);
        EXPECT_EQ(view.cursor().shape(), c.button ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(20, 20));
        EXPECT_EQ(requests, c.button ? 1 : 0);
        EXPECT_EQ(GetAppState()->m_bRefreshCloudViews.load(), c.button);
    }
    GetAppState()->m_bRefreshCloudViews = false;
}

TEST_F(WiFiSyncWindowsTest, StripShowsTheLastSyncOrThatNoneHappenedYet)
{
    Prefs()->SetSyncTime(0, true);
    CSyncInfoView view;
    EXPECT_FALSE(view.Picture().isNull()) << "the phone picture beside the text";
    EXPECT_EQ(view.Text(), QStringLiteral("Not Sync'd Yet"));
    view.ShowSynchronizing();
    EXPECT_EQ(view.Text(), QStringLiteral("Synchronizing..."));
    const QDateTime when(QDate(2026, 3, 7), QTime(15, 4));
    Prefs()->SetSyncTime(static_cast<int>(when.toSecsSinceEpoch()), true);
    view.UpdateLastSyncTime();
    EXPECT_EQ(view.Text(), QStringLiteral("Mar 07, 2026 at 03:04 PM"));
}

TEST_F(WiFiSyncWindowsTest, AClickOnTheFramesStripInCloudModeSyncsNow)
{
    CMainFrame& f = MakeFrame();
    CSyncInfoView* strip = f.NavigationPane()->SyncInfoPage();
    for (const int method : {2, 1}) {
        SCOPED_TRACE(method);
        Prefs()->SetSyncMethod(method);
        Settle();
        const int before = records.refreshes;
        // Offline, the sync-now command only refreshes the list.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(10, 10));
        Settle();
        EXPECT_EQ(records.refreshes > before, method == 1);
    }
    GetAppState()->m_bRefreshCloudViews = false;
}

TEST_F(WiFiSyncWindowsTest, GalleryPictures)
{
    CWiFiSyncProgressDlg progress;
    progress.OnSyncMessage(vk::msg::WM_SYNC_PROGRESS_TEXT, 0, 0);
    progress.OnSyncMessage(vk::msg::WM_SYNC_STATUS, SYNC_STATUS_COMPARING, 0);
    progress.show();
    for (int i = 0; i < 40; ++i)
        QTest::qWait(5);
    const QImage progressPicture = progress.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(progressPicture));
    EXPECT_TRUE(progressPicture.save(GalleryDir() + QStringLiteral("/wifi-sync-progress.png")));

    const QDateTime when(QDate(2026, 3, 7), QTime(15, 4));
    Prefs()->SetSyncTime(static_cast<int>(when.toSecsSinceEpoch()), true);
    for (const int method : {1, 2}) {
        Prefs()->SetSyncMethod(method);
        CSyncInfoView strip;
        strip.resize(220, 52);
        if (method == 2)
            strip.ShowSynchronizing();
        strip.show();
        Settle();
        const QImage picture = strip.grab().toImage();
        EXPECT_TRUE(vktest::HasDetail(picture));
        EXPECT_TRUE(picture.save(GalleryDir() + (method == 1 ? QStringLiteral("/sync-strip-cloud.png")
                                                             : QStringLiteral("/sync-strip-wifi.png"))));
    }
}

// ---- the frame's host

TEST_F(WiFiSyncWindowsTest, APortTakenIsShownAndTheHostIsNotRunning)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);

    CMainFrame& f = MakeFrame();
    auto endpoints = LoopbackEndpoints();
    endpoints.iPhonePort = ntohs(address.sin_port);
    f.WiFiSyncHost().SetEndpoints(endpoints);
    prompts.Clear();
    f.StartWiFiSync();
    EXPECT_FALSE(f.WiFiSyncHost().IsServerRunning());
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(prompts.ShownTexts().front().contains(QString::number(endpoints.iPhonePort)))
        << prompts.ShownTexts().front().toStdString();
    // Once the port is free, choosing Wi-Fi again starts the host.
    ::close(taken);
    f.StartWiFiSync();
    EXPECT_TRUE(f.WiFiSyncHost().IsServerRunning()) << f.WiFiSyncHost().LastError();
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
}

TEST_F(WiFiSyncWindowsTest, LeavingWiFiSyncStopsTheHost)
{
    CMainFrame& f = MakeFrame();
    f.WiFiSyncHost().SetEndpoints(LoopbackEndpoints());
    Prefs()->SetSyncMethod(2);
    f.StartWiFiSync();
    ASSERT_TRUE(f.WiFiSyncHost().IsServerRunning());
    // The account check found the method changed elsewhere: still Wi-Fi.
    f.PostFrameMessage(vk::msg::WM_ACCOUNT_INFO_CHANGED);
    Settle();
    EXPECT_TRUE(f.WiFiSyncHost().IsServerRunning());
    for (const int method : {1, 3}) {
        Prefs()->SetSyncMethod(2);
        f.StartWiFiSync();
        ASSERT_TRUE(f.WiFiSyncHost().IsServerRunning());
        Prefs()->SetSyncMethod(method);
        f.PostFrameMessage(vk::msg::WM_ACCOUNT_INFO_CHANGED);
        Settle();
        EXPECT_FALSE(f.WiFiSyncHost().IsServerRunning()) << method;
        EXPECT_FALSE(f.WiFiSyncHost().IsRunning(CWiFiSyncHost::kiPhoneDiscovery));
    }
}

// ---- a whole sync through the frame

class WiFiSyncFrameRestoreTest : public WiFiSyncFrameTest, public testing::WithParamInterface<bool> {
};

TEST_P(WiFiSyncFrameRestoreTest, HandheldSyncsThroughTheFramesHostAndTheFrameFollows)
{
    const bool restore = GetParam();
    std::vector<std::array<QString, 3>> confirmations;
    vk::SetModalRunner([&](QDialog& dialog) {
        auto* confirmation = qobject_cast<CSyncConfirmationDlg*>(&dialog);
        if (!confirmation) {
            dialog.accept();
            return dialog.result();
        }
        confirmations.push_back({confirmation->CountText(0), confirmation->CountText(1), confirmation->CountText(2)});
        EXPECT_TRUE(confirmation->RestoreButton()->isVisibleTo(confirmation));
        if (restore)
            confirmation->RestoreButton()->click();
        else
            confirmation->DoneButton()->click();
        return dialog.result();
    });
    CMainFrame& f = MakeFrame();
    int iconReloads = 0;
    FrameHooks().reloadIconLists = [&iconReloads] { ++iconReloads; };
    f.WiFiSyncHost().SetEndpoints(LoopbackEndpoints());
    Prefs()->SetSyncMethod(2);
    Prefs()->SetSyncTime(0, true);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(2, true);
    f.StartWiFiSync();
    ASSERT_TRUE(f.WiFiSyncHost().IsServerRunning()) << f.WiFiSyncHost().LastError();
    ASSERT_FALSE(WalletHas("Harbour Locker"));

    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    const std::uint16_t discovery = f.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneDiscovery);
    const std::uint16_t listener = f.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneListener);
    auto handheld = std::async(std::launch::async, [=] {
        const auto answer = vkpeer::DiscoverDesktop(vkpeer::EHandheldKind::iPhone, discovery);
        if (!answer)
            return vkpeer::HandheldTranscript{};
        vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, handheldPath);
        vkpeer::HandheldScript script;
        script.icons = {{"1003.png", "a handheld's icon"}};
        return peer.Run(vkpeer::ConnectTcp(answer->fromAddress, listener), script);
    });

    CSyncInfoView* strip = f.NavigationPane()->SyncInfoPage();
    bool sawProgress = false, sawSynchronizing = false, sawReadOnly = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        sawProgress = sawProgress || !ProgressWindows().empty();
        sawSynchronizing = sawSynchronizing || strip->Text() == QStringLiteral("Synchronizing...");
        sawReadOnly = sawReadOnly || f.IsRecordsReadOnly();
        if (handheld.wait_for(0ms) == std::future_status::ready && Prefs()->GetSyncTime(true) != 0 &&
            !f.IsRecordsReadOnly())
            break;
    }
    const auto transcript = handheld.get();
    Settle();
    while (confirmations.empty() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Settle();
    EXPECT_TRUE(transcript.ended);
    EXPECT_TRUE(transcript.failureCodes.empty());
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(sawSynchronizing);
    EXPECT_TRUE(sawReadOnly);
    EXPECT_TRUE(ProgressWindows().empty()) << "the progress window closed with the sync";
    // The icon the handheld brought shows without a restart.
    EXPECT_EQ(iconReloads, 1);
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations.front(), (std::array<QString, 3>{"1", "0", "0"}));
    if (restore) {
        // The wallet is back as it was before the sync, in the file and in
        // the frame, and the last sync is the one before.
        EXPECT_FALSE(WalletHas("Harbour Locker"));
        EXPECT_EQ(Prefs()->GetSyncTime(true), 0);
        EXPECT_EQ(strip->Text(), QStringLiteral("Not Sync'd Yet"));
        EXPECT_FALSE(CHandheldSyncController::HasRestorePoint());
    } else {
        // The frame read the wallet the sync wrote and shows the last sync.
        EXPECT_TRUE(WalletHas("Harbour Locker"));
        EXPECT_NE(Prefs()->GetSyncTime(true), 0);
        EXPECT_EQ(strip->Text(), CSyncInfoView::FormatLastSync(Prefs()->GetSyncTime(true)));
        CHandheldSyncController::DropRestorePoint();
    }
    // Discovery answers again for the next handheld.
    EXPECT_TRUE(f.WiFiSyncHost().IsRunning(CWiFiSyncHost::kiPhoneDiscovery));
    EXPECT_TRUE(vkpeer::DiscoverDesktop(vkpeer::EHandheldKind::iPhone,
                                        f.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneDiscovery)));
    // The discovery sockets made at the sync's end share their ports with no
    // other socket, which would take their requests.
    for (const auto slot : {CWiFiSyncHost::kiPhoneDiscovery, CWiFiSyncHost::kAndroidDiscovery}) {
        const int sharer = vkpeer::LoopbackUdpSocket(f.WiFiSyncHost().Port(slot), true);
        EXPECT_LT(sharer, 0) << "slot " << slot;
        if (sharer >= 0)
            ::close(sharer);
    }
}

INSTANTIATE_TEST_SUITE_P(DoneOrRestore, WiFiSyncFrameRestoreTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Restore" : "Done");
                         });

// "Device Overwrites Desktop" replaces every record of the desktop with the
// handheld's one: the summary says what went and what came, and its
// Restore brings the desktop's records back, attachment file and all.
TEST_F(WiFiSyncFrameTest, DeviceOverwritesDesktopShowsItsSummaryWithAWorkingRestore)
{
    std::vector<std::array<QString, 3>> summaries;
    vk::SetModalRunner([&](QDialog& dialog) {
        auto* summary = qobject_cast<CSyncConfirmationDlg*>(&dialog);
        if (!summary) {
            dialog.accept();
            return dialog.result();
        }
        summaries.push_back({summary->CountText(0), summary->CountText(1), summary->CountText(2)});
        summary->RestoreButton()->click();
        return dialog.result();
    });
    CMainFrame& f = MakeFrameWithHost();
    CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(1, true);
    const auto before = LiveTitles();
    ASSERT_EQ(before.size(), 4u);
    const std::string attachment = Find(ferry)->GetAttachmentFileName().toStdString();
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    auto handheld = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntil([&] {
        return handheld.wait_for(0ms) == std::future_status::ready && !summaries.empty() && !f.IsRecordsReadOnly();
    }));
    Settle();
    EXPECT_TRUE(handheld.get().failureCodes.empty());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries.front(), (std::array<QString, 3>{"1", "4", "0"}));
    EXPECT_EQ(LiveTitles(), before);
    EXPECT_TRUE(QFileInfo::exists(CAttachmentCipher::GetFilesFolder() + u'/' + QString::fromStdString(attachment)));
}

// "Desktop Overwrites Device" replaces the handheld's one record with the
// desktop's four: the summary says what changed on the handheld, its Restore
// asks for the handheld's own file back at its next sync and says so, and
// that sync puts the file back as it was and the user hears it. The
// desktop's records stay as they were throughout.
TEST_F(WiFiSyncFrameTest, DesktopOverwritesDeviceShowsTheHandheldsChangesAndPutsItsFileBack)
{
    vk::CHandheldWayBack::ForgetEndedForTests();
    std::vector<std::array<QString, 3>> summaries;
    QString note;
    QStringList told;
    vk::SetModalRunner([&](QDialog& dialog) {
        auto* summary = qobject_cast<CSyncConfirmationDlg*>(&dialog);
        if (!summary) {
            dialog.accept();
            return dialog.result();
        }
        summaries.push_back({summary->CountText(0), summary->CountText(1), summary->CountText(2)});
        note = summary->NoteText();
        summary->show();
        summary->grab().save(GalleryDir() + QStringLiteral("/sync-summary-desktop-overwrites-device.png"));
        prompts.Clear();
        summary->RestoreButton()->click();
        told = prompts.ShownTexts();
        return dialog.result();
    });
    CMainFrame& f = MakeFrameWithHost();
    CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(0, true);
    const auto before = LiveTitles();
    ASSERT_EQ(before.size(), 4u);
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    const std::string original = vktest::ReadFile(handheldPath);
    auto handheld = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntil([&] {
        return handheld.wait_for(0ms) == std::future_status::ready && !summaries.empty() && !f.IsRecordsReadOnly();
    }));
    Settle();
    EXPECT_TRUE(handheld.get().failureCodes.empty());
    ASSERT_EQ(summaries.size(), 1u);
    // The desktop's four came, the handheld's own went.
    EXPECT_EQ(summaries.front(), (std::array<QString, 3>{"4", "1", "0"}));
    EXPECT_TRUE(note.contains(QStringLiteral("next time it syncs")));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.front().contains(QStringLiteral("will be put back"))) << told.front().toStdString();
    EXPECT_TRUE(vktest::ReadFile(handheldPath) != original);
    EXPECT_EQ(LiveTitles(), before);

    prompts.Clear();
    auto again = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntil([&] {
        return again.wait_for(0ms) == std::future_status::ready && !prompts.ShownTexts().isEmpty();
    }));
    Settle();
    EXPECT_TRUE(again.get().failureCodes.empty());
    EXPECT_TRUE(vktest::ReadFile(handheldPath) == original);
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(prompts.ShownTexts().front().contains(QStringLiteral("were put back as they were before")));
    EXPECT_EQ(summaries.size(), 1u);
    EXPECT_EQ(LiveTitles(), before);
}

// An edit open in the window when a handheld starts to sync is saved or
// dropped first (the user is asked, as before a switch of views), so the
// merged wallet never overwrites what was saved while the sync ran.
TEST_F(WiFiSyncFrameTest, AnEditOpenWhenASyncStartsIsKeptWithTheMerge)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    CRecordDetailsForm* form = f.RecordsView()->Form();
    form->ShowRecord(mail, true);
    ASSERT_TRUE(form->IsEditMode());
    form->Field(1)->SetValue(QStringLiteral("ada@harbour.example"));
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);

    // The handheld holds the conversation just after the desktop has read
    // its wallet, while the test saves the edit if it is still open.
    std::atomic<bool> merging{false}, saved{false};
    auto handheld = StartHandheld(f, handheldPath, HoldAfterTheRead(merging, saved));
    ASSERT_TRUE(RunUntil([&] { return merging.load(); }));
    if (form->IsEditMode())
        form->OnSave();
    saved = true;
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    const auto transcript = handheld.get();
    Settle();
    EXPECT_TRUE(transcript.failureCodes.empty());
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    // The edit is in the frame's wallet and in the file.
    EXPECT_EQ(Find(mail)->GetValueText(1), QStringLiteral("ada@harbour.example"));
    CDatabaseObj file(wallet->GetPath());
    ASSERT_EQ(file.Load(), 0);
    const auto* stored = file.GetRecordList().FindByUID(mail);
    ASSERT_TRUE(stored);
    EXPECT_EQ(static_cast<const CRecord*>(stored)->GetValueText(1), QStringLiteral("ada@harbour.example"));
    CHandheldSyncController::DropRestorePoint();
}

// A handheld's sync that comes while a question is open.
class WiFiSyncUnderQuestionTest : public WiFiSyncFrameTest {
protected:
    struct SRun {
        bool ended = false;
        bool windowOverTheQuestion = false;
        vkpeer::HandheldTranscript transcript;
    };
    // Starts the handheld's conversation and runs it to its end (the
    // handheld heard its last word and the records are the user's again),
    // noting whether a progress window stood over the question meanwhile.
    SRun RunHandheld(CMainFrame& f, const std::string& handheldPath)
    {
        SRun run;
        auto handheld = StartHandheld(f, handheldPath);
        run.ended = RunUntil(
            [&] {
                run.windowOverTheQuestion = run.windowOverTheQuestion || !ProgressWindows().empty();
                return handheld.wait_for(0ms) == std::future_status::ready && !f.IsRecordsReadOnly();
            },
            20000);
        if (run.ended)
            run.transcript = handheld.get();
        return run;
    }
};

// A question open while an edit is, when a handheld starts to sync: the sync
// is refused at once (the handheld hears that it failed) instead of waiting
// behind the question longer than the handheld waits; no window stands over
// the question and nothing is asked inside it; the footer keeps the last
// sync's time; once the question is answered the user is told why the sync
// did not start, and the edit is still open.
TEST_F(WiFiSyncUnderQuestionTest, ASyncWhileAQuestionStandsOverAnEditIsRefusedWithAWord)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    CRecordDetailsForm* form = f.RecordsView()->Form();
    form->ShowRecord(mail, true);
    ASSERT_TRUE(form->IsEditMode());
    form->Field(1)->SetValue(QStringLiteral("ada@harbour.example"));
    const int syncTime = Prefs()->GetSyncTime(true);
    CSyncInfoView* strip = f.NavigationPane()->SyncInfoPage();
    const QString footer = strip->Text();
    prompts.Clear();
    prompts.QueueAnswer(kPromptOk);
    prompts.QueueAnswer(kPromptOk);
    SRun run;
    // The whole conversation runs while the question is open.
    CPromptsWithEvents nesting(prompts, [&] { run = RunHandheld(f, handheldPath); });
    vk::ShowText(QStringLiteral("A question left open"), EPromptButtons::Ok, EPromptIcon::Information);
    ASSERT_TRUE(run.ended);
    Settle();
    EXPECT_EQ(nesting.deepest, 1) << "a question inside the question";
    EXPECT_FALSE(run.windowOverTheQuestion);
    EXPECT_EQ(run.transcript.failureCodes, std::vector<std::string>{"00000005"});
    EXPECT_EQ(prompts.ShownTexts(),
              (QStringList{QStringLiteral("A question left open"), vk::HandheldSyncRefusedForQuestionText()}));
    EXPECT_FALSE(WalletHas("Harbour Locker"));
    EXPECT_TRUE(form->IsEditMode());
    EXPECT_EQ(Prefs()->GetSyncTime(true), syncTime);
    EXPECT_EQ(strip->Text(), footer);
    CHandheldSyncController::DropRestorePoint();
}

namespace {

// The program's own message boxes: each box's text is kept and the box
// answered from its own loop; inside the first one, `whileOpen` runs first.
class CBoxesAnswered : public QObject {
public:
    explicit CBoxesAnswered(std::function<void(QMessageBox*)> whileOpen) : m_whileOpen(std::move(whileOpen))
    {
        m_previous = vk::SetPrompts(&m_boxes);
        qApp->installEventFilter(this);
    }
    ~CBoxesAnswered() override
    {
        qApp->removeEventFilter(this);
        vk::SetPrompts(m_previous);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && !m_seen.count(box)) {
            m_seen.insert(box);
            texts.append(box->text());
            QTimer::singleShot(0, box, [this, box] {
                if (auto run = std::exchange(m_whileOpen, {}))
                    run(box);
                box->buttons().front()->click();
            });
        }
        return false;
    }

    QStringList texts;

private:
    CMessageBoxPrompts m_boxes;
    IPrompts* m_previous = nullptr;
    std::function<void(QMessageBox*)> m_whileOpen;
    std::set<QObject*> m_seen;
};

}  // namespace

// The same on a screen, with the program's own boxes: the question stays in
// sight with no progress window over it while the handheld's sync comes and
// is refused, and the word follows the answer (build/gallery/).
TEST_F(WiFiSyncUnderQuestionTest, ARefusedSyncLeavesTheQuestionInSight)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    f.show();
    CRecordDetailsForm* form = f.RecordsView()->Form();
    form->ShowRecord(mail, true);
    ASSERT_TRUE(form->IsEditMode());
    form->Field(1)->SetValue(QStringLiteral("ada@harbour.example"));
    SRun run;
    QImage screen;
    CBoxesAnswered boxes([&](QMessageBox* question) {
        run = RunHandheld(f, handheldPath);
        RunUntil([] { return false; }, 300);
        screen = question->screen()->grabWindow(0).toImage();
    });
    vk::ShowText(QStringLiteral("A question left open"), EPromptButtons::Ok, EPromptIcon::Information);
    ASSERT_TRUE(run.ended);
    RunUntil([&] { return boxes.texts.size() >= 2; }, 5000);
    Settle();
    EXPECT_FALSE(run.windowOverTheQuestion);
    EXPECT_EQ(run.transcript.failureCodes, std::vector<std::string>{"00000005"});
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("A question left open"),
                                        vk::HandheldSyncRefusedForQuestionText()}));
    // Offscreen there is no screen to picture.
    if (!screen.isNull()) {
        EXPECT_TRUE(screen.save(GalleryDir() + QStringLiteral("/sync-refused-under-question.png")));
    }
    CHandheldSyncController::DropRestorePoint();
}

// A handheld that knows the password but sends a file whose write-back never
// ends: the time budget ends the sync with nothing of the user's changed, and
// while such a sync still runs, closing the window ends it at once.
TEST_F(WiFiSyncFrameTest, AHostileDatabaseChangesNothingAndTheWindowStillClosesAtOnce)
{
    CMainFrame& f = MakeFrameWithHost();
    Prefs()->SetWiFiSyncMode(0, false);  // the next sync's direction differs from the default
    const auto walletFile = [this] {
        QFile file(wallet->GetPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = walletFile();
    const auto nothingChanged = [&](const char* what) {
        Settle();
        EXPECT_EQ(walletFile(), before) << what;
        EXPECT_FALSE(WalletHas("Harbour Locker")) << what;
        EXPECT_EQ(Prefs()->GetSyncTime(true), 0) << what << ": a failed sync is no last sync";
        EXPECT_EQ(Prefs()->GetWiFiSyncMode(true), 2) << what << ": the next sync's direction still waits for it";
        EXPECT_TRUE(f.WiFiSyncHost().IsRunning(CWiFiSyncHost::kiPhoneDiscovery)) << what;
    };

    // A file with code of its own in it is refused before any of it runs.
    const std::string hostilePath = home.Base() + "/hostile.db";
    WriteHandheld(hostilePath);
    ASSERT_TRUE(vkpeer::ExecOnHandheldDb(
        hostilePath, "CREATE VIEW spin AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                     "SELECT max(x) FROM n; "
                     "CREATE TRIGGER spinning AFTER INSERT ON RECORDSTABLE BEGIN SELECT * FROM spin; END;"));
    auto refused = StartHandheld(f, hostilePath);
    ASSERT_TRUE(RunUntil([&] { return refused.wait_for(0ms) == std::future_status::ready && !f.IsRecordsReadOnly(); }));
    EXPECT_EQ(refused.get().failureCodes, std::vector<std::string>{"00000007"});
    nothingChanged("code in the file");

    // Plain rows, far too many to read within the time budget.
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    ASSERT_TRUE(vkpeer::ExecOnHandheldDb(
        handheldPath, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300000) "
                      "INSERT INTO CATAGORIESTABLE SELECT printf('%016X', x), randomblob(8), x FROM n;"));
    f.WiFiSyncHost().iPhoneController().SetDatabaseTimeBudget(std::chrono::milliseconds(100));
    auto first = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntil([&] { return first.wait_for(0ms) == std::future_status::ready && !f.IsRecordsReadOnly(); }));
    EXPECT_EQ(first.get().failureCodes, std::vector<std::string>{"00000005"});
    nothingChanged("over the time budget");

    f.WiFiSyncHost().iPhoneController().SetDatabaseTimeBudget(std::chrono::seconds(60));
    std::atomic<bool> merging{false};
    vkpeer::HandheldScript script;
    script.onWord = [&merging](const std::string& word) { merging = merging || word == "SyncModeSynchronization"; };
    auto second = StartHandheld(f, handheldPath, script);
    ASSERT_TRUE(RunUntil([&] { return merging.load(); }));
    RunUntil([] { return false; }, 500);  // into the long read
    QElapsedTimer closing;
    closing.start();
    frame.reset();
    EXPECT_LT(closing.elapsed(), vktest::Scaled(std::chrono::milliseconds(3000)).count());
    second.get();
    EXPECT_EQ(walletFile(), before);
}

// A handheld whose wallet still has the master password this computer
// changed is refused ("00000001"), and the desktop user learns what to do.
TEST_F(WiFiSyncFrameTest, AHandheldWithAnotherPasswordIsRefusedAndTheUserToldWhatToDo)
{
    CMainFrame& f = MakeFrameWithHost();
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    ASSERT_TRUE(wallet->ChangePassword(QStringLiteral("a newer password")));
    prompts.Clear();
    auto refused = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntil([&] { return refused.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(refused.get().failureCodes, std::vector<std::string>{"00000001"});
    ASSERT_TRUE(RunUntil([&] { return prompts.ShownTexts().contains(vk::HandheldPasswordMismatchText()); }));
    EXPECT_EQ(prompts.ShownTexts().count(vk::HandheldPasswordMismatchText()), 1);
    EXPECT_FALSE(WalletHas("Harbour Locker"));
}

// Leaving Wi-Fi sync while a handheld syncs would cut its conversation: the
// switch is refused, with a word why, and the sync runs to its end.
TEST_F(WiFiSyncFrameTest, TheSyncMethodStaysWhileAHandheldSyncs)
{
    CUtilities::SetConnectivityProbe([] { return true; });
    int asked = 0;
    CSettingsSync::SetSaveMethod([&asked](int) {
        ++asked;
        return 1;
    });
    CMainFrame& f = MakeFrameWithHost();
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    std::atomic<bool> syncing{false}, switched{false};
    auto handheld = StartHandheld(f, handheldPath, HoldAt("SendiPhoneDatabase", syncing, switched));
    ASSERT_TRUE(RunUntil([&] { return syncing.load(); }));
    ASSERT_TRUE(f.ShowSettingsView(CSettingsListPane::kSync));
    auto* pane = f.findChild<CSettingsSync*>();
    ASSERT_TRUE(pane);
    prompts.Clear();
    pane->MethodButton(3)->click();
    switched = true;
    EXPECT_EQ(Prefs()->GetSyncMethod(), 2);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(f.WiFiSyncHost().IsServerRunning());
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    const auto transcript = handheld.get();
    Settle();
    EXPECT_TRUE(transcript.ended);
    EXPECT_TRUE(transcript.failureCodes.empty());
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    CHandheldSyncController::DropRestorePoint();
    CSettingsSync::SetSaveMethod({});
}

// The account check ("sync method changed on another computer") and the
// offers to switch to cloud move the sync method while a handheld syncs: the
// host is not stopped under the conversation, which runs to its end, and
// stops once the frame hears the sync finished.
TEST_F(WiFiSyncFrameTest, AMethodChangedDuringASyncStopsTheHostOnlyAfterIt)
{
    CMainFrame& f = MakeFrameWithHost();
    const std::string handheldPath = home.Base() + "/handheld.db";
    WriteHandheld(handheldPath);
    std::atomic<bool> syncing{false}, moved{false};
    auto handheld = StartHandheld(f, handheldPath, HoldAt("SendiPhoneDatabase", syncing, moved));
    ASSERT_TRUE(RunUntil([&] { return syncing.load(); }));
    Prefs()->SetSyncMethod(1);
    f.FollowSyncMethod();
    moved = true;
    EXPECT_TRUE(f.WiFiSyncHost().IsServerRunning());
    ASSERT_TRUE(RunUntil([&] {
        return handheld.wait_for(0ms) == std::future_status::ready && !f.IsRecordsReadOnly() &&
               !f.WiFiSyncHost().IsServerRunning();
    }));
    const auto transcript = handheld.get();
    Settle();
    EXPECT_TRUE(transcript.ended);
    EXPECT_TRUE(transcript.failureCodes.empty());
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    EXPECT_FALSE(f.WiFiSyncHost().IsServerRunning());
    CHandheldSyncController::DropRestorePoint();
}

// ---- which sync a summary undoes, and what the user hears

class WiFiSyncTwoSummariesTest : public WiFiSyncFrameTest, public testing::WithParamInterface<bool> {
};

// An iPhone's summary is left open while an Android handheld syncs and its
// summary opens over it. Each names its handheld; Restore undoes the sync of
// its own summary only, or says why it cannot, and says what it did.
TEST_P(WiFiSyncTwoSummariesTest, EachSummaryRestoresItsOwnSyncOrSaysWhyNot)
{
    const bool restoreTheLatest = GetParam();
    CMainFrame* frame = nullptr;
    const std::string androidPath = home.Base() + "/android.db";
    WriteHandheld(androidPath, "Quayside Lantern Club", 4343, "5A5A00000000ABCE");
    std::future<vkpeer::HandheldTranscript> android;
    QStringList summaries, told;
    int closed = 0;
    vk::SetModalRunner([&](QDialog& dialog) {
        auto* summary = qobject_cast<CSyncConfirmationDlg*>(&dialog);
        if (!summary) {
            dialog.accept();
            return dialog.result();
        }
        summaries << summary->HandheldText();
        const bool iPhoneSummary = summaries.size() == 1;
        summary->show();
        summary->grab().save(GalleryDir() + (iPhoneSummary ? QStringLiteral("/sync-summary-iphone.png")
                                                           : QStringLiteral("/sync-summary-android.png")));
        if (iPhoneSummary) {
            android = StartHandheld(*frame, androidPath, {}, vkpeer::EHandheldKind::Android);
            RunUntil([&] { return closed == 1; });
        }
        const bool restoreHere = iPhoneSummary != restoreTheLatest;
        if (restoreHere) {
            prompts.Clear();
            summary->RestoreButton()->click();
            told = prompts.ShownTexts();
        }
        // A Restore that was refused leaves the summary open.
        if (summary->isVisible())
            summary->DoneButton()->click();
        ++closed;
        return dialog.result();
    });
    CMainFrame& f = MakeFrameWithHost();
    frame = &f;
    const std::string iPhonePath = home.Base() + "/handheld.db";
    WriteHandheld(iPhonePath);
    auto iPhone = StartHandheld(f, iPhonePath);
    ASSERT_TRUE(RunUntil([&] { return closed == 2; }));
    ASSERT_TRUE(android.valid());
    EXPECT_TRUE(iPhone.get().ended);
    EXPECT_TRUE(android.get().ended);
    Settle();

    ASSERT_EQ(summaries.size(), 2);
    EXPECT_TRUE(summaries[0].contains(QStringLiteral("the iPhone or iPad at 127.0.0.1"))) << summaries[0].toStdString();
    EXPECT_TRUE(summaries[1].contains(QStringLiteral("the Android handheld at 127.0.0.1"))) << summaries[1].toStdString();
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    if (restoreTheLatest) {
        EXPECT_FALSE(WalletHas("Quayside Lantern Club"));
        EXPECT_EQ(told, QStringList{QStringLiteral("Your records were put back as they were before the sync with the "
                                                   "Android handheld at 127.0.0.1.")});
    } else {
        // The iPhone's Restore would undo the Android's sync too: refused.
        EXPECT_TRUE(WalletHas("Quayside Lantern Club"));
        EXPECT_EQ(told, QStringList{QStringLiteral("A later sync changed your records after the sync with the iPhone "
                                                   "or iPad at 127.0.0.1, so it was not undone. Nothing was changed.")});
    }
    CHandheldSyncController::DropRestorePoint();
}

INSTANTIATE_TEST_SUITE_P(RestoreOn, WiFiSyncTwoSummariesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TheLatest" : "TheOlder");
                         });

// The handheld took the merged file and reads on: the records are the
// user's again, not read-only until the handheld is done.
TEST_F(WiFiSyncFrameTest, RecordsCanBeEditedOnceTheHandheldTookTheMergedFile)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    std::atomic<bool> reading{false}, release{false};
    auto handheld = StartHandheld(f, handheldPath, HoldAt("EndOfFiles", reading, release));
    ASSERT_TRUE(RunUntil([&] { return reading.load(); }));
    EXPECT_TRUE(RunUntil([&] { return !f.IsRecordsReadOnly(); }, 5000));
    EXPECT_FALSE(CHandheldSyncTurn::IsTaken());
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    release = true;
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    EXPECT_TRUE(handheld.get().ended);
    CHandheldSyncController::DropRestorePoint();
}

// A handheld that drops once it has the merged file: the merge stays, and
// the user is told the handheld did not answer.
TEST_F(WiFiSyncFrameTest, ASyncThatEndedWithoutTheHandheldsLastAnswerIsTold)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    vkpeer::HandheldScript dropping;
    dropping.closeAfter = "EndOfFiles";
    prompts.Clear();
    auto handheld = StartHandheld(f, handheldPath, dropping, vkpeer::EHandheldKind::Android);
    ASSERT_TRUE(RunUntil(
        [&] {
            return handheld.wait_for(0ms) == std::future_status::ready && !f.WiFiSyncHost().IsConversationRunning() &&
                   !prompts.ShownTexts().isEmpty();
        },
        30000));
    Settle();
    EXPECT_FALSE(handheld.get().ended);
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{QStringLiteral("The sync with the Android handheld at 127.0.0.1 ended before the handheld "
                                         "answered. The records it brought are kept on this computer, but the handheld "
                                         "may not have this computer's records: sync again to bring both up to date.")});
    EXPECT_TRUE(WalletHas("Harbour Locker"));
    CHandheldSyncController::DropRestorePoint();
}

} // namespace
