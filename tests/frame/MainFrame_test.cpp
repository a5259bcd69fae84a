#include "FrameFixture.h"

#include "shell/AnchorPane.h"
#include "controls/IconListBox.h"
#include "shell/InfoBar.h"
#include "shell/VellSplitterWnd.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace frametest;
using namespace vk::cmd;

TEST_F(FrameTest, ApplicationMenuHoldsBackupAndRestoreOnlyForLocalSync)
{
    const std::vector<int> cloud = {ID_NEW_RECORD,    ID_FIND,          ID_DELETE,
                                    ID_SYNC_NOW,      ID_FILE_IMPORT,   ID_FILE_EXPORT,
                                    ID_BTN_DEDUPE,    ID_FETCH_SHARED_RECORDS, ID_FILE_PRINT,
                                    ID_SHOW_ALL_PASSWORDS, ID_CHECK_UPDATE, ID_APP_ABOUT, ID_APP_EXIT};
    std::vector<int> local = cloud;
    local.insert(local.begin() + 8, {ID_BTN_BACKUP, ID_BTN_RESTORE});
    for (int method : {0, 1, 2, 3}) {
        Prefs()->SetSyncMethod(method);
        CMainFrame& f = MakeFrame();
        EXPECT_EQ(f.MenuItemIds(), method >= 2 ? local : cloud) << "sync method " << method;
        frame.reset();
    }

    CMainFrame& f = MakeFrame();
    f.HideBackupRestoreItems();  // not there: nothing changes
    EXPECT_EQ(f.MenuItemIds(), cloud);
    f.ShowBackupRestoreItems();
    f.ShowBackupRestoreItems();  // twice: still one of each
    EXPECT_EQ(f.MenuItemIds(), local);
    f.HideBackupRestoreItems();
    EXPECT_EQ(f.MenuItemIds(), cloud);
}

// The menu names the key of every command the window has a key for.
TEST_F(FrameTest, TheMenuShowsTheKeysOfItsCommands)
{
    CMainFrame& f = MakeFrame();
    auto* menu = f.findChild<QMenu*>(QStringLiteral("ApplicationMenu"));
    ASSERT_NE(menu, nullptr);
    const std::pair<int, const char*> keys[] = {{ID_NEW_RECORD, "Ctrl+N"}, {ID_FIND, "Ctrl+F"},
                                                {ID_FILE_PRINT, "Ctrl+P"}, {ID_DELETE, "Del"},
                                                {ID_SYNC_NOW, "F5"},       {ID_SHOW_ALL_PASSWORDS, "Ctrl+H"}};
    for (const auto& [id, key] : keys) {
        SCOPED_TRACE(key);
        const QList<QAction*> actions = menu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(),
                                     [id = id](QAction* a) { return a->data().toInt() == id; });
        ASSERT_NE(it, actions.end());
        const QString shown = (*it)->text().section(u'\t', 1);
        EXPECT_EQ(QKeySequence(shown, QKeySequence::NativeText), QKeySequence(QString::fromLatin1(key)))
            << (*it)->text().toStdString();
    }
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    menu->popup(f.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    EXPECT_TRUE(menu->grab().save(dir + QStringLiteral("/application-menu.png")));
    menu->hide();
}

TEST_F(FrameTest, ColumnWidthsSurviveResizeAndRestart)
{
    CMainFrame& f = MakeFrame();
    const int navigation = f.NavigationWidth();
    const int list = f.ListWidth();
    EXPECT_GT(navigation, 0);
    EXPECT_GT(list, 0);
    // Growing the window widens the list and the details pane, each by its
    // share; the navigation keeps its width, and the list's width kept for
    // the next start is the one it had.
    const int shown = f.InnerSplitter()->sizes().first();
    const int details = f.GetDetailsPaneWidth();
    const int windowWidth = f.width();
    f.resize(windowWidth + 300, 800);
    QApplication::processEvents();
    EXPECT_EQ(f.OuterSplitter()->sizes().first(), navigation);
    const int grownList = f.InnerSplitter()->sizes().first();
    EXPECT_GT(grownList, shown);
    EXPECT_GT(f.GetDetailsPaneWidth(), details);
    EXPECT_EQ(grownList + f.GetDetailsPaneWidth(), shown + details + 300);
    EXPECT_EQ(f.ListWidth(), list);
    // Never narrower than the details pane's 500 pixels beside the columns'
    // own minimums.
    EXPECT_GE(f.minimumWidth(), 500 + 10);
    f.resize(windowWidth, 800);
    QApplication::processEvents();
    EXPECT_NEAR(f.InnerSplitter()->sizes().first(), shown, 2) << "the list gives its share back";

    // The user drags the list to 260 pixels.
    const QList<int> sizes = f.InnerSplitter()->sizes();
    f.InnerSplitter()->setSizes({260, sizes[0] + sizes[1] - 260});
    emit f.InnerSplitter()->splitterMoved(260, 1);
    QApplication::processEvents();
    EXPECT_EQ(f.ListWidth(), 260);
    f.close();
    int storedNavigation = 0, storedList = 0;
    Prefs()->GetSplitterWidths(storedNavigation, storedList);
    EXPECT_EQ(storedNavigation, navigation);
    EXPECT_EQ(storedList, 260);

    // Each start gives the list its stored width and its share of the
    // window's; the stored width does not creep from start to start.
    for (int start = 0; start < 2; ++start) {
        CMainFrame& again = MakeFrame();
        EXPECT_EQ(again.NavigationWidth(), navigation);
        EXPECT_EQ(again.ListWidth(), 260);
        EXPECT_GE(again.InnerSplitter()->sizes().first(), 260);
        again.close();
        Prefs()->GetSplitterWidths(storedNavigation, storedList);
        EXPECT_EQ(storedList, 260);
    }
}

