// An edit in the types view whose type another computer renamed or deleted:
// Save never writes over it unasked, a sync's refill during the edit asks
// (or, with nothing typed, goes on over the type as it is now), a refill that
// comes while a question is open waits for the answer, and the list's
// highlight stays on the type the details pane shows.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <algorithm>

#include "FramePrompts.h"
#include "RecordsFrameFixture.h"
#include "core/TypeItem.h"
#include "devicesync/SyncMessages.h"
#include "shell/FrameMessages.h"
#include "shell/MainFrame.h"
#include "shell/TypesFrameView.h"
#include "controls/ColorBGButton.h"
#include "views/RecordToolbar.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

using namespace frametest;

namespace {

class TypeChangedElsewhereTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        CTypesFrameView::Register();
        loyaltyUid = loyalty->GetUID();
    }
    void TearDown() override
    {
        frame.reset();
        UnregisterFrameView(kViewTypes);
        RecordsFrameTest::TearDown();
    }

    CTypesFrameView* Types() { return dynamic_cast<CTypesFrameView*>(frame->CurrentView()); }
    CTypesDetailsPane* Pane() { return Types()->DetailsPane(); }
    CTypesListPane* TypeList() { return Types()->ListPane(); }

    // The types view on "Loyalty", the label of its first field ("Member
    // No") clicked into (the edit begins) and `typed` added at its end.
    void EditLoyalty(const QString& typed)
    {
        MakeFrame();
        ASSERT_TRUE(frame->ShowTypesView());
        const auto& rows = TypeList()->Rows();
        const auto at = std::find(rows.begin(), rows.end(), loyaltyUid);
        ASSERT_NE(at, rows.end());
        CIconListCtrl* list = TypeList()->ListCtrl();
        const QModelIndex index = list->model()->index(static_cast<int>(at - rows.begin()), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        ASSERT_EQ(Pane()->ShownType(), loyaltyUid);
        QLineEdit* label = Pane()->LabelEdit(2);
        QTest::mouseClick(label, Qt::LeftButton);
        ASSERT_TRUE(Pane()->IsEditMode());
        QTest::keyClick(label, Qt::Key_End);
        QTest::keyClicks(label, typed);
    }

    // A download's merge: the type changed, stamped later, written; no
    // refill follows.
    void Underneath(const std::function<void(CTypeItem&)>& change)
    {
        const auto lock = wallet->LockItems();
        auto* t = static_cast<CTypeItem*>(wallet->GetTypesList().FindByUID(loyaltyUid));
        ASSERT_TRUE(t);
        change(*t);
        t->SetTimeStamp(t->GetTimeStamp() + 600);
        ASSERT_TRUE(wallet->UpdateType(t));
    }
    static void Rename(CTypeItem& t) { t.SetNameText(QStringLiteral("Loyalty Cards")); }
    static void Delete(CTypeItem& t) { t.SetDeleted(true); }

    void CloudSyncEnds()
    {
        frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
        Settle();
    }

    // The list highlights the type the pane shows (none when it is not
    // listed), and the pane shows what it names.
    void ExpectOneType()
    {
        QApplication::processEvents();
        const QModelIndexList selected = TypeList()->ListCtrl()->selectionModel()->selectedIndexes();
        const auto& rows = TypeList()->Rows();
        const CUID shown = Pane()->ShownType();
        const bool listed = !Pane()->IsNewType() && std::find(rows.begin(), rows.end(), shown) != rows.end();
        if (!listed) {
            EXPECT_TRUE(selected.isEmpty()) << "a row is highlighted while the pane shows an unlisted type";
            return;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(rows[static_cast<std::size_t>(selected.first().row())], shown);
    }

    // The live types of the wallet file named so.
    std::vector<const CTypeItem*> LiveInFile(CDatabaseObj& file, const QString& name)
    {
        std::vector<const CTypeItem*> found;
        for (int i = 0; i < file.GetTypesList().GetCount(); ++i) {
            const auto* t = static_cast<const CTypeItem*>(file.GetTypesList().GetAt(i));
            if (!t->IsDeleted() && t->GetNameText() == name)
                found.push_back(t);
        }
        return found;
    }

    CUID loyaltyUid;
};

// The type renamed or deleted elsewhere while a label is edited; the
// question comes at Save (no refill since) or with the sync's refill, once;
// the file then holds what the answer chose, and list and pane agree.
TEST_F(TypeChangedElsewhereTest, AnEditOfATypeChangedElsewhereIsAskedAbout)
{
    struct Case {
        const char* name;
        bool deleted;
        bool refillFirst; // the sync's end comes before Save
        int answer;
    };
    const Case cases[] = {
        {"renamed, Save, keep mine", false, false, kPromptYes},
        {"renamed, Save, take theirs", false, false, kPromptNo},
        {"renamed, refill, keep mine", false, true, kPromptYes},
        {"renamed, refill, take theirs", false, true, kPromptNo},
        {"deleted, Save, keep mine", true, false, kPromptYes},
        {"deleted, Save, take theirs", true, false, kPromptNo},
        {"deleted, refill, keep mine", true, true, kPromptYes},
        {"deleted, refill, take theirs", true, true, kPromptNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditLoyalty(QStringLiteral(" 2"));
        Underneath(c.deleted ? Delete : Rename);
        prompts.Clear();
        prompts.QueueAnswer(c.answer);
        if (c.refillFirst) {
            CloudSyncEnds();
            EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(c.deleted ? 459 : 458)});
            EXPECT_EQ(Pane()->IsEditMode(), c.answer == kPromptYes);
            ExpectOneType();
        }
        QTest::mouseClick(Pane()->Toolbar()->SaveButton(), Qt::LeftButton);
        Settle();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(c.deleted ? 459 : 458)});
        EXPECT_FALSE(Pane()->IsEditMode());
        ExpectOneType();

        auto file = Reopen();
        const auto* stored = static_cast<const CTypeItem*>(file->GetTypesList().FindByUID(loyaltyUid));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->IsDeleted(), c.deleted);
        if (c.deleted) {
            // Yes adds what was typed again, as a new type; No leaves none.
            const auto again = LiveInFile(*file, QStringLiteral("Loyalty"));
            ASSERT_EQ(again.size(), c.answer == kPromptYes ? 1u : 0u);
            if (c.answer == kPromptYes) {
                EXPECT_NE(again[0]->GetUID(), loyaltyUid);
                EXPECT_EQ(again[0]->GetFieldLabelText(1), QStringLiteral("Member No 2"));
                EXPECT_EQ(again[0]->GetIconID(), 40);
                EXPECT_EQ(Pane()->ShownType(), again[0]->GetUID());
            } else {
                EXPECT_TRUE(Pane()->ShownType().IsNull() || Pane()->NameEdit()->text().isEmpty());
            }
        } else {
            // Both changes stand after Yes: the rename the user left alone
            // and the label typed.
            EXPECT_EQ(stored->GetNameText(), QStringLiteral("Loyalty Cards"));
            EXPECT_EQ(stored->GetFieldLabelText(1),
                      c.answer == kPromptYes ? QStringLiteral("Member No 2") : QStringLiteral("Member No"));
            EXPECT_EQ(Pane()->NameEdit()->text(), QStringLiteral("Loyalty Cards"));
        }
        Restart();
    }
}

