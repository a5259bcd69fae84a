// An open record edit under the refills of the real frame: a sync ending,
// a login without a connection, an import finishing, and a search that lists
// the edited record first keep what was typed; where the edited record itself
// changed or went meanwhile, the user chooses what to keep.
#include "FramePrompts.h"
#include "RecordsFrameFixture.h"

#include <QMessageBox>
#include <QTest>

#include "controls/VellEditCtrl.h"
#include "shell/FrameMessages.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/SearchEdit.h"

using namespace frametest;

namespace {

// The tests open an edit in the real frame's form, alter the wallet behind it and then set off a
// refill, checking the prompts, the form, the list and the stored record afterwards. The helpers
// that alter a record touch the wallet only and start no refill, so the order matters: begin the
// edit first, change the record next, and let the sync end last. What decides the outcome is
// whether the edited record itself was altered and whether the typed text differs from what was
// stored.
class RecordEditRefillTest : public RecordsFrameTest {
protected:
    CRecordDetailsForm* Form() { return frame->RecordsView()->Form(); }

    // A click on the record's row, a click into its first field, which
    // starts the edit, and a new value there.
    void TypeIntoFirstField(const CUID& uid, const QString& text)
    {
        ClickRecord(uid);
        ASSERT_EQ(Form()->GetShownRecord(), uid);
        CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
        emit edit->fieldClicked(edit);
        // A failed ASSERT leaves only this helper, not the test that called it, so the calling
        // test runs on and may report further failures.
        ASSERT_TRUE(Form()->IsEditMode());
        Form()->Field(1)->SetValue(text);
    }

    // What a download's merge does to a record it takes from the service.
    void ChangeUnderneath(const CUID& uid, const QString& login)
    {
        // The lock is held for as long as the pointer from Find is used.
        auto lock = wallet->LockItems();
        CRecord* r = Find(uid);
        r->SetValueText(1, login);
        // The later stamp makes this version newer than the one the edit started from.
        r->SetTimeStamp(r->GetTimeStamp() + 600);
    }
    void DeleteUnderneath(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        CRecord* r = Find(uid);
        // Only a flag is set: the record stays in the wallet's list, so counts of live records
        // have to skip it by IsDeleted.
        r->SetDeleted(true);
        r->SetTimeStamp(r->GetTimeStamp() + 600);
    }

    void SyncEnds()
    {
        frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
        Settle();
    }

    QString StoredLogin(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = Find(uid);
        // A missing record and an empty login both give an empty string; the callers compare with
        // non-empty text, so a missing record fails their check.
        return r ? r->GetValueText(1) : QString();
    }
};

TEST_F(RecordEditRefillTest, ARefillUnderAnOpenEditKeepsWhatWasTyped)
{
    struct Refill {
        const char* name;
        std::function<void()> run;
    };
    // The lambdas capture the test object and read its frame only when run, so the table can be
    // built before MakeFrame.
    const Refill refills[] = {
        {"a cloud sync ending", [this] { SyncEnds(); }},
        {"a login without a connection",
         [this] {
             EXPECT_FALSE(frame->CloudLogin());
             Settle();
         }},
        {"an import or received shares finishing",
         [this] {
             frame->PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
             Settle();
         }},
    };
    MakeFrame();
    // One frame serves all rounds: from the second on, the login of the mail record is the one
    // saved by the round before, and TypeIntoFirstField replaces it whole.
    for (const Refill& refill : refills) {
        SCOPED_TRACE(refill.name);
        // Another record changed by the sync: the list takes it, the edit
        // stays.
        TypeIntoFirstField(mail, QStringLiteral("ada@harbor.example"));
        // The changed record is not the edited one, hence no question is expected. After the first
        // round the login already has this value and only the stamp moves on.
        ChangeUnderneath(ferry, QStringLiteral("FP-0043"));
        prompts.Clear();
        refill.run();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        ASSERT_TRUE(Form()->IsEditMode());
        EXPECT_EQ(Form()->GetShownRecord(), mail);
        EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@harbor.example"));
        EXPECT_EQ(List()->GetCurrentRecord(), mail);
        // The edit goes on and is saved as typed.
        Form()->Field(1)->SetValue(Form()->Field(1)->GetValue() + QStringLiteral("t"));
        Form()->OnSave();
        Settle();
        EXPECT_FALSE(Form()->IsEditMode());
        EXPECT_EQ(StoredLogin(mail), QStringLiteral("ada@harbor.examplet"));
        // StoredLogin looked at the wallet in memory; the reopened file shows that the save was
        // also written.
        auto file = Reopen();
        const CRecord* stored = FindIn(*file, mail);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->GetValueText(1), QStringLiteral("ada@harbor.examplet"));
    }

    // A new record being typed stays through a sync's refill too.
    const int before = wallet->GetRecordList().GetCount();
    frame->OnCommand(vk::cmd::ID_NEW_RECORD);
    Form()->Description()->SetValue(QStringLiteral("Cable Car"));
    prompts.Clear();
    SyncEnds();
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    ASSERT_TRUE(Form()->IsNewRecord());
    EXPECT_EQ(Form()->Description()->GetValue(), QStringLiteral("Cable Car"));
    Form()->OnSave();
    Settle();
    EXPECT_EQ(wallet->GetRecordList().GetCount(), before + 1);
}

