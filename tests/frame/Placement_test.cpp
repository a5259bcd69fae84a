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
    QPoint SheetCorner()
    {
        CUnlockDlg sheet(nullptr, 0);
        sheet.show();
        QApplication::processEvents();
        const QPoint corner = sheet.pos();
        sheet.hide();
        return corner;
    }
};

} // namespace

TEST_F(PlacementTest, SizeAndPositionSurviveARestartAndTheUnlockSheetFollows)
{
    QRect stored;
    EXPECT_FALSE(ReadMainWindowPlacement(stored));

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
    // The unlock sheet of the next start lands over the main window.
    EXPECT_EQ(SheetCorner(), placed.topLeft());

    CMainFrame& second = StartFrame();
    EXPECT_EQ(second.geometry(), placed);
    EXPECT_FALSE(second.isMaximized());

    // A lock puts the sheet where the window is now.
    second.move(52, 61);
    QApplication::processEvents();
    const QRect moved = second.geometry();
    QPoint sheetCorner;
    FrameHooks().runLockSheet = [&](QWidget*) {
        sheetCorner = SheetCorner();
        return true;
    };
    second.LockNow();
    EXPECT_EQ(sheetCorner, moved.topLeft());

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
