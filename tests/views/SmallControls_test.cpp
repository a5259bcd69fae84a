// The search box, the picture buttons and the shares list.
#include "support/QtTestApp.h"

#include "controls/MyListBox.h"
#include "views/PngButton.h"
#include "views/SearchEdit.h"

#include <QAction>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(SearchEdit, ClearButtonShowsOnlyWithTextAndEveryChangeIsReportedOnce)
{
    CSearchEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QSignalSpy changes(&edit, &CSearchEdit::searchTextChanged);
    EXPECT_FALSE(edit.IsClearButtonShown());

    // The spy counts reports from here on: one for this key, then one for each of the three
    // letters typed next, which makes four.
    QTest::keyClick(&edit, Qt::Key_B);
    EXPECT_TRUE(edit.IsClearButtonShown());
    EXPECT_EQ(changes.size(), 1);
    QTest::keyClicks(&edit, QStringLiteral("ank"));
    EXPECT_EQ(changes.size(), 4);

    // Clearing removes all four letters at once yet adds a single report, taking the count from 4
    // to 5.
    edit.ClearAction()->trigger(); // the clear button
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(edit.IsClearButtonShown());
    EXPECT_EQ(changes.size(), 5);

    // Typing and deleting are two separate changes, hence 7. Emptying the box by key must hide the
    // button just as the clear action does.
    QTest::keyClick(&edit, Qt::Key_X);
    QTest::keyClick(&edit, Qt::Key_Backspace); // deleting the last character
    EXPECT_FALSE(edit.IsClearButtonShown());
    EXPECT_EQ(changes.size(), 7);
}

TEST(PngButton, PictureAndTextAreCentredAsOneGroup)
{
    // No text: the picture alone (and the gap) is centred.
    EXPECT_EQ(CPngButton::GroupStart(100, 0, 24, 10), 50 - 17);
    // The halves are whole numbers: 101 / 2 gives 50, and the group of 40 + 24 + 10 = 74 has the
    // half 37, so it starts at 13.
    EXPECT_EQ(CPngButton::GroupStart(101, 40, 24, 10), 50 - 37);

    CPngButton b;
    b.SetImages(339, 339, QColor(0, 127, 255));
    b.setText(QStringLiteral("Trash"));
    b.resize(120, 30);
    const QImage img = b.grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 10), CPngButton::BarColor());
    // The button is 120 wide, so 119 is its last column.
    EXPECT_EQ(img.pixelColor(119, 10), CPngButton::EdgeColor());  // right edge
    EXPECT_EQ(img.pixelColor(30, 0), CPngButton::EdgeColor());    // top edge
    // The text is measured with the button's own font because its width differs between platforms.
    // A fixed start position would hold only for one font.
    const int t = QFontMetrics(b.font()).horizontalAdvance(b.text());
    const int x0 = CPngButton::GroupStart(120, t, 24, 10);
    EXPECT_TRUE(vktest::HasDetail(img.copy(x0 + 1, 4, 24, 24)));  // the picture
}

TEST(MyListBox, ItemsReadSenderAndCountThenTheTime)
{
    EXPECT_EQ(CMyListBox::TitleText(QStringLiteral("ann@example.com"), 3), QStringLiteral("ann@example.com (3)"));
    // The expected height is built from the measured fonts, so the check does not depend on the
    // fonts installed: the argument 16, both line heights and 10 more.
    const int title = QFontMetrics(CMyListBox::TitleFont()).height();
    const int detail = QFontMetrics(CMyListBox::DetailFont()).height();
    EXPECT_EQ(CMyListBox::ItemHeight(16), 16 + title + detail + 10);

    CMyListBox list;
    QListWidgetItem* item = list.AddSummary(QStringLiteral("ann@example.com"), 3,
                                            QStringLiteral("Jan 05, 2024 04:15 PM"), 42);
    EXPECT_EQ(item->data(CMyListBox::DataRole).toInt(), 42);
    list.resize(300, 200);
    list.show();
    // The row is measured only after the list has been shown at a definite size, so that the item
    // has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_GT(list.visualItemRect(item).height(), title + detail);
}

} // namespace
