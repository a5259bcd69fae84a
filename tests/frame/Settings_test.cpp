// The settings view: the list switches panes, every general setting goes from
// its control to the preferences file and back into a new pane, the generator
// keeps something to generate from and a new display font reaches the views.
#include "FrameFixture.h"

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "support/FakeServiceSetup.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "core/GuiServices.h"
#include "shell/AppServices.h"
#include "shell/QtGuiServices.h"
#include "views/ChangePwdDialog.h"

#include "controls/DisplayFonts.h"
#include "controls/IconListCtrl.h"
#include "controls/ModalRunner.h"
#include "core/DatabaseObj.h"
#include "core/DisplayFont.h"
#include "res/StringTable.h"
#include "shell/SettingsAccount.h"
#include "shell/SettingsFrameView.h"
#include "shell/SettingsGeneral.h"
#include "shell/SettingsListPane.h"
#include "shell/SettingsSync.h"
#include "shell/VellSplitterWnd.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QFontDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace frametest;

namespace {

// Panes are made and replaced as the user moves between entries, so the helpers look them up anew
// on each call; a pointer kept across a switch goes stale.
class SettingsTest : public FrameTest {
protected:
    // The modal runner outlives a test body, and the runners set below capture that body's locals
    // by reference. It is emptied before the frame is torn down, so that no dialog opened late can
    // call into a dead lambda.
    void TearDown() override
    {
        vk::SetModalRunner({});
        FrameTest::TearDown();
    }

    CSettingsListPane* List() { return frame->findChild<CSettingsListPane*>(); }
    // Null while another pane is shown; the tests use that as the sign that the general pane is
    // gone.
    CSettingsGeneral* General() { return frame->findChild<CSettingsGeneral*>(); }

    // A fresh general pane, as the user gets when coming back to it.
    CSettingsGeneral& Reopen()
    {
        // The trip to the records view is what forces a new pane: picking the entry already shown
        // keeps the old one. The new pane has to fill its controls from the preferences, so what
        // it shows proves what was stored.
        EXPECT_TRUE(frame->ShowRecordsView(0));
        EXPECT_TRUE(frame->ShowSettingsView(0));
        QApplication::processEvents();
        CSettingsGeneral* pane = General();
        // An ASSERT macro needs a function returning void, so this check is an EXPECT.
        EXPECT_TRUE(pane);
        return *pane;
    }

    void ClickEntry(int row)
    {
        // A real mouse click on the middle of the row, sent to the viewport because visualRect
        // gives viewport coordinates.
        CIconListCtrl* list = List()->List();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }

    // setText does not emit editingFinished, so the signal is sent by hand as if the user had left
    // the box. This also goes round any input validator, so that "0" and an empty text reach the
    // pane's own handling.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->editingFinished();
    }

    // A word instead of a bool lets check boxes and text boxes share one expected column in the
    // settings table.
    static QString Shown(QCheckBox* box) { return box->isChecked() ? QStringLiteral("on") : QStringLiteral("off"); }
};

} // namespace

TEST_F(SettingsTest, TheListShowsThePanePickedAndTheAccountPanelReachesItsPane)
{
    CMainFrame& f = MakeFrame();
    ASSERT_TRUE(f.ShowSettingsView(0));
    QApplication::processEvents();
    ASSERT_TRUE(List());
    ASSERT_TRUE(General());
    // The settings list takes the first place in the inner splitter, with the pane beside it.
    EXPECT_EQ(f.InnerSplitter()->widget(0), List());
    EXPECT_EQ(List()->CurrentEntry(), CSettingsListPane::kGeneral);

    ClickEntry(CSettingsListPane::kSync);
    EXPECT_EQ(List()->CurrentEntry(), CSettingsListPane::kSync);
    QApplication::processEvents();
    // Switching removes the general pane, it does not just cover it: findChild would still find a
    // hidden one.
    EXPECT_FALSE(General());
    // The highlighted row is checked apart from CurrentEntry, since the list's selection and the
    // pane shown are separate states that could drift apart.
    const QModelIndexList selected = List()->List()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), CSettingsListPane::kSync);

    // The entry already shown: nothing is made anew.
    ClickEntry(CSettingsListPane::kGeneral);
    QApplication::processEvents();
    CSettingsGeneral* pane = General();
    ASSERT_TRUE(pane);
    // The first click on this entry came from the sync pane and had to build a pane. This second
    // one finds the entry already shown, so the same pointer must come back.
    ClickEntry(CSettingsListPane::kGeneral);
    QApplication::processEvents();
    EXPECT_EQ(General(), pane);

    // The account panel asks for the account pane directly.
    ASSERT_TRUE(f.ShowRecordsView(0));
    // Here the pane is chosen by the argument and not by a click, and the list has to follow it.
    ASSERT_TRUE(f.ShowSettingsView(CSettingsListPane::kAccount));
    EXPECT_EQ(List()->CurrentEntry(), CSettingsListPane::kAccount);
    EXPECT_EQ(Prefs()->GetActiveView(), kViewSettings);
}