TEST_F(RecordEditRefillTest, ASearchThatListsTheEditedRecordFirstKeepsTheEdit)
{
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral("ada@harbor.example"));
    prompts.Clear();
    // Only the edited record holds a "q" (its password): every keystroke
    // lists it first.
    QTest::keyClicks(List()->SearchBox(), QStringLiteral("quill"));
    QApplication::processEvents();
    // The lower-case search finds the password "Quill-2290", so the match ignores case.
    ASSERT_EQ(List()->Model()->rowCount(), 1);
    EXPECT_EQ(List()->GetCurrentRecord(), mail);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    ASSERT_TRUE(Form()->IsEditMode());
    EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@harbor.example"));
    Form()->OnSave();
    Settle();
    EXPECT_EQ(StoredLogin(mail), QStringLiteral("ada@harbor.example"));
}

TEST_F(RecordEditRefillTest, WhenTheEditedRecordChangedUnderneathTheUserChooses)
{
    struct Case {
        const char* name;
        bool deleted;
        int answer;
    };
    const Case cases[] = {
        {"changed, keep mine", false, kPromptYes},
        {"changed, take the new version", false, kPromptNo},
        {"deleted, keep mine", true, kPromptYes},
        {"deleted, let it go", true, kPromptNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFrame();
        // Counted before the change underneath, so that the check at the end of the case can tell
        // a lost record from one that came back.
        const int live = [this] {
            int n = 0;
            for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
                n += wallet->GetRecordList().GetAt(i)->IsDeleted() ? 0 : 1;
            return n;
        }();
        TypeIntoFirstField(mail, QStringLiteral("ada@harbor.example"));
        if (c.deleted)
            DeleteUnderneath(mail);
        else
            ChangeUnderneath(mail, QStringLiteral("ada@elsewhere.example"));
        prompts.Clear();
        // The answer is queued ahead of the sync because the question comes up while SyncEnds is
        // still running.
        prompts.QueueAnswer(c.answer);
        SyncEnds();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(c.deleted ? 454 : 453)});
        if (c.answer == kPromptYes) {
            ASSERT_TRUE(Form()->IsEditMode());
            EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@harbor.example"));
            // Emptied so that the check after the save sees only questions asked by the save
            // itself.
            prompts.Clear();
            Form()->OnSave();
            Settle();
            EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << "asked once";
            EXPECT_FALSE(Form()->IsEditMode());
            const CUID saved = Form()->GetShownRecord();
            EXPECT_EQ(saved == mail, !c.deleted) << "a deleted record comes back as a new one";
            EXPECT_EQ(StoredLogin(saved), QStringLiteral("ada@harbor.example"));
            EXPECT_EQ(List()->GetCurrentRecord(), saved);
            auto file = Reopen();
            const CRecord* stored = FindIn(*file, saved);
            ASSERT_TRUE(stored);
            EXPECT_FALSE(stored->IsDeleted());
            // The title and the password were never typed here; a record that comes back under a
            // new UID must carry them over as well as the edited login.
            EXPECT_EQ(stored->GetValueText(0), QStringLiteral("Mail Account"));
            EXPECT_EQ(stored->GetValueText(2), QStringLiteral("Quill-2290"));
        } else {
            EXPECT_FALSE(Form()->IsEditMode());
            if (!c.deleted) {
                EXPECT_EQ(Form()->GetShownRecord(), mail);
                EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@elsewhere.example"));
            } else {
                // With the edited record gone, the form has to move to whichever record the list
                // now has as current.
                EXPECT_NE(Form()->GetShownRecord(), mail);
                EXPECT_EQ(Form()->GetShownRecord(), List()->GetCurrentRecord());
            }
        }
        int liveNow = 0;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            liveNow += wallet->GetRecordList().GetAt(i)->IsDeleted() ? 0 : 1;
        // Only a deletion the user accepts lowers the count. When a deleted record is kept, the
        // flagged one takes one away and its new copy adds one, so the count equals live again; a
        // changed record leaves it alone.
        EXPECT_EQ(liveNow, live - (c.deleted && c.answer == kPromptNo ? 1 : 0));
        Restart();
    }
}

TEST_F(RecordEditRefillTest, NothingTypedYetTheEditGoesOnOverTheNewVersion)
{
    MakeFrame();
    // This is the login the record already has, so the edit is open but its text equals the stored
    // value.
    TypeIntoFirstField(mail, QStringLiteral("ada@example.org"));
    CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
    emit edit->fieldClicked(edit);
    ASSERT_TRUE(Form()->IsEditMode());
    ChangeUnderneath(mail, QStringLiteral("ada@elsewhere.example"));
    prompts.Clear();
    SyncEnds();
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    ASSERT_TRUE(Form()->IsEditMode());
    // Nothing typed could be lost, so the field takes the new login without a question and the
    // edit stays open.
    EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@elsewhere.example"));
}

// The question as the program shows it, saved into build/gallery/.
TEST_F(RecordEditRefillTest, TheQuestionPicture)
{
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral("ada@harbor.example"));
    ChangeUnderneath(mail, QStringLiteral("ada@elsewhere.example"));
    // SyncEnds is passed in as a callback because the box opens during it and must be pictured and
    // answered before it can return.
    const QString asked = AnswerFirstBoxPictured(QMessageBox::Yes, QStringLiteral("record-changed-while-editing.png"),
                                                 [this] { SyncEnds(); });
    EXPECT_EQ(asked, vktest::StringTableText(453));
    EXPECT_TRUE(Form()->IsEditMode());
    EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@harbor.example"));
}

} // namespace
