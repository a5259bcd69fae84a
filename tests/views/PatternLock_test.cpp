// The pattern control: layout, the in-line middle-dot rule, and its states.
#include "support/QtTestApp.h"

#include "views/PatternLockCtrl.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <vector>

namespace {

class PatternFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctrl.Create(&parent, QRect(10, 10, 150, 150), 1190);
        parent.resize(200, 200);
    }
    void Send(QEvent::Type type, QPoint p, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), ctrl.mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&ctrl, &e);
    }
    void Press(int dot) { Send(QEvent::MouseButtonPress, ctrl.DotCentre(dot - 1), Qt::LeftButton); }
    void MoveTo(int dot) { Send(QEvent::MouseMove, ctrl.DotCentre(dot - 1), Qt::LeftButton); }
    void MoveToPoint(QPoint p) { Send(QEvent::MouseMove, p, Qt::LeftButton); }
    void Release(QPoint p) { Send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    // Draws through the dots given (1-based) and returns what was reported.
    QStringList Draw(const std::vector<int>& dots)
    {
        QSignalSpy spy(&ctrl, &CPatternLockCtrl::patternDrawn);
        auto it = dots.begin();
        Press(*it);
        QPoint last = ctrl.DotCentre(*it - 1);
        for (++it; it != dots.end(); ++it) {
            // Sweep in small steps, as a hand would, across what lies between.
            const QPoint to = ctrl.DotCentre(*it - 1);
            for (int s = 1; s <= 10; ++s)
                MoveToPoint(last + (to - last) * s / 10);
            last = to;
        }
        Release(last);
        QStringList out;
        for (const auto& args : spy)
            out << args[0].toString();
        return out;
    }

    QWidget parent;
    CPatternLockCtrl ctrl;
};

TEST_F(PatternFixture, DragsGiveTheDotsReachedWithInLineMiddleDots)
{
    const std::pair<std::vector<int>, const char*> cases[] = {
        {{1, 3}, "123"},
        {{1, 9}, "159"},
        {{7, 3}, "753"},
        {{2, 8}, "258"},
        {{1, 6}, "16"},        // a knight's move joins directly
        {{2, 1, 3}, "213"},    // the middle dot is already used
        {{5, 1, 5, 9}, "519"}, // returning to a used dot adds nothing
        {{1, 2, 3, 6, 5, 4, 7, 8, 9}, "123654789"},
        {{4}, "4"},            // one dot is reported; the page enforces any minimum
    };
    for (const auto& [dots, expected] : cases) {
        ctrl.Reset();
        EXPECT_EQ(Draw(dots), QStringList{QString::fromLatin1(expected)}) << expected;
        EXPECT_TRUE(ctrl.IsFinished());
    }
    // Every in-line pair has its middle; other pairs have none.
    EXPECT_EQ(CPatternLockCtrl::MiddleDot(2, 6), 4);
    EXPECT_EQ(CPatternLockCtrl::MiddleDot(3, 5), 4);
    EXPECT_EQ(CPatternLockCtrl::MiddleDot(0, 5), -1);
    EXPECT_EQ(CPatternLockCtrl::MiddleDot(0, 1), -1);
}

TEST_F(PatternFixture, APressBetweenDotsStartsNothing)
{
    QSignalSpy spy(&ctrl, &CPatternLockCtrl::patternDrawn);
    const QPoint between = (ctrl.DotCentre(0) + ctrl.DotCentre(1)) / 2;
    Send(QEvent::MouseButtonPress, between, Qt::LeftButton);
    MoveTo(2);
    Release(ctrl.DotCentre(1));
    EXPECT_EQ(spy.size(), 0);
    EXPECT_FALSE(ctrl.IsTracking());
    EXPECT_TRUE(ctrl.GetPattern().isEmpty());
}

TEST_F(PatternFixture, AFinishedPatternIgnoresPressesUntilReset)
{
    EXPECT_EQ(Draw({1, 2}), QStringList{"12"});
    EXPECT_EQ(Draw({4, 5}), QStringList{});
    EXPECT_EQ(ctrl.GetPattern(), QStringLiteral("12"));
    ctrl.Reset();
    EXPECT_TRUE(ctrl.GetPattern().isEmpty());
    EXPECT_EQ(Draw({4, 5}), QStringList{"45"});
}

TEST_F(PatternFixture, ANewPressStartsANewPatternEvenWithoutARelease)
{
    QSignalSpy spy(&ctrl, &CPatternLockCtrl::patternDrawn);
    Press(1);
    MoveTo(2);
    // The release of that drag never arrived; the user presses again.
    Press(7);
    MoveTo(8);
    Release(ctrl.DotCentre(7));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("78"));
}

TEST(PatternLayout, DotsFollowTheControlsSize)
{
    auto dots = CPatternLockCtrl::LayoutDots(150, 150);
    EXPECT_EQ(dots[0], QRect(20, 20, 20, 20)); // centre 30, radius 10
    EXPECT_EQ(dots[4].center() + QPoint(1, 1), QPoint(75, 75));
    EXPECT_EQ(dots[8], QRect(110, 110, 20, 20));

    dots = CPatternLockCtrl::LayoutDots(300, 200); // 200 square, centred
    EXPECT_EQ(dots[0], QRect(50 + 40 - 20, 40 - 20, 40, 40));

    dots = CPatternLockCtrl::LayoutDots(99, 99); // dots of size 0: nothing to press
    QWidget parent;
    CPatternLockCtrl tiny;
    tiny.Create(&parent, QRect(0, 0, 99, 99), 333);
    EXPECT_EQ(dots[4].width(), 0);
    EXPECT_EQ(tiny.HitTest(tiny.DotCentre(4)), -1);
    // The square is the target, right and bottom edges excluded.
    CPatternLockCtrl ctrl;
    ctrl.Create(&parent, QRect(0, 0, 150, 150), 1190);
    EXPECT_EQ(ctrl.HitTest(QPoint(20, 20)), 0);
    EXPECT_EQ(ctrl.HitTest(QPoint(39, 39)), 0);
    EXPECT_EQ(ctrl.HitTest(QPoint(40, 40)), -1);
}

} // namespace
