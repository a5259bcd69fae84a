// The main window's size, position and state survive a restart, and the
// unlock sheet stands over the main window.
#include "FrameFixture.h"

#include "controls/DialogPlacement.h"
#include "views/UnlockDlg.h"

#include <QScreen>

using namespace frametest;

namespace {

class PlacementTest : public FrameTest
{
protected:
    // A frame as the program makes it: loaded, then shown, no test resize.
    CMainFrame& StartFrame()
    {
        frame = std::make_unique<CMainFrame>();
        frame->SetAutoLockTimer(std::make_unique<ScriptedTimer>());
        EXPECT_TRUE(frame->LoadFrame());
        frame->show();
        QApplication::processEvents();
        return *frame;
    }
    // Where a sheet of this size belongs: centred over `over`, on the screen.
    static QRect CentredOn(const QRect& over, const QSize& size)
    {
        QRect rect(QPoint(), size);
        rect.moveCenter(over.center());
        return FitRectToMonitor(rect, kFitWorkArea);
    }
    QRect SheetRect()
    {
        CUnlockDlg sheet(nullptr, 0);
        sheet.show();
        QApplication::processEvents();
        const QRect rect = sheet.frameGeometry();
        sheet.hide();
        return rect;
    }
};

} // namespace

TEST_F(PlacementTest, SizeAndPositionSurviveARestartAndTheUnlockSheetFollows)
{
    QRect stored;
    EXPECT_FALSE(ReadMainWindowPlacement(stored));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect firstSheet = SheetRect();
    EXPECT_EQ(firstSheet.center(), screen.center()) << "without a main window, over the screen";
    const QSize sheetSize = firstSheet.size();

    const QRect placed(30, 40, 1400, 720);
    CMainFrame& first = StartFrame();
    first.setGeometry(placed);
    QApplication::processEvents();
    first.close();
    frame.reset();
    int show = 0;
    ASSERT_TRUE(ReadMainWindowPlacement(stored, &show));
    EXPECT_EQ(stored, placed);
    EXPECT_EQ(show, 1);
    // The unlock sheet of the next start stands over the main window's middle.
    EXPECT_EQ(SheetRect(), CentredOn(placed, sheetSize));

    CMainFrame& second = StartFrame();
    EXPECT_EQ(second.geometry(), placed);
    EXPECT_FALSE(second.isMaximized());

    // A lock puts the sheet over the window where it is now.
    second.move(52, 61);
    QApplication::processEvents();
    const QRect moved = second.geometry();
    QRect sheetRect;
    FrameHooks().runLockSheet = [&](QWidget*) {
        sheetRect = SheetRect();
        return true;
    };
    second.LockNow();
    EXPECT_EQ(sheetRect, CentredOn(moved, sheetSize));

    // Maximised: the state comes back, and the normal rectangle under it.
    second.showMaximized();
    QApplication::processEvents();
    second.close();
    frame.reset();
    ASSERT_TRUE(ReadMainWindowPlacement(stored, &show));
    EXPECT_EQ(show, 3);
    EXPECT_EQ(stored, moved);
    CMainFrame& third = StartFrame();
    EXPECT_TRUE(third.isMaximized());
}

// The window comes back from an unlock as it was, maximised or not, and a
// window that stuck out of the screen comes back whole on it.
TEST_F(PlacementTest, AnUnlockGivesTheWindowBackWhereItWasOnTheScreen)
{
    CMainFrame& f = StartFrame();
    FrameHooks().runLockSheet = [](QWidget*) { return true; };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(60, 50, 1400, 720);

    f.setGeometry(normal);
    QApplication::processEvents();
    f.LockNow();
    QApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(f.geometry(), normal);

    f.showMaximized();
    QApplication::processEvents();
    f.LockNow();
    QApplication::processEvents();
    EXPECT_TRUE(f.isMaximized());
    f.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(f.geometry(), normal) << "the normal rectangle under the maximised window";

    // The title bar above the screen: the window comes back with its corner
    // on the screen, its size kept.
    f.setGeometry(QRect(-200, -120, 1400, 720));
    QApplication::processEvents();
    f.LockNow();
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(f.frameGeometry().topLeft())) << f.x() << "," << f.y();
    EXPECT_EQ(f.size(), QSize(1400, 720));
}

TEST_F(PlacementTest, AWindowLeftOnAScreenThatIsGoneComesBackOnThisOne)
{
    CMainFrame& first = StartFrame();
    first.setGeometry(QRect(5000, 4000, 1400, 700));
    first.close();
    frame.reset();

    CMainFrame& second = StartFrame();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(second.geometry().topLeft())) << second.x() << "," << second.y();
    EXPECT_EQ(second.size(), QSize(1400, 700));
}
