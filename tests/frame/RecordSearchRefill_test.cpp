// The record list while a search is applied, in the real frame: Delete with
// the focus in the list edits the search text, and every refill keeps the
// list, its selection and the form on the record being edited, with the
// keyboard focus in the field being typed in, so that Trash deletes the
// record the form shows.
#include "FramePrompts.h"
#include "RecordRefillFixture.h"

#include "controls/VellEditCtrl.h"
#include "shell/FrameMessages.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

using RecordSearchRefillTest = RecordRefillTest;

TEST_F(RecordSearchRefillTest, DeleteInTheListDuringASearchEditsTheSearchText)
{
    struct Case
    {
        const char* name;
        bool checkMode;
        bool key; // the Delete key itself, else the ribbon's Delete command
    };
    const Case cases[] = {
        {"the Delete key", false, true},
        {"the Delete command", false, false},
        {"the Delete key in check mode", true, true},
        {"the Delete command in check mode", true, false},
    };
    MakeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "ar" is in "Harbor Bank" alone; Delete before its first letter
        // leaves "r".
        Search(QStringLiteral("ar"));
        ASSERT_EQ(List()->Model()->rowCount(), 1);
        SearchBox()->setCursorPosition(0);
        ClickRecord(bank);
        ASSERT_EQ(QApplication::focusWidget(), List()->ListCtrl());
        if (c.checkMode) {
            List()->ToggleCheckMode();
            List()->ListCtrl()->ToggleCheck(List()->Model()->RowOf(bank));
        }
        prompts.Clear();
        if (c.key)
            QTest::keyClick(List()->ListCtrl(), Qt::Key_Delete);
        else
            frame->OnCommand(vk::cmd::ID_DELETE);
        Settle();
        EXPECT_EQ(SearchBox()->text(), QStringLiteral("r"));
        EXPECT_TRUE(List()->IsSearchActive());
        EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << "no record is offered for deletion";
        EXPECT_FALSE(IsDeleted(bank));
        if (c.checkMode) {
            EXPECT_TRUE(List()->IsCheckMode()) << "the check marks stay";
            List()->ToggleCheckMode();
        }
    }
    SaveGalleryPicture(QStringLiteral("search-after-delete-key.png"));
}