// Keys move the settings list's highlight as a click does: the pane of the
// entry highlighted shows, and a Ctrl+click leaves the highlight on it.
TEST_F(SettingsTest, KeysShowThePaneOfTheEntryTheyMoveTo)
{
    CMainFrame& f = MakeFrame();
    ASSERT_TRUE(f.ShowSettingsView(0));
    QApplication::processEvents();
    CIconListCtrl* list = List()->List();
    // Checks four things that must agree after each key: the list's entry, whether the general
    // pane exists, the single selected row and the current index. An ASSERT inside the lambda
    // leaves only the lambda, so later steps still run.
    auto expectOn = [&](int entry, const char* where) {
        SCOPED_TRACE(where);
        QApplication::processEvents();
        EXPECT_EQ(List()->CurrentEntry(), entry);
        EXPECT_EQ(General() != nullptr, entry == CSettingsListPane::kGeneral);
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first().row(), entry);
        EXPECT_EQ(list->currentIndex().row(), entry);
    };
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    expectOn(CSettingsListPane::kSync, "Down");
    QTest::keyClick(list, Qt::Key_End);
    expectOn(CSettingsListPane::kAccount, "End");
    QTest::keyClick(list, Qt::Key_Home);
    expectOn(CSettingsListPane::kGeneral, "Home");
    const QRect general = list->visualRect(list->model()->index(CSettingsListPane::kGeneral, 0));
    // In an extended selection, Ctrl+click on the selected row would deselect it and leave a pane
    // with no highlight. The list must keep exactly this row selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, general.center());
    expectOn(CSettingsListPane::kGeneral, "Ctrl+click");
}

