// A long record list after each road that fills it again, in the real frame:
// what the screen holds in the list's place (the window's backing store,
// read back as the window system would hand it out) is the list's rows, not
// a blank pane or the rows of before.
#include "RecordsFrameFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <functional>

#include "controls/VellEditCtrl.h"
#include "core/RecordList.h"
#include "shell/FrameMessages.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/SearchEdit.h"

using namespace frametest;

namespace {

// Enough rows that a list laid out in parts has many rows not yet placed
// when it first paints; every third record's title holds "rich".
constexpr int kLongList = 30000;

// Works in two steps: SetUp fills and saves the wallet before the frame exists, then the test
// drives the frame and hands each result to ExpectRowsOnScreen. The rows are added through the
// record list itself, not through the form, so making 30000 of them needs no frame.
class LongListPaintTest : public RecordsFrameTest
{
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        {
            // The lock on the items covers only the filling; the inner block ends it before Save
            // is called.
            auto lock = wallet->LockItems();
            CRecordList& records = wallet->GetRecordList();
            for (int n = 0; n < kLongList; ++n) {
                // The number is padded to five digits so that titles sort as text in number order:
                // 0 gives "Rich 00000", 1 gives "Plain 00001", 29999 gives "Plain 29999". A search
                // for "rich" thus still leaves 10000 of these rows, far more than a pane holds.
                auto* r = NewRecord(logins, QStringLiteral("%1 %2").arg(n % 3 == 0 ? "Rich" : "Plain").arg(n, 5, 10, QChar('0')));
                r->SetUID(CUID::New());
                r->SetDUID(records.NewRecordID());
                r->SetValueText(1, QStringLiteral("user%1").arg(n));
                r->SetCategoryLink(personal);
                r->SetCategoryUID(personal->GetUID());
                records.AddItem(r);
            }
        }
        ASSERT_TRUE(wallet->Save());
    }

    CRecordDetailsForm* Form() { return frame->RecordsView()->Form(); }
    CSearchEdit* SearchBox() { return List()->SearchBox(); }

    // Types the text key by key into the emptied box, as a person would. An empty text types
    // nothing, so the call just clears the search.
    void Search(const QString& text)
    {
        SearchBox()->setFocus();
        SearchBox()->clear();
        QTest::keyClicks(SearchBox(), text);
        Settle();
    }

    // The list's place on the screen against the list painted now: the same
    // picture, and one with rows in it.
    void ExpectRowsOnScreen(const char* road)
    {
        SCOPED_TRACE(road);
        Settle();
        QWidget* viewport = List()->ListCtrl()->viewport();
        // Rows that fit are the pane's height divided by the row height, so 600 pixels at 20 each
        // would need more than 30 rows.
        ASSERT_GT(List()->Model()->rowCount(), viewport->height() / List()->ListCtrl()->RowHeight())
            << "the list is longer than its pane";
        // The grab below counts its offset from the frame's corner, so the viewport's origin is
        // mapped into the frame first.
        const QPoint at = viewport->mapTo(frame.get(), QPoint(0, 0));
        const QImage screen = frame->screen()
                                  ->grabWindow(frame->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        // Taken after the screen was read, so that this fresh painting cannot influence what the
        // screen is found to hold. Both pictures get one format, which lets their pixels be
        // compared directly.
        const QImage painted = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), painted.size());
        // Counts the pixels that are not pure white. More than one in a hundred must be, over 2400
        // for a 400 by 600 pane; otherwise two blank pictures would match and pass.
        int inked = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                inked += painted.pixel(x, y) != qRgb(255, 255, 255);
        ASSERT_GT(inked, painted.width() * painted.height() / 100) << "the list paints rows";
        int differ = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                differ += screen.pixel(x, y) != painted.pixel(x, y);
        EXPECT_EQ(differ, 0) << "the screen does not show the list's rows (" << differ << " of "
                             << painted.width() * painted.height() << " pixels differ)";
    }
};

TEST_F(LongListPaintTest, EveryRefillLeavesTheRowsOnScreen)
{
    struct Road
    {
        const char* name;
        QString search; // applied before the road
        std::function<void()> run;
    };
    // The roads run in this order on one frame and one wallet, so deletions, edits and the sort
    // carry over to later ones. "a search typed" leaves its filter on, and the next road replaces
    // it.
    const Road roads[] = {
        {"the start", QString(), [] {}},
        {"a search typed", QString(), [this] { Search(QStringLiteral("rich")); }},
        {"a search cleared", QStringLiteral("rich"), [this] { Search(QString()); }},
        {"Trash during a search", QStringLiteral("rich"),
         [this] {
             // The answer is queued first because OnTrash asks its question while it runs.
             prompts.QueueAnswer(kPromptYes);
             frame->OnTrash();
         }},
        {"Trash", QString(),
         [this] {
             prompts.QueueAnswer(kPromptYes);
             frame->OnTrash();
         }},
        {"Save of an edited record", QString(),
         [this] {
             CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
             // The click signal is what brings the form into edit mode. A failed ASSERT here
             // leaves only this lambda; the loop still checks the screen.
             emit edit->fieldClicked(edit);
             ASSERT_TRUE(Form()->IsEditMode());
             Form()->Field(1)->SetValue(QStringLiteral("changed"));
             frame->OnToolbarSave();
         }},
        {"Save during a search", QStringLiteral("rich"),
         [this] {
             CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
             emit edit->fieldClicked(edit);
             ASSERT_TRUE(Form()->IsEditMode());
             Form()->Field(1)->SetValue(QStringLiteral("changed again"));
             frame->OnToolbarSave();
         }},
        {"an unlock", QString(),
         [this] {
             // Returning true stands for a successful unlock, so no sheet needs an answer.
             FrameHooks().runLockSheet = [](QWidget*) { return true; };
             frame->LockNow();
             QApplication::setActiveWindow(frame.get());
         }},
        {"a sort", QString(), [this] { List()->OnSortCommand(1); }},
        {"an import or a sync finishing", QString(),
         [this] { frame->PostFrameMessage(vk::msg::WM_RECORDS_CHANGED); }},
        {"a sync finishing during a search", QStringLiteral("rich"),
         [this] { frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1); }},
    };
    MakeFrame();
    for (const Road& road : roads) {
        if (!road.search.isEmpty())
            Search(road.search);
        road.run();
        // Its Settle comes before the grab, so messages a road has merely posted are handled by
        // then.
        ExpectRowsOnScreen(road.name);
        // Wrapped in QByteArray to compare the characters; two plain char pointers would compare
        // addresses. The picture is taken before the search is cleared below.
        if (QByteArray(road.name) == "Trash during a search") {
            const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
            QDir().mkpath(dir);
            EXPECT_TRUE(frame->screen()->grabWindow(frame->winId()).save(dir + QStringLiteral("/long-list-after-trash.png")));
        }
        if (!road.search.isEmpty())
            Search(QString());
    }
}

} // namespace