TEST_F(RecordSearchRefillTest, EveryRefillKeepsListFormAndFocusOnTheEditedRecord)
{
    struct Road
    {
        const char* name;
        std::function<void()> run;
        bool locks = false;
    };
    const Road roads[] = {
        {"a cloud sync ending",
         [this] {
             frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
             Settle();
         }},
        {"an import or received shares finishing",
         [this] {
             frame->PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
             Settle();
         }},
        {"a login without a connection",
         [this] {
             EXPECT_FALSE(frame->CloudLogin());
             Settle();
         }},
        {"an unlock",
         [this] {
             FrameHooks().runLockSheet = [](QWidget*) { return true; };
             frame->LockNow();
             // The desktop makes the window shown again the active one.
             QApplication::setActiveWindow(frame.get());
             Settle();
         },
         true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        MakeFrame();
        // "a" lists "Ferry Pass", "Harbor Bank" and "Mail Account".
        Search(QStringLiteral("a"));
        ClickRecord(mail);
        // A click into the login starts the edit there; typing goes on at
        // its end.
        CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        ASSERT_TRUE(Form()->IsEditMode());
        ASSERT_EQ(frame->focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral(".net"));
        ASSERT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@example.org.net"));
        const CUID anchor = AddFirstUnderneath(QStringLiteral("Anchor Club"));
        prompts.Clear();
        road.run();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        ASSERT_TRUE(Form()->IsEditMode());
        EXPECT_EQ(List()->Model()->RowOf(anchor), 0) << "the refill listed the new record";
        ExpectListAndFormOn(mail);
        EXPECT_EQ(frame->focusWidget(), edit) << "the focus stays in the field being typed in";
        if (road.locks) {
            EXPECT_EQ(edit->KeptReplacedUnits(), 0) << "the lock left no earlier text in the field's store";
        }
        EXPECT_EQ(SearchBox()->text(), QStringLiteral("a"));
        if (road.locks)
            SaveGalleryPicture(QStringLiteral("search-edit-after-unlock.png"));
        // The next keys go on into the field.
        QTest::keyClicks(frame->focusWidget(), QStringLiteral("x"));
        EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@example.org.netx"));
        // Cancel, then the toolbar's Trash: the record the form shows goes.
        frame->OnCancelEdit();
        ExpectListAndFormOn(mail);
        prompts.QueueAnswer(kPromptYes);
        frame->OnTrash();
        Settle();
        EXPECT_TRUE(IsDeleted(mail));
        for (const CUID& other : {bank, ferry, anchor})
            EXPECT_FALSE(IsDeleted(other));
        Restart();
    }
}

TEST_F(RecordSearchRefillTest, ANewRecordSavedDuringASearchIsTheOneShown)
{
    struct Case
    {
        const char* title;
        bool searchStays; // the title holds the search text
    };
    const Case cases[] = {{"Atlas Gym", true}, {"Zephyr Mill", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MakeFrame();
        Search(QStringLiteral("a"));
        ClickRecord(mail);
        frame->OnCommand(vk::cmd::ID_NEW_RECORD);
        ASSERT_TRUE(Form()->IsNewRecord());
        Form()->Description()->SetValue(QString::fromLatin1(c.title));
        Form()->OnSave();
        Settle();
        const CUID added = Form()->GetShownRecord();
        ASSERT_FALSE(added.IsNull());
        EXPECT_EQ(Find(added)->GetValueText(0), QString::fromLatin1(c.title));
        ExpectListAndFormOn(added);
        EXPECT_EQ(List()->IsSearchActive(), c.searchStays);
        EXPECT_EQ(SearchBox()->text(), c.searchStays ? QStringLiteral("a") : QString());
        prompts.QueueAnswer(kPromptYes);
        frame->OnTrash();
        Settle();
        EXPECT_TRUE(IsDeleted(added));
        EXPECT_FALSE(IsDeleted(mail));
        Restart();
    }
}

// A search typed while an edit is open goes to its first row and asks about
// the edit. What the answer brings refills the list: the save, and a sync
// that ended while the question was open. The list follows the record the
// search went to, as after any refill, and not the row number, which now
// names the synced record or the saved one.
TEST_F(RecordSearchRefillTest, ARefillUnderTheSearchsQuestionKeepsTheRecordTheSearchWentTo)
{
    struct Case
    {
        const char* name;
        const char* search;
        int answer;
        bool sync; // another computer's record, listed first, arrives
    };
    const Case cases[] = {
        {"No, a sync under the question", "a", kPromptNo, true},
        {"Yes, a sync under the question", "a", kPromptYes, true},
        // Only "Mail Account" holds a "q" until the save gives "Loose Note"
        // one: it lists it first.
        {"Yes, the saved record now listed first", "q", kPromptYes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFrame();
        // "Loose Note" holds neither search text.
        TypeIntoFirstField(loose, QStringLiteral("zq"));
        CUID first;
        CUID anchor;
        {
            prompts.QueueAnswer(c.answer);
            CPromptsWithEvents asking(prompts, [&] {
                first = List()->Model()->UIDAt(0);
                if (!c.sync)
                    return;
                anchor = AddFirstUnderneath(QStringLiteral("Anchor Club ") + QLatin1String(c.search));
                frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
                QApplication::processEvents();
            });
            SearchBox()->setFocus();
            QTest::keyClicks(SearchBox(), QString::fromLatin1(c.search));
            Settle();
        }
        ASSERT_FALSE(first.IsNull()) << "the search asked about the edit";
        ASSERT_NE(first, loose);
        ASSERT_FALSE(Form()->IsEditMode());
        EXPECT_EQ(List()->Model()->RowOf(c.sync ? anchor : loose), 0) << "another record is listed first now";
        ExpectListAndFormOn(first);
        EXPECT_EQ(SearchBox()->text(), QString::fromLatin1(c.search));
        {
            auto lock = wallet->LockItems();
            EXPECT_EQ(Find(loose)->GetValueText(1).endsWith(QStringLiteral("zq")), c.answer == kPromptYes);
        }
        Restart();
    }
}

} // namespace