// One table drives all settings. The rows share the same preferences and run in order, so a row
// may start from what an earlier one stored: "auto-lock 0" expects the 25 written just before it,
// and moving or removing a row can break the ones after it.
TEST_F(SettingsTest, EveryGeneralSettingGoesToThePreferencesAndBack)
{
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(0));
    auto prefs = Prefs();
    struct Row {
        const char* what;
        // Takes the pane as an argument because each row works on a newly made one.
        std::function<void(CSettingsGeneral&)> change;
        // Reads the value from where it is kept and not from the control, as text so that numbers
        // and flags compare alike.
        std::function<QString()> stored;
        QString expectStored;
        // Reads the control of a second new pane, so it cannot just echo the edit made in the
        // first.
        std::function<QString(CSettingsGeneral&)> shown;
        QString expectShown;
    };
    // Turns a pointer to a pane's getter into a function that reads the box's text; the pane is
    // supplied later, when the row is checked.
    const auto text = [](QLineEdit* (CSettingsGeneral::*edit)() const) {
        return [edit](CSettingsGeneral& p) { return (p.*edit)()->text(); };
    };
    const auto box = [](QCheckBox* (CSettingsGeneral::*check)() const) {
        return [check](CSettingsGeneral& p) { return Shown((p.*check)()); };
    };
    const auto num = [](int value) { return QString::number(value); };
    // A click toggles a box, so the expected value of each check box row is the opposite of what
    // the test home starts with: "lock sound" starts on and ends as 0, "clear clipboard" starts
    // off and ends as 1.
    const std::vector<Row> rows = {
        {"lock sound", [](auto& p) { p.LockSound()->click(); }, [&] { return num(prefs->GetPlayLockSound()); }, "0",
         box(&CSettingsGeneral::LockSound), "off"},
        {"clear clipboard", [](auto& p) { p.ClearClipboard()->click(); },
         [&] { return num(prefs->GetClearClipboardOnExit()); }, "1", box(&CSettingsGeneral::ClearClipboard), "on"},
        {"clear filters", [](auto& p) { p.ClearFilters()->click(); },
         [&] { return num(prefs->GetClearFiltersOnExit()); }, "0", box(&CSettingsGeneral::ClearFilters), "off"},
        {"auto-fill", [](auto& p) { p.AutoFill()->click(); }, [&] { return num(prefs->GetAutoFillWebLogins()); }, "1",
         box(&CSettingsGeneral::AutoFill), "on"},
        {"auto-submit", [](auto& p) { p.AutoSubmit()->click(); },
         [&] { return num(prefs->GetAutoSubmitWebLogins()); }, "1", box(&CSettingsGeneral::AutoSubmit), "on"},
        {"compact view", [](auto& p) { p.CompactView()->click(); }, [&] { return num(prefs->GetCompactView()); },
         "1", box(&CSettingsGeneral::CompactView), "on"},
        {"auto-lock 25", [](auto& p) { Type(p.AutoLockMinutes(), "25"); },
         [&] { return num(prefs->GetAutoLockMinutes()); }, "25", text(&CSettingsGeneral::AutoLockMinutes), "25"},
        {"auto-lock 0 stores nothing", [](auto& p) { Type(p.AutoLockMinutes(), "0"); },
         [&] { return num(prefs->GetAutoLockMinutes()); }, "25", text(&CSettingsGeneral::AutoLockMinutes), "25"},
        {"auto-lock empty is one minute", [](auto& p) { Type(p.AutoLockMinutes(), ""); },
         [&] { return num(prefs->GetAutoLockMinutes()); }, "1", text(&CSettingsGeneral::AutoLockMinutes), "1"},
        {"length 16", [](auto& p) { Type(p.GeneratorLength(), "16"); },
         [&] { return num(prefs->GetGeneratorLength()); }, "16", text(&CSettingsGeneral::GeneratorLength), "16"},
        {"length 0 keeps one", [](auto& p) { Type(p.GeneratorLength(), "0"); },
         [&] { return num(prefs->GetGeneratorLength()); }, "1", text(&CSettingsGeneral::GeneratorLength), "1"},
        {"length empty keeps one", [](auto& p) { Type(p.GeneratorLength(), ""); },
         [&] { return num(prefs->GetGeneratorLength()); }, "1", text(&CSettingsGeneral::GeneratorLength), "1"},
        {"no uppercase", [](auto& p) { p.CharClass(1)->click(); },
         [&] { return num(prefs->GetGeneratorCharClasses()); }, "13",
         [](auto& p) { return Shown(p.CharClass(1)); }, "off"},
        {"every class off but the last stays", [](auto& p) {
             // The classes are stored as bits, class n being 1 << n. The row before left 13 (1 + 4
             // + 8); turning off classes 0 and 2 takes away 1 and 4 and leaves 8. The click on
             // class 3 would leave nothing to generate from, so the box stays on and 8 stays
             // stored.
             p.CharClass(0)->click();
             p.CharClass(2)->click();
             p.CharClass(3)->click();
         },
         [&] { return num(prefs->GetGeneratorCharClasses()); }, "8",
         [](auto& p) { return Shown(p.CharClass(3)); }, "on"},
        {"backup every 7 days", [](auto& p) { Type(p.BackupDays(), "7"); },
         [&] { return num(prefs->GetBackupIntervalDays()); }, "7", text(&CSettingsGeneral::BackupDays), "7"},
        {"backup every 0 days is one", [](auto& p) { Type(p.BackupDays(), "0"); },
         [&] { return num(prefs->GetBackupIntervalDays()); }, "1", text(&CSettingsGeneral::BackupDays), "1"},
        {"auto backup off", [](auto& p) { p.AutoBackup()->click(); }, [&] { return num(prefs->GetAutoBackup()); }, "0",
         box(&CSettingsGeneral::AutoBackup), "off"},
        // The test home has no config folder yet, as a fresh account may not.
        {"run at startup on", [](auto& p) { p.RunAtStartup()->click(); },
         [&] { return num(CUtilities::GetInstance()->IsRunAtStartup()); }, "1", box(&CSettingsGeneral::RunAtStartup),
         "on"},
        {"run at startup off", [](auto& p) { p.RunAtStartup()->click(); },
         [&] { return num(CUtilities::GetInstance()->IsRunAtStartup()); }, "0", box(&CSettingsGeneral::RunAtStartup),
         "off"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CSettingsGeneral& pane = Reopen();
        row.change(pane);
        // Read while the edited pane is still open: a setting is stored as it is changed, not when
        // the pane closes.
        EXPECT_EQ(row.stored(), row.expectStored);
        // Reopen replaces the pane that was edited, so that reference must not be used after this
        // call.
        EXPECT_EQ(row.shown(Reopen()), row.expectShown);
    }
    // Backups off: the interval cannot be edited.
    EXPECT_FALSE(Reopen().BackupDays()->isEnabled());
}