// Nothing typed yet: the refill asks nothing; the edit goes on over the
// renamed type (Save then keeps the rename), and a deleted type's edit ends.
TEST_F(TypeChangedElsewhereTest, AnEditWithNothingTypedFollowsTheChangeUnasked)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "renamed");
        EditLoyalty(QString());
        Underneath(deleted ? Delete : Rename);
        prompts.Clear();
        CloudSyncEnds();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        EXPECT_EQ(Pane()->IsEditMode(), !deleted);
        EXPECT_EQ(Pane()->NameEdit()->text(), deleted ? QString() : QStringLiteral("Loyalty Cards"));
        ExpectOneType();
        if (!deleted) {
            QTest::mouseClick(Pane()->LabelEdit(3), Qt::LeftButton);
            QTest::keyClicks(Pane()->LabelEdit(3), QStringLiteral("Expiry"));
            QTest::mouseClick(Pane()->Toolbar()->SaveButton(), Qt::LeftButton);
            Settle();
            EXPECT_TRUE(prompts.ShownTexts().isEmpty());
            auto file = Reopen();
            const auto* stored = static_cast<const CTypeItem*>(file->GetTypesList().FindByUID(loyaltyUid));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->GetNameText(), QStringLiteral("Loyalty Cards"));
            EXPECT_EQ(stored->GetFieldLabelText(2), QStringLiteral("Expiry"));
        }
        Restart();
    }
}