TEST_F(FrameTest, ViewSwitchKeepsNavigationAndKey65InStep)
{
    ViewLog types;
    RegisterFrameView(kViewTypes, {[&types](CMainFrame&, int) {
                                       return std::make_unique<RecordingView>(types, true, QStringLiteral("Types"));
                                   },
                                   {}, QStringLiteral("  Add Type ")});
    bool allowBackups = false;
    RegisterFrameView(kViewBackups, {nullptr, [&allowBackups](CMainFrame&) { return allowBackups; }});
    CMainFrame& f = MakeFrame();
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_EQ(Prefs()->GetActiveView(), 0);

    // A view without a maker is not switched to: the view shown stays.
    UnregisterFrameView(kViewDashboard);
    QWidget* records = f.InnerSplitter()->widget(0);
    EXPECT_FALSE(f.ShowDashboard());
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_EQ(Prefs()->GetActiveView(), kViewRecords);
    EXPECT_EQ(f.InnerSplitter()->widget(0), records);

    // The types view brings its own caption button.
    ASSERT_TRUE(f.ShowTypesView());
    EXPECT_EQ(f.CaptionBar()->Button()->text(), QStringLiteral("  Add Type "));
    EXPECT_EQ(f.InnerSplitter()->count(), 2);

    // A gate that says no keeps the view and key65.
    EXPECT_FALSE(f.ShowBackupsView(true));
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    EXPECT_EQ(Prefs()->GetActiveView(), kViewTypes);

    // An editor that refuses to be left keeps the view too.
    types.allowLeave = false;
    EXPECT_FALSE(f.ShowSettingsView(0));
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    types.allowLeave = true;

    // Security lists come from the dashboard and say so in the caption.
    ASSERT_TRUE(f.ShowRecordsView(2));
    EXPECT_EQ(f.CaptionBar()->GetMessage(),
              QStringLiteral("You are viewing list of web logins with weak password. Click Vellkeeper to view all your records"));
    EXPECT_EQ(f.NavigationPane()->List()->currentRow(), kViewRecords);
    EXPECT_EQ(f.CaptionBar()->Button()->text(), QStringLiteral("  Add Record "));
    ASSERT_TRUE(f.ShowRecordsView(0));
    EXPECT_TRUE(f.CaptionBar()->GetMessage().isEmpty());

    // Navigation entries switch; "Help"-like entries leave the selection on the view shown.
    f.NavigationPane()->List()->setCurrentRow(CAnchorPane::kEntryEditTypes);
    QApplication::processEvents(); // the entry's action runs once the pick is over
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    f.NavigationPane()->List()->setCurrentRow(CAnchorPane::kEntryEditCategories);
    QApplication::processEvents();
    EXPECT_EQ(f.NavigationPane()->List()->currentRow(), kViewTypes);
    EXPECT_EQ(Prefs()->GetActiveView(), f.NavigationPane()->GetCurrentView());
}

TEST_F(FrameTest, DeleteActsOnRecordsOnlyOutsideTextFields)
{
    CMainFrame& f = MakeFrame();
    auto* search = new QLineEdit(f.InnerSplitter()->widget(0));
    search->setText(QStringLiteral("abc"));
    search->show();
    search->setFocus();
    search->setCursorPosition(0);
    QApplication::processEvents();
    f.OnCommand(ID_DELETE);
    EXPECT_TRUE(records.commands.empty());
    EXPECT_EQ(search->text(), QStringLiteral("bc"));  // the key went to the field

    f.NavigationPane()->List()->setFocus();
    QApplication::processEvents();
    f.OnCommand(ID_DELETE);
    ASSERT_EQ(records.commands.size(), 1u);
    EXPECT_EQ(records.commands.front(), EFrameCommand::Delete);

    // No view of the settings takes Delete.
    f.ShowSettingsView(0);
    f.OnCommand(ID_DELETE);
    EXPECT_EQ(records.commands.size(), 1u);
}