// The panes here are built on their own, without a frame, so the callback that starts a backup can
// be a plain counter.
TEST_F(SettingsTest, AutoBackupOnStartsTheBackupAndCloudSyncHidesIt)
{
    Prefs()->SetAutoBackup(0);
    int started = 0;
    {
        CSettingsGeneral pane([&started] { ++started; });
        // The pane is never shown, so isVisible would be false for all its children; isHidden
        // tells whether the group itself was hidden.
        EXPECT_FALSE(pane.BackupGroup()->isHidden());
        EXPECT_FALSE(pane.BackupDays()->isEnabled());
        // Turning the setting on stores 1, unlocks the interval and starts one backup at once.
        pane.AutoBackup()->click();
        EXPECT_EQ(Prefs()->GetAutoBackup(), 1);
        EXPECT_TRUE(pane.BackupDays()->isEnabled());
        EXPECT_EQ(started, 1);
        // Turning it off again must not start another, so the count stays at 1.
        pane.AutoBackup()->click();
        EXPECT_EQ(started, 1);
    }
    // Method 1 is cloud sync. It is set before the next pane is made, because the pane decides on
    // the backup group while it is built.
    Prefs()->SetSyncMethod(1);
    CSettingsGeneral cloud([] {});
    EXPECT_TRUE(cloud.BackupGroup()->isHidden());
}

TEST_F(SettingsTest, TheFolderPickersMoveTheDataAndSayWhatStoppedThem)
{
    // A wallet of this test's own home, gone with it.
    CDatabaseObj::ReleaseInstance();
    // A scope guard: a shared_ptr made with a deleter runs it even for a null pointer. The wallet
    // is thus released on every way out, including a failed ASSERT, and does not reach the next
    // test.
    std::shared_ptr<void> release(nullptr, [](void*) { CDatabaseObj::ReleaseInstance(); });
    ASSERT_TRUE(CDatabaseObj::GetInstance()->CreateDefaultContent());
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(0));
    QApplication::processEvents();
    CSettingsGeneral* pane = General();
    ASSERT_TRUE(pane);
    const QString chosen = QString::fromStdString(home.Base()) + QStringLiteral("/elsewhere");

    // Without an account email the move is refused with a prompt and the preference stays empty.
    // The prompts are cleared before each attempt, so that each check sees only its own texts.
    Prefs()->SetAccountEmail(QString());
    prompts.Clear();
    pane->MoveDataFolderTo(chosen);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Log in to your account before you move the data folder.")});
    EXPECT_TRUE(Prefs()->GetDataFolder().isEmpty());

    Prefs()->SetAccountEmail(QStringLiteral("owner@example.org"));
    prompts.Clear();
    pane->MoveDataFolderTo(chosen);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join('|').toStdString();
    const QString moved = chosen + QStringLiteral("/owner@example.org");
    EXPECT_EQ(pane->DataFolder()->text(), moved);
    EXPECT_EQ(CDatabaseObj::GetInstance()->GetPath(), moved + QStringLiteral("/VellkeepDatabase.zdb"));

    // Backups that cannot be copied stay, and the user is told.
    vktest::WriteFile(CAppPrefMgr::GetInstance()->GetBackupFolder().toStdString() + "/one.vkx", "backup");
    prompts.Clear();
    // No folder can be made under /proc, whoever runs the test, so the move is sure to fail. The
    // backup file written above gives it something to copy.
    pane->MoveBackupFolderTo(QStringLiteral("/proc/no-such-place"));
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Failed to move backups to the new location")});
    // A failed move leaves both the preference and the box as they were, so later backups still go
    // to the old folder.
    EXPECT_TRUE(Prefs()->GetBackupFolder().isEmpty());
    EXPECT_TRUE(pane->BackupFolder()->text().isEmpty());
}

