// Which record the list selects and the form shows after a save, a cancel
// and a click away from an unsaved new record, in the real frame.
#include "RecordsFrameFixture.h"

#include <QTest>

#include "controls/IconListCtrl.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

using namespace frametest;

namespace {

// Drives the list, the form and the frame's commands as a user would, then checks that they agree
// on one record. The tests share a path: MakeFrame, a row click, an edit or a new record through
// the form, a way of ending it, then ExpectShown. Wallet counts and a reopened file show whether
// anything was stored. The frame must exist before Form or ExpectShown is used, since both go
// through it.
class RecordSelectionTest : public RecordsFrameTest {
public:
    CRecordDetailsForm* Form() { return frame->RecordsView()->Form(); }

    // The list's highlighted row and the form agree on this record.
    void ExpectShown(const CUID& uid, const char* where)
    {
        SCOPED_TRACE(where);
        EXPECT_EQ(List()->GetCurrentRecord(), uid);
        EXPECT_EQ(Form()->GetShownRecord(), uid);
        // An invalid index has row -1, so this stops before UIDAt. ASSERT leaves only this helper;
        // the calling test goes on.
        const QModelIndex current = List()->ListCtrl()->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(List()->Model()->UIDAt(current.row()), uid);
        // Qt keeps the current index and the selection apart, so a row can be current without
        // being highlighted.
        EXPECT_TRUE(List()->ListCtrl()->selectionModel()->isSelected(current));
        EXPECT_FALSE(Form()->Description()->isHidden()) << "no blank pane beside a highlighted record";
    }

    // Public, like Form, because the lambdas in the cancel test reach it through a
    // RecordSelectionTest reference, which gives a derived test no access to protected members
    // such as frame.
    void CancelFromToolbar() { frame->OnCancelEdit(); }

protected:
    QString Title(const CUID& uid)
    {
        // A record that isn't found gives an empty title, so the comparison fails instead of
        // dereferencing null.
        CRecord* r = Find(uid);
        return r ? r->GetValueText(0) : QString();
    }
};

TEST_F(RecordSelectionTest, AfterASaveTheListSelectsTheRecordSaved)
{
    MakeFrame();
    ClickRecord(mail);
    ASSERT_NE(List()->Model()->RowOf(mail), 0) << "the case needs a record other than the first";
    ExpectShown(mail, "clicked");

    Form()->ShowRecord(mail, true);
    Form()->Field(1)->SetValue(QStringLiteral("ada@example.net"));
    Form()->OnSave();
    // Lets workers started by the save finish before the list and form are compared.
    Settle();
    ExpectShown(mail, "an edited record saved");
    EXPECT_EQ(Find(mail)->GetValueText(1), QStringLiteral("ada@example.net"));

    // A new record lands where the sort puts it, and the list follows it.
    frame->OnCommand(vk::cmd::ID_NEW_RECORD);
    Form()->Description()->SetValue(QStringLiteral("Zephyr Mail"));
    Form()->OnSave();
    Settle();
    // The test can't know the new record's UID beforehand, so it takes it from the form and
    // confirms it by title.
    const CUID added = Form()->GetShownRecord();
    ASSERT_FALSE(added.IsNull());
    EXPECT_EQ(Title(added), QStringLiteral("Zephyr Mail"));
    EXPECT_NE(List()->Model()->RowOf(added), 0);
    ExpectShown(added, "a new record saved");
}

TEST_F(RecordSelectionTest, CancelOrEscOnANewRecordGoesBackToTheRecordBefore)
{
    MakeFrame();
    ClickRecord(ferry);
    ExpectShown(ferry, "clicked");
    const int before = wallet->GetRecordList().GetCount();

    struct Way {
        const char* name;
        std::function<void(RecordSelectionTest&)> cancel;
    };
    const Way ways[] = {
        {"Esc", [](RecordSelectionTest& t) { QTest::keyClick(t.Form(), Qt::Key_Escape); }},
        {"the toolbar's Cancel", [](RecordSelectionTest& t) { t.CancelFromToolbar(); }},
    };
    // Both ways run in one frame, so the second pass starts from the selection the first one
    // restored.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        frame->OnCommand(vk::cmd::ID_NEW_RECORD);
        ASSERT_TRUE(Form()->IsNewRecord());
        Form()->Description()->SetValue(QStringLiteral("Half Typed"));
        way.cancel(*this);
        QApplication::processEvents();
        EXPECT_FALSE(Form()->IsNewRecord());
        EXPECT_FALSE(Form()->IsEditMode());
        ExpectShown(ferry, way.name);
        EXPECT_EQ(Form()->Description()->GetValue(), QStringLiteral("Ferry Pass"));
        EXPECT_EQ(wallet->GetRecordList().GetCount(), before) << "nothing was stored";
    }
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << "cancelling asks nothing";
}

TEST_F(RecordSelectionTest, ClickingAwayFromAnUnsavedNewRecordOffersToSaveIt)
{
    MakeFrame();
    ClickRecord(bank);
    const int before = wallet->GetRecordList().GetCount();

    // No: the new record goes, the clicked record shows.
    frame->OnCommand(vk::cmd::ID_NEW_RECORD);
    Form()->Description()->SetValue(QStringLiteral("Cable Car"));
    prompts.Clear();
    // The answer must be queued before the click, because the question comes up while the click is
    // handled.
    prompts.QueueAnswer(kPromptNo);
    ClickRecord(ferry);
    // Comparing the whole list also proves the question came just once.
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(26)});
    EXPECT_FALSE(Form()->IsNewRecord());
    ExpectShown(ferry, "answered No");
    EXPECT_EQ(wallet->GetRecordList().GetCount(), before);

    // Yes: the new record is stored, and the clicked record shows.
    frame->OnCommand(vk::cmd::ID_NEW_RECORD);
    Form()->Description()->SetValue(QStringLiteral("Cable Car"));
    Form()->Field(1)->SetValue(QStringLiteral("pass 88"));
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    ClickRecord(mail);
    Settle();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(26)});
    // The No round left the count at before, so only this save adds one.
    EXPECT_EQ(wallet->GetRecordList().GetCount(), before + 1);
    auto file = Reopen();
    bool stored = false;
    // The form has moved on to mail, so the stored record is looked up by its values, not its UID.
    for (int i = 0; i < file->GetRecordList().GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(file->GetRecordList().GetAt(i));
        stored = stored || (r->GetValueText(0) == QStringLiteral("Cable Car") &&
                            r->GetValueText(1) == QStringLiteral("pass 88"));
    }
    EXPECT_TRUE(stored);
    ExpectShown(mail, "answered Yes");

    // An untouched new record goes without a question.
    frame->OnCommand(vk::cmd::ID_NEW_RECORD);
    prompts.Clear();
    ClickRecord(bank);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    ExpectShown(bank, "untouched");
}

} // namespace
