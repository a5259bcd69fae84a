// A handheld sync that ends while a question is open in the records view:
// its refill waits for the answer as a cloud sync's does, no question is
// asked inside another, and list and form stay on one record.
#include "FramePrompts.h"
#include "RecordRefillFixture.h"

#include "devicesync/SyncMessages.h"
#include "shell/FrameMessages.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

class HandheldSyncEndTest : public RecordRefillTest {
protected:
    // The handheld's merge wrote a record into the wallet file; the frame
    // hears the sync ended with the wallet changed (and reads it again).
    std::function<void()> HandheldSyncEnds(CUID& brought)
    {
        return [this, &brought] {
            brought = AddFirstUnderneath(QStringLiteral("Aardvark Club"));
            frame->PostFrameMessage(vk::msg::WM_SYNC_FINISHED, 0,
                                    vk::msg::kSyncWalletChanged | vk::msg::kSyncCompleted);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
        };
    }
};

// "Would you like to save your changes?" open while the sync ends: No, and
// list and form are on the record clicked, the list holds what the sync
// brought, and Trash deletes the record clicked.
TEST_F(HandheldSyncEndTest, TheSaveOfferOpenWhileItEndsLeavesListAndFormOnTheRecordClicked)
{
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral(".net"));
    CUID brought;
    CPromptsWithEvents open(prompts, HandheldSyncEnds(brought));
    prompts.Clear();
    prompts.QueueAnswer(kPromptNo);
    ClickRecord(bank);
    Settle();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(26)});
    EXPECT_EQ(open.deepest, 1) << "a question inside the question";
    EXPECT_FALSE(Form()->IsEditMode());
    ExpectListAndFormOn(bank);
    EXPECT_GE(List()->Model()->RowOf(brought), 0) << "the list did not follow the sync";

    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    frame->OnTrash();
    Settle();
    EXPECT_TRUE(IsDeleted(bank));
    EXPECT_FALSE(IsDeleted(mail));
    auto file = Reopen();
    EXPECT_EQ(FindIn(*file, mail)->GetValueText(1), QStringLiteral("ada@example.org")) << "No dropped the edit";
}

// Question 454 open (a cloud sync's refill found the edited record deleted)
// while a handheld sync ends: asked once; Yes keeps the edit, which Save
// adds again, and then list and form are on it.
TEST_F(HandheldSyncEndTest, AQuestionAboutTheEditOpenWhileItEndsIsAskedOnce)
{
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral(".net"));
    Underneath(mail, [](CRecord& r) { r.SetDeleted(true); });
    CUID brought;
    CPromptsWithEvents open(prompts, HandheldSyncEnds(brought));
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
    Settle();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(454)});
    EXPECT_EQ(open.deepest, 1) << "a question inside the question";
    ASSERT_TRUE(Form()->IsEditMode());
    EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@example.org.net"));
    EXPECT_GE(List()->Model()->RowOf(brought), 0) << "the list did not follow the sync";

    prompts.Clear();
    Form()->OnSave();
    Settle();
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    EXPECT_FALSE(Form()->IsEditMode());
    const CUID saved = Form()->GetShownRecord();
    EXPECT_NE(saved, mail);
    ExpectListAndFormOn(saved);
    auto file = Reopen();
    const CRecord* again = FindIn(*file, saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetValueText(1), QStringLiteral("ada@example.org.net"));
}

} // namespace