TEST_F(SettingsTest, ANewDisplayFontIsStoredAndReachesTheViewsAtOnce)
{
    MakeFrame();
    // The display fonts are one object for the whole process, so the face and size are kept here
    // and put back at the end for the tests that follow.
    const QString oldFace = CDisplayFonts::Instance().Face();
    const int oldSize = CDisplayFonts::Instance().Size();
    CSettingsGeneral& pane = Reopen();
    // Nothing stored: the box names the font the views use.
    EXPECT_EQ(pane.FontBox()->text(), oldFace + QStringLiteral(", ") + QString::number(oldSize));
    QSignalSpy changed(&CDisplayFonts::Instance(), &CDisplayFonts::changed);
    QFont wanted(QStringLiteral("DejaVu Sans"));
    wanted.setPointSize(40);  // above what the dialog allows
    QString title;
    // The runner takes the place of the dialog's own event loop: it sets the choice on the dialog
    // and returns the result code. The cast to a reference throws if some other dialog comes up.
    vk::SetModalRunner([&](QDialog& dialog) {
        auto& fonts = dynamic_cast<QFontDialog&>(dialog);
        title = fonts.windowTitle();
        fonts.setCurrentFont(wanted);
        return int(QDialog::Accepted);
    });
    pane.FontButton()->click();
    EXPECT_EQ(title, QStringLiteral("Font (sizes 8 to 20 points)")) << "the limits are told before the choice";
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{QStringLiteral(
                  "Vellkeeper shows its records in sizes from 8 to 20 points, so the size is set to 20 points.")})
        << "and a size out of them is not changed without a word";
    // The face is read back and not taken from the font asked for, since a machine without that
    // font may resolve it to another family.
    const QString face = CDisplayFonts::Instance().Face();
    EXPECT_EQ(CDisplayFonts::Instance().Size(), 20);
    // The choice of 40 points is cut to 20 before it is applied, so the views are told once and
    // not once for each size.
    EXPECT_EQ(changed.count(), 1);
    SDisplayFont stored;
    ASSERT_TRUE(Prefs()->GetDisplayFont(stored));
    // lfHeight holds the point size as it is, here 20, after the limit was applied.
    EXPECT_EQ(stored.lfHeight, 20);
    EXPECT_EQ(Reopen().FontBox()->text(), face + QStringLiteral(", 20"));

    // Cancel changes nothing.
    vk::SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    // The pane is looked up again because the last Reopen replaced the one that "pane" refers to.
    General()->FontButton()->click();
    EXPECT_EQ(changed.count(), 1);
    CDisplayFonts::Instance().SetDisplayFont(oldFace, oldSize);
}

// Draws the whole frame into an image, checks that it is not blank and keeps it in the build
// folder's gallery for people to look at.
TEST_F(SettingsTest, GeneralSettingsPicture)
{
    MakeFrame();
    frame->resize(1200, 900);
    ASSERT_TRUE(frame->ShowSettingsView(0));
    QApplication::processEvents();
    const QImage picture = frame->grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/settings-general.png")));
}

namespace {

// Adds the clean-up of the hook that answers for the sync service. The hook is static and the
// tests' lambdas refer to their locals, so it must be emptied before the next test.
class SettingsSyncTest : public SettingsTest {
protected:
    void TearDown() override
    {
        CSettingsSync::SetSaveMethod({});
        SettingsTest::TearDown();
    }
};

} // namespace