// A question open in the types view while syncs end, a cloud sync's and a
// handheld's: the refill waits for the answer, asks nothing inside it, and
// then list and pane agree.
TEST_F(TypeChangedElsewhereTest, ARefillWhileATypesQuestionIsOpenWaitsForTheAnswer)
{
    struct Case {
        const char* name;
        unsigned message;
        qintptr lParam;
    };
    const Case cases[] = {
        {"a cloud sync", vk::msg::WM_CLOUD_SYNC_DONE, 0},
        {"a handheld sync", vk::msg::WM_SYNC_FINISHED, vk::msg::kSyncWalletChanged | vk::msg::kSyncCompleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto syncEnds = [this, &c] {
            frame->PostFrameMessage(c.message, c.message == vk::msg::WM_CLOUD_SYNC_DONE ? 1 : 0, c.lParam);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
        };
        // 459 open (the type went); inside it another sync ends.
        EditLoyalty(QStringLiteral(" 2"));
        Underneath(Delete);
        {
            CPromptsWithEvents open(prompts, syncEnds);
            prompts.Clear();
            prompts.QueueAnswer(kPromptYes);
            CloudSyncEnds();
            EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(459)});
            EXPECT_EQ(open.deepest, 1) << "a question inside the question";
            ASSERT_TRUE(Pane()->IsEditMode());
            EXPECT_TRUE(Pane()->IsNewType());
            EXPECT_EQ(Pane()->LabelEdit(2)->text(), QStringLiteral("Member No 2"));
            ExpectOneType();
        }
        // "Save changes to type?" open while the sync ends: No, and the pane
        // shows the type clicked, which the list highlights.
        {
            CPromptsWithEvents open(prompts, syncEnds);
            prompts.Clear();
            prompts.QueueAnswer(kPromptNo);
            CIconListCtrl* list = TypeList()->ListCtrl();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
            Settle();
            EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(36)});
            EXPECT_EQ(open.deepest, 1) << "a question inside the question";
            EXPECT_FALSE(Pane()->IsEditMode());
            EXPECT_EQ(Pane()->ShownType(), TypeList()->Rows().front());
            ExpectOneType();
        }
        auto file = Reopen();
        EXPECT_TRUE(LiveInFile(*file, QStringLiteral("Loyalty")).empty()) << "No dropped the edit";
        Restart();
    }
}

TEST_F(TypeChangedElsewhereTest, TheTypeQuestionPictures)
{
    for (const int question : {458, 459}) {
        SCOPED_TRACE(question);
        EditLoyalty(QStringLiteral(" 2"));
        Underneath(question == 459 ? Delete : Rename);
        const QString picture = question == 459 ? QStringLiteral("type-deleted-while-editing.png")
                                                : QStringLiteral("type-changed-while-editing.png");
        const QString asked = AnswerFirstBoxPictured(QMessageBox::Yes, picture, [this] { CloudSyncEnds(); });
        EXPECT_EQ(asked, vktest::StringTableText(question));
        Restart();
    }
}

} // namespace
