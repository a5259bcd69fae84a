// The dashboard's line chart and percentage ring.
#include "support/QtTestApp.h"

#include "controls/GraphCtrl.h"
#include "controls/PercentIndicator.h"

#include <QElapsedTimer>

#include <climits>

namespace {

// Checks the chart's scale arithmetic through static functions first, then grabs real widgets and
// looks at their pixels. The scale tests go from the step chosen for a value, to the pixels that
// step leaves between lines, to the same spacing under a given label height. The ring is tested in
// the same order, sweep angle first and painted colour second.
TEST(GraphCtrl, StepFollowsTheLargestValue)
{
    const std::pair<int, int> cases[] = {
        {-7, 5}, {0, 5}, {30, 5}, {31, 10}, {45, 10}, {50, 10}, {51, 25}, {150, 25}, {151, 50},
        {300, 50}, {301, 100}, {500, 100}, {501, 250}, {1500, 250}, {1501, 500}, {100000, 500},
    };
    for (const auto& [maxValue, step] : cases)
        EXPECT_EQ(CGraphCtrl::StepFor(maxValue), step) << maxValue;
}

TEST(GraphCtrl, LineSpacingStaysBoundedForAnyValue)
{
    // Small values: the documented spacing.
    EXPECT_EQ(CGraphCtrl::ComputeScale(0, 200).spacing, 200); // the whole height: no line inside
    EXPECT_EQ(CGraphCtrl::ComputeScale(30, 200).spacing, 28); // 200 / (30/5 + 1)
    EXPECT_EQ(CGraphCtrl::ComputeScale(1500, 200).spacing, 28);

    // Staying at a step of 500 would fail here: INT_MAX / 500 is over four million lines, and 200
    // pixels divided among them rounds to 0. The step has to grow with the value.
    for (int m : {5000, 100000, 1000000, INT_MAX}) {
        for (int h : {1, 2, 50, 200}) {
            const SGraphScale s = CGraphCtrl::ComputeScale(m, h);
            EXPECT_GT(s.step, 0) << m << " " << h;
            // A single pixel of height can't hold an inner line and keep a whole pixel of spacing:
            // 1 / (1 + 1) rounds to 0.
            if (h >= 2) {
                EXPECT_GE(s.spacing, 1) << m << " " << h;
            }
        }
    }
    EXPECT_EQ(CGraphCtrl::ComputeScale(100, 0).spacing, 0);
}

TEST(GraphCtrl, ValueLabelsNeverOverlap)
{
    // A label's height apart for any count of records a dashboard shows
    // (10,000 gave lines 9 pixels apart under labels 13 high); small counts
    // keep their steps.
    struct Case {
        int value, height, label, step;
    };
    // For 10000 in 200 pixels, a step of 1000 gives 200 / (10 + 1) = 18, enough for a label of 13.
    // In 120 pixels it gives only 10, so the step becomes 2500 and the spacing 120 / (4 + 1) = 24.
    const Case cases[] = {{10000, 200, 13, 1000}, {10000, 120, 13, 2500}, {100000, 200, 13, 10000},
                          {30, 200, 13, 5},       {1500, 200, 13, 250}};
    for (const Case& c : cases) {
        const SGraphScale s = CGraphCtrl::ComputeScale(c.value, c.height, c.label);
        EXPECT_GE(s.spacing, c.label) << c.value << " in " << c.height;
        EXPECT_EQ(s.step, c.step) << c.value << " in " << c.height;
    }
    for (int m : {5000, 10000, 250000, INT_MAX})
        for (int h : {40, 90, 200, 700})
            EXPECT_GE(CGraphCtrl::ComputeScale(m, h, 13).spacing, 13) << m << " in " << h;
}

TEST(GraphCtrl, PaintsAnyDataInBoundedTime)
{
    CGraphCtrl graph;
    graph.resize(320, 160);
    EXPECT_TRUE(vktest::HasDetail(graph.grab().toImage())); // axes and the loading text

    const std::vector<std::vector<int>> data = {
        {0, 0, 0}, {-5, -100, 3}, {INT_MAX, 0, INT_MIN}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
    };
    // The data includes all zeros, negatives, both ends of int, and ten values against three
    // labels.
    for (const auto& values : data) {
        graph.SetData(values, {"Jan", "Feb", "Mar"});
        QElapsedTimer t;
        t.start();
        const QImage img = graph.grab().toImage();
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_TRUE(vktest::HasDetail(img));
    }
    // With no height to draw in, the grab only has to return. The labels must still be those of
    // the last SetData.
    graph.resize(320, 0);
    graph.grab();
    EXPECT_EQ(graph.Labels(), (QStringList{"Jan", "Feb", "Mar"}));
}

TEST(PercentIndicator, RingFillsClockwiseFromTheTop)
{
    EXPECT_EQ(CPercentIndicator::SweepDegrees(0), 0.0);
    EXPECT_EQ(CPercentIndicator::SweepDegrees(25), 90.0);
    EXPECT_EQ(CPercentIndicator::SweepDegrees(100), 360.0);
    EXPECT_EQ(CPercentIndicator::SweepDegrees(INT_MAX), 360.0);

    CPercentIndicator ring;
    ring.resize(80, 80);
    const QColor blue(0, 127, 255);
    // Grey and white have as much red as blue, so the red limit rules them out.
    auto isBlue = [&](const QImage& img, QPoint p) {
        const QColor c = img.pixelColor(p);
        return c.blue() > 200 && c.red() < 120;
    };
    ring.SetNumber(0);
    ring.SetPercentage(0);
    QImage img = ring.grab().toImage();
    EXPECT_FALSE(isBlue(img, {40, 5}));   // top of the ring: grey
    ring.SetPercentage(25);
    img = ring.grab().toImage();
    // From the centre (40, 40) this point lies about 34 degrees clockwise from the top, inside the
    // 90 that 25 percent fills. Its mirror image at (20, 10) lies at about 326.
    EXPECT_TRUE(isBlue(img, {60, 10}));   // upper right: reached
    EXPECT_FALSE(isBlue(img, {20, 10}));  // upper left: not
    ring.SetPercentage(100);
    img = ring.grab().toImage();
    EXPECT_TRUE(isBlue(img, {20, 10}));
    EXPECT_TRUE(isBlue(img, {40, 75}));
}

} // namespace