TEST_F(SettingsSyncTest, TheMethodChangesOnlyWhenTheServiceAgrees)
{
    // In from, to and method, 1 is cloud sync, 2 is Wi-Fi and 3 is none, as the case names show.
    struct Case {
        const char* what;
        int from;
        int to;
        bool connected;
        bool offlineMode;
        std::vector<int> answers;  // the service's, in turn
        int method;                // key42 afterwards
        int asked;                 // requests to the service
        bool told;                 // the user was told why nothing changed
    };
    // Answers 1 and 5 let the switch through and 0 refuses it. An 8 leads to the password update
    // and a second request: with {8, 1} the service is asked twice, the update runs once and
    // method 2 is stored. Without a connection nothing is asked and the old method stays.
    const Case cases[] = {
        {"none to Wi-Fi", 3, 2, true, false, {1}, 2, 1, false},
        {"Wi-Fi to none", 2, 3, true, false, {1}, 3, 1, false},
        {"cloud to none", 1, 3, true, false, {5}, 3, 1, false},
        {"cloud to Wi-Fi", 1, 2, true, false, {1}, 2, 1, false},
        {"refused", 3, 2, true, false, {0}, 3, 1, true},
        {"password changed elsewhere, then stored", 3, 2, true, false, {8, 1}, 2, 2, false},
        {"no connection", 3, 2, false, false, {}, 3, 0, true},
        {"no connection, to cloud", 3, 1, false, false, {}, 3, 0, true},
        // The pane says the service will be asked, and it is.
        {"offline mode", 2, 3, true, true, {1}, 3, 1, false},
        {"offline mode, refused", 3, 2, true, true, {0}, 3, 1, true},
        {"the method in use", 2, 2, true, false, {1}, 2, 0, false},
    };
    int updates = 0;
    // Takes the place of the password update and reports success, so that the switch goes on to
    // its second request.
    FrameHooks().runUpdatePassword = [&updates](QWidget*) {
        ++updates;
        return true;
    };
    MakeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        online = c.connected;
        // The starting state is set before the pane is made anew below, since the pane shows what
        // it finds at that time.
        Prefs()->SetSyncMethod(c.from);
        Prefs()->SetOfflineMode(c.offlineMode ? 1 : 0);
        std::vector<int> answers = c.answers;
        int asked = 0;
        CSettingsSync::SetSaveMethod([&](int method) {
            EXPECT_EQ(method, c.to);
            // A request beyond the listed answers is refused; the count compared below then shows
            // that there was one too many.
            const int answer = asked < static_cast<int>(answers.size()) ? answers[asked] : 0;
            ++asked;
            return answer;
        });
        // Leaving for the records view and coming back gives each case a new pane; otherwise the
        // sync pane of the case before would be kept.
        ASSERT_TRUE(frame->ShowRecordsView(0));
        ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kSync));
        auto* pane = frame->findChild<CSettingsSync*>();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->OfflineNote()->isHidden(), !c.offlineMode);
        prompts.Clear();
        pane->MethodButton(c.to)->click();
        // The request may still be running on a worker after the click. Waiting here settles the
        // outcome, and also ends all use of this round's locals by the hook.
        frame->WaitForWorkers();
        EXPECT_EQ(Prefs()->GetSyncMethod(), c.method);
        EXPECT_EQ(asked, c.asked);
        // A switch starts a backup, which this frame, without a wallet
        // password, cannot make: its word is not the switch's.
        QStringList shown = prompts.ShownTexts();
        shown.removeAll(QStringLiteral("Backup failed. The backup file could not be written."));
        EXPECT_EQ(!shown.isEmpty(), c.told) << shown.join('|').toStdString();
        // Clicking the radio has already moved the mark, so after a refusal it must go back: for
        // "refused", from 3 to 2, button 3 is checked again.
        for (int m = 1; m <= 3; ++m)
            EXPECT_EQ(pane->MethodButton(m)->isChecked(), m == c.method) << m;
        // The directions can be set only for Wi-Fi sync.
        EXPECT_EQ(pane->Direction(2, true)->isEnabled(), c.method == 2);
    }
    // Counted over all cases: only the one with answer 8 may ask for the password update.
    EXPECT_EQ(updates, 1);
}

// The first argument of Direction is the mode and the second says which of the two directions is
// meant, as in GetWiFiSyncMode. No service hook is set, as these choices are local preferences.
TEST_F(SettingsSyncTest, WiFiDirectionsAreStoredAtOnce)
{
    Prefs()->SetSyncMethod(2);
    Prefs()->SetWiFiSyncMode(1, true);
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kSync));
    auto* pane = frame->findChild<CSettingsSync*>();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->Direction(1, true)->isChecked());
    EXPECT_TRUE(pane->Direction(2, false)->isChecked());
    prompts.Clear();
    // One Yes is enough for the two clicks below, since only one of them may ask.
    prompts.QueueAnswer(kPromptYes);
    pane->Direction(0, true)->click();
    pane->Direction(1, false)->click();
    EXPECT_EQ(Prefs()->GetWiFiSyncMode(true), 0);
    EXPECT_EQ(Prefs()->GetWiFiSyncMode(false), 1);
    // Only the direction that replaces the handheld's records asks first.
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(prompts.ShownTexts().front().contains(QStringLiteral("replace every record on the handheld")));

    // Answered no, the choice stays as it was, the radio too.
    prompts.Clear();
    // No answer is queued this time, and the prompt has to count as declined. The radio has moved
    // with the click, so the pane must set it back to the stored mode 1.
    pane->Direction(0, false)->click();
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_EQ(Prefs()->GetWiFiSyncMode(false), 1);
    EXPECT_TRUE(pane->Direction(1, false)->isChecked());
    EXPECT_FALSE(pane->Direction(0, false)->isChecked());
}

