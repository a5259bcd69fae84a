// The navigation pane and the frame's views: the highlight always names the
// view shown, whoever switched it; the application button and its menu.
#include "FrameFixture.h"

#include "controls/IconListBox.h"
#include "shell/AnchorPane.h"
#include "shell/InfoBar.h"
#include "shell/VellRibbonBar.h"
#include "shell/VellSplitterWnd.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace frametest;
using namespace vk::cmd;

namespace {

class NavigationTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        RegisterFrameView(kViewTypes, {[this](CMainFrame&, int) {
                                           return std::make_unique<RecordingView>(types, true,
                                                                                  QStringLiteral("Types"));
                                       },
                                       {},
                                       QStringLiteral("  Add Type ")});
        RegisterFrameView(kViewSettings, {[this](CMainFrame&, int) {
                                              return std::make_unique<RecordingView>(
                                                  settings, true, QStringLiteral("Settings"));
                                          },
                                          {},
                                          QStringLiteral("  Add Record ")});
    }

    CIconListBox* List() { return frame->NavigationPane()->List(); }

    // A click as a person makes it, then the queued action.
    void Click(int entry)
    {
        CIconListBox* list = List();
        const QRect rect = list->visualItemRect(list->item(entry));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // The rows drawn highlighted.
    std::vector<int> Highlighted()
    {
        std::vector<int> rows;
        for (const QModelIndex& index : List()->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        return rows;
    }

    QString LeftPaneName() { return frame->InnerSplitter()->widget(0)->objectName(); }

    ViewLog types;
    ViewLog settings;
};

} // namespace

TEST_F(NavigationTest, HighlightAlwaysNamesTheViewShown)
{
    bool frameShownDuringSheet = true;
    FrameHooks().runLockSheet = [&](QWidget* w) {
        frameShownDuringSheet = w->isVisible();
        return true;
    };
    CMainFrame& f = MakeFrame();
    using V = std::vector<int>;
    EXPECT_EQ(Highlighted(), V{kViewRecords});

    Click(CAnchorPane::kEntryEditTypes);
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    EXPECT_EQ(Highlighted(), V{kViewTypes});
    QWidget* typesPane = f.InnerSplitter()->widget(0);

    // Lock Now: after the unlock the view shown before comes back, named by
    // the highlight.
    Click(CAnchorPane::kEntryLock);
    EXPECT_FALSE(frameShownDuringSheet);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    EXPECT_EQ(f.InnerSplitter()->widget(0), typesPane);
    EXPECT_EQ(Highlighted(), V{kViewTypes});
    EXPECT_EQ(List()->currentRow(), kViewTypes);

    // Help Center leaves the view and its highlight.
    Click(CAnchorPane::kEntryHelp);
    EXPECT_EQ(Highlighted(), V{kViewTypes});

    // The account panel opens the account's settings: the highlight follows,
    // and "Vellkeeper" then brings the records back.
    ASSERT_TRUE(f.ShowSettingsView(2));
    EXPECT_EQ(Highlighted(), V{kViewSettings});
    Click(CAnchorPane::kEntryRecords);
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_EQ(LeftPaneName(), QStringLiteral("RecordsLeft"));
    EXPECT_EQ(Highlighted(), V{kViewRecords});

    // Add Record from another view goes to the records, highlight and all.
    Click(CAnchorPane::kEntrySettings);
    EXPECT_EQ(Highlighted(), V{kViewSettings});
    records.commands.clear();
    f.CaptionBar()->Button()->click();
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_EQ(Highlighted(), V{kViewRecords});
    EXPECT_EQ(records.commands, std::vector<EFrameCommand>{EFrameCommand::CaptionButton});

    // A dashboard list: "Vellkeeper", already highlighted, shows every record.
    ASSERT_TRUE(f.ShowRecordsView(2));
    EXPECT_EQ(Highlighted(), V{kViewRecords});
    EXPECT_FALSE(f.CaptionBar()->GetMessage().isEmpty());
    Click(CAnchorPane::kEntryRecords);
    EXPECT_TRUE(f.CaptionBar()->GetMessage().isEmpty());
    // The whole list shown: a click on its entry keeps it as it is.
    QWidget* recordsPane = f.InnerSplitter()->widget(0);
    Click(CAnchorPane::kEntryRecords);
    EXPECT_EQ(f.InnerSplitter()->widget(0), recordsPane);
    EXPECT_EQ(Prefs()->GetActiveView(), kViewRecords);
}

TEST_F(NavigationTest, ApplicationButtonHasItsPictureAndTheMenuShowsEachShortcut)
{
    CMainFrame& f = MakeFrame();
    auto* bar = f.findChild<CVellRibbonBar*>();
    ASSERT_TRUE(bar);
    CRibbonApplicationButton* button = bar->ApplicationButton();
    ASSERT_FALSE(button->Image().isNull());
    EXPECT_EQ(button->Image().size(), QSize(45, 45));
    const QImage withPicture = button->grab().toImage();
    const QImage picture = button->Image();
    button->SetImage(QImage());
    const QImage blank = button->grab().toImage();
    button->SetImage(picture);
    EXPECT_NE(withPicture, blank) << "the button draws its picture over the plain disc";
    EXPECT_FALSE(f.windowIcon().isNull());

    // Every menu command that has a key shows it in the menu.
    struct Case
    {
        int id;
        QString text;
    };
    const Case cases[] = {
        {ID_FILE_PRINT, QStringLiteral("Print\tCtrl+P")},
        {ID_SHOW_ALL_PASSWORDS, QStringLiteral("Show All Passwords\tCtrl+H")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(f.MenuAction(c.id));
        EXPECT_EQ(f.MenuAction(c.id)->text(), c.text);
    }
    for (QAction* accelerator : f.actions()) {
        const int id = accelerator->data().toInt();
        if (QAction* item = f.MenuAction(id)) {
            EXPECT_TRUE(
                item->text().endsWith(u'\t' + accelerator->shortcut().toString(QKeySequence::NativeText)))
                << item->text().toStdString();
        }
    }
    f.OnCommand(ID_SHOW_ALL_PASSWORDS);
    EXPECT_EQ(f.MenuAction(ID_SHOW_ALL_PASSWORDS)->text(), QStringLiteral("Hide All Passwords\tCtrl+H"));
    f.OnCommand(ID_SHOW_ALL_PASSWORDS);
}

TEST_F(NavigationTest, AtTheMinimumSizeEveryEntryIsInView)
{
    CMainFrame& f = MakeFrame();
    f.resize(0, 0); // as small as the frame lets it be
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    ASSERT_EQ(f.size(), f.minimumSize());
    CIconListBox* list = List();
    const QRect room = list->viewport()->rect();
    for (int row = 0; row < list->count(); ++row)
        EXPECT_TRUE(room.contains(list->visualItemRect(list->item(row)))) << list->item(row)->text().toStdString();
}