TEST_F(SettingsTest, TheAccountPaneOffersLogOutWithCloudAndOfflineModeWithout)
{
    Prefs()->SetSyncMethod(3);
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kAccount));
    auto* pane = frame->findChild<CSettingsAccount*>();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->SyncText()->text(), QStringLiteral("No Sync"));
    EXPECT_TRUE(pane->Logout()->isHidden());
    // isVisibleTo asks whether the toggle would show if the pane did, and so also notices a hidden
    // parent between the two. isHidden looks only at the widget's own flag.
    EXPECT_TRUE(pane->OfflineToggle()->isVisibleTo(pane));
    EXPECT_EQ(pane->OfflineState()->text(), QStringLiteral("Off"));

    // "Change Sync" shows the sync pane.
    pane->ChangeSync()->click();
    QApplication::processEvents();
    EXPECT_TRUE(frame->findChild<CSettingsSync*>());
    EXPECT_EQ(List()->CurrentEntry(), CSettingsListPane::kSync);

    // With cloud sync: log-out asks first and wipes only on Yes.
    Prefs()->SetSyncMethod(1);
    ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kAccount));
    QApplication::processEvents();
    // The sync pane took the place of the earlier account pane, so the old pointer is replaced
    // before it is used again.
    pane = frame->findChild<CSettingsAccount*>();
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->Logout()->isHidden());
    EXPECT_FALSE(pane->OfflineToggle()->isVisibleTo(pane));
    // Taken before the log-out, while the preferences still describe the folder that is to go.
    const QString root = CAppPrefMgr::GetInstance()->GetRootFolder();
    prompts.Clear();
    prompts.QueueAnswer(kPromptNo);
    pane->Logout()->click();
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_EQ(prompts.ShownTexts().first(), CStringTable::Get(17));
    EXPECT_TRUE(QFileInfo::exists(root));

    // Yes, and yes to the records kept only here: then the wipe.
    prompts.Clear();
    // Two answers are queued for the two questions. The checks fix the text of the first one only
    // and then look at the folder itself.
    prompts.QueueAnswer(kPromptYes);
    prompts.QueueAnswer(kPromptYes);
    pane->Logout()->click();
    QApplication::processEvents();
    ASSERT_FALSE(prompts.ShownTexts().isEmpty());
    EXPECT_EQ(prompts.ShownTexts().first(), CStringTable::Get(17));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(SettingsTest, ChangePasswordAsksForTheCurrentPasswordFirst)
{
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kAccount));
    auto* pane = frame->findChild<CSettingsAccount*>();
    ASSERT_TRUE(pane);
    QStringList run;
    // The runner notes each dialog's class through its meta-object and turns it down. With the
    // current password refused, the dialog for the new one must not come up.
    vk::SetModalRunner([&run](QDialog& dialog) {
        run << QString::fromLatin1(dialog.metaObject()->className());
        return int(QDialog::Rejected);
    });
    pane->ChangePassword()->click();
    EXPECT_EQ(run, QStringList{QStringLiteral("CUnlockDlg")});
    // The list already holds one name, and each name is added before the size is tested. The
    // unlock dialog makes it 2 and is accepted; the change dialog makes it 3 and is turned down,
    // so no password is changed.
    vk::SetModalRunner([&run](QDialog& dialog) {
        run << QString::fromLatin1(dialog.metaObject()->className());
        return int(run.size() == 2 ? QDialog::Accepted : QDialog::Rejected);
    });
    pane->ChangePassword()->click();
    EXPECT_EQ(run, (QStringList{QStringLiteral("CUnlockDlg"), QStringLiteral("CUnlockDlg"),
                                QStringLiteral("CChangePwdDialog")}));
}

// The account pane with a logged-in account of the fake service and the
// program's services plugged in, as after a start-up.
class SettingsAccountCloudTest : public SettingsTest {
protected:
    // The order matters: the old wallet is released and the fake service put in place before
    // anything logs in, and the account, the wallet's password and the sync method are ready
    // before Login. If an ASSERT fails here, the test body is skipped but TearDown still runs.
    void SetUp() override
    {
        SettingsTest::SetUp();
        CDatabaseObj::ReleaseInstance();
        online = true;
        vktest::UseFakeService(service, home.Base());
        vk::InstallAppServices(false);
        SetGuiServices(std::make_shared<CQtGuiServices>(QStringLiteral(VK_TEST_BINARY_DIR "/bin")));
        // The account gets the same email and password as the wallet below, so that the login
        // succeeds and a change has to update both.
        vktest::PutCloudAccount(service, kEmail, kOld.toStdString(), "uuid-changer");
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        CDatabaseObj::GetInstance()->SetKey1(QString::fromStdString(kEmail));
        ASSERT_TRUE(CDatabaseObj::GetInstance()->SetPassword(kOld));
        Prefs()->SetLocalPasswordCheck();
        Prefs()->SetSyncMethod(1);
        ASSERT_GT(CCloudManager::GetInstance()->Login(QString()), 0);
        // Counts the backups asked for after a password change and makes none.
        CChangePwdDialog::SetBackupRoutine([this] { ++backups; });
    }
    // Undone from the outside in: the frame goes first, while the services and the wallet it works
    // with still exist, and the fake service stops only after they are gone.
    void TearDown() override
    {
        CChangePwdDialog::SetBackupRoutine({});
        frame.reset();
        vk::RemoveAppServices();
        SetGuiServices(nullptr);
        CDatabaseObj::ReleaseInstance();
        service.Stop();
        SettingsTest::TearDown();
    }

    // Checks against the hash that the service holds, so it proves that the change arrived there
    // and not just in the local wallet. The account must exist, which SetUp sees to.
    bool AccountPasswordIs(const QString& password)
    {
        return peers::CheckPassword(service.Accounts().Find(kEmail)->passwordHash, password.toStdString());
    }

    static inline const std::string kEmail = "changer@example.com";
    static inline const QString kOld = QStringLiteral("the old one");
    peers::FakeCloudService service;
    int backups = 0;
};

TEST_F(SettingsAccountCloudTest, ChangePasswordFromThePaneReachesTheWalletAndTheService)
{
    MakeFrame();
    ASSERT_TRUE(frame->ShowSettingsView(CSettingsListPane::kAccount));
    auto* pane = frame->findChild<CSettingsAccount*>();
    ASSERT_TRUE(pane);
    const QString fresh = QStringLiteral("a much newer one");
    QStringList run;
    // Called once for each dialog. The cast gives null for the unlock dialog, which is accepted as
    // it is; the change dialog is filled in and confirmed through its own button, so its real
    // checks run.
    vk::SetModalRunner([&](QDialog& dialog) {
        run << QString::fromLatin1(dialog.metaObject()->className());
        auto* sheet = qobject_cast<CChangePwdDialog*>(&dialog);
        if (!sheet)
            return int(QDialog::Accepted); // the current password was given
        // The runner does not start the dialog's event loop, so it is shown by hand. Only then
        // does the later check that it is no longer visible mean that OK closed it.
        sheet->show();
        sheet->TextPage()->PasswordEdit()->setText(fresh);
        sheet->TextPage()->ConfirmEdit()->setText(fresh);
        QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
        EXPECT_FALSE(sheet->isVisible());
        // The dialog's own result is passed on, so a change that it turned down would not be
        // reported as accepted.
        return sheet->result();
    });
    pane->ChangePassword()->click();
    EXPECT_EQ(run, (QStringList{QStringLiteral("CUnlockDlg"), QStringLiteral("CChangePwdDialog")}));
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
    EXPECT_TRUE(CDatabaseObj::GetInstance()->CheckPassword(fresh));
    EXPECT_TRUE(AccountPasswordIs(fresh));
    // The old password must stop working at the service: the new one replaces it and is not added
    // beside it.
    EXPECT_FALSE(AccountPasswordIs(kOld));
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 0);
    EXPECT_EQ(backups, 1);
}

TEST_F(SettingsTest, SyncAndAccountPictures)
{
    // With Wi-Fi sync the directions can be set, so the picture shows them enabled.
    Prefs()->SetSyncMethod(2);
    MakeFrame();
    frame->resize(1200, 800);
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    // Each pair holds the pane's number for ShowSettingsView and the name of its picture file.
    for (const auto& [pane, name] : {std::pair{1, "settings-sync"}, std::pair{2, "settings-account"}}) {
        ASSERT_TRUE(frame->ShowSettingsView(pane));
        // Lets the pane just made get its layout before it is drawn.
        QApplication::processEvents();
        const QImage picture = frame->grab().toImage();
        EXPECT_TRUE(vktest::HasDetail(picture));
        EXPECT_TRUE(picture.save(dir + QStringLiteral("/%1.png").arg(QLatin1String(name))));
    }
}
