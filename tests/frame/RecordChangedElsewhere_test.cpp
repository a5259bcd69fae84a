// An edit in the real frame whose record another computer changed: the list
// follows a sync's merge before its upload ends, Save never writes into a
// record that changed or went since the edit began without asking which to
// keep, a question left open while syncs end is asked once and not inside
// itself, and what the user left as it was shows the record's new state.
#include "CloudFrameFixture.h"
#include "FramePrompts.h"
#include "RecordRefillFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <thread>

#include "controls/VellComboBox.h"
#include "core/AttachmentCipher.h"
#include "shell/FrameMessages.h"
#include "views/AttachmentFieldWnd.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

class RecordChangedElsewhereTest : public RecordRefillTest {
protected:
    void TearDown() override
    {
        release = true;
        frame.reset();
        cloud.Stop();
        RecordRefillTest::TearDown();
    }

    QLabel* Note() { return Form()->findChild<QLabel*>(QStringLiteral("EditedRecordPlace")); }

    void SyncEnds()
    {
        frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
        Settle();
    }

    bool RunUntil(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // The live records of the wallet file with this title.
    std::vector<const CRecord*> LiveInFile(CDatabaseObj& file, const QString& title)
    {
        std::vector<const CRecord*> found;
        for (int i = 0; i < file.GetRecordList().GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(file.GetRecordList().GetAt(i));
            if (!r->IsDeleted() && r->GetValueText(0) == title)
                found.push_back(r);
        }
        return found;
    }

    // The record as another computer sent it to the service: stamped ten
    // minutes after this one, its title `title`, deleted or not.
    void PutElsewhere(const CUID& uid, const QString& title, bool deleted)
    {
        std::vector<std::string> cells;
        std::uint32_t id = 0;
        {
            auto lock = wallet->LockItems();
            const CRecord* r = Find(uid);
            ASSERT_TRUE(r);
            id = static_cast<std::uint32_t>(r->GetDUID());
            const auto cipher = [](const QString& text) { return cloud::EncodeCell(UserBytes(text)); };
            cells = {cloud::EncodeCell(CUID::FormatHex(uid)), cloud::EncodeCell(std::to_string(id)),
                     cloud::EncodeCell(CUID::FormatHex(r->GetCategoryUID())),
                     cloud::EncodeCell(CUID::FormatHex(r->GetTypeUID())), cipher(title)};
            for (int i = 1; i < CRecord::kValueCount; ++i)
                cells.push_back(cipher(r->GetValueText(i)));
            cells.push_back(cipher(r->GetNotesText()));
            for (const std::string& cell :
                 {std::string("0"), std::string("0"), std::to_string(r->GetTimeStamp() + 600),
                  std::string(deleted ? "1" : "0")})
                cells.push_back(cloud::EncodeCell(cell));
        }
        const long now = cloud.clock.load();
        cloud.service.Sync().Update(CFrameCloud::kEmail.toStdString(), [&](peers::FakeSyncAccount& account) {
            account.records[id] = {cells, std::vector<std::string>(12), deleted, now};
        });
    }

    void SyncWhileEditing(bool deleted, int question);

    CFrameCloud cloud;
    std::atomic<bool> uploading{false}, release{false};
};

// Save, with no refill since the stored record changed: the question comes
// first, whatever changed, and the file holds what the answer chose.
TEST_F(RecordChangedElsewhereTest, SaveAsksWhenTheStoredRecordIsNotTheOneTheEditBeganWith)
{
    struct Change {
        const char* name;
        bool personalOnly;  // the category filter "Personal"
        int question;
        std::function<void(CRecord&)> change;
        // The record's title, category and type in the file after No; after
        // Yes the same with the typed user name (a deleted record comes back
        // as a new one).
        const char* title;
        bool inTravel;
        bool loyaltyType;
    };
    const Change changes[] = {
        {"deleted", false, 454, [](CRecord& r) { r.SetDeleted(true); }, "Mail Account", false, false},
        {"renamed", false, 453, [](CRecord& r) { r.SetValueText(0, QStringLiteral("Mail (old)")); },
         "Mail (old)", false, false},
        {"moved out of the category filter", true, 457,
         [this](CRecord& r) {
             r.SetCategoryLink(travel);
             r.SetCategoryUID(travel->GetUID());
         },
         "Mail Account", true, false},
        {"retyped", false, 453, [this](CRecord& r) { r.SetType(loyalty); },
         "Mail Account", false, true},
    };
    for (const Change& c : changes) {
        for (const int answer : {kPromptYes, kPromptNo}) {
            SCOPED_TRACE(std::string(c.name) + (answer == kPromptYes ? ", keep mine" : ", take theirs"));
            CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(c.personalOnly ? personal->GetUID()
                                                                                     : CUID::AllItems());
            MakeFrame();
            TypeIntoFirstField(mail, QStringLiteral(".net"));
            Underneath(mail, c.change);
            prompts.Clear();
            prompts.QueueAnswer(answer);
            QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier);
            Settle();
            EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(c.question)});
            EXPECT_FALSE(Form()->IsEditMode());
            if (!c.personalOnly) {
                EXPECT_EQ(Form()->GetShownRecord(), List()->GetCurrentRecord());
            }

            auto file = Reopen();
            const CRecord* stored = FindIn(*file, mail);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->IsDeleted(), c.question == 454) << "the deletion stands";
            const bool kept = answer == kPromptYes;
            const auto live = LiveInFile(*file, QLatin1String(c.title));
            ASSERT_EQ(live.size(), kept || c.question != 454 ? 1u : 0u);
            if (!live.empty()) {
                const CRecord* r = live[0];
                EXPECT_EQ(r->GetValueText(1), kept ? QStringLiteral("ada@example.org.net")
                                                   : QStringLiteral("ada@example.org"));
                EXPECT_EQ(r->GetCategoryUID(), c.inTravel ? travel->GetUID() : personal->GetUID())
                    << "a move elsewhere is not undone";
                EXPECT_EQ(r->GetTypeUID(), c.loyaltyType ? loyalty->GetUID() : logins->GetUID());
                EXPECT_EQ(r->GetValueText(2), QStringLiteral("Quill-2290"));
            }
            Restart();
        }
    }
}

// The real sync: the merge deletes or renames the edited record, and while
// the upload is still out the list follows and the user is asked; Save then
// writes what the answer chose.
void RecordChangedElsewhereTest::SyncWhileEditing(bool deleted, int question)
{
    cloud.Start(home.Base(), kPassword);
    FrameHooks().downloadChanges = [] { CCloudManager::GetInstance()->DownloadChanges(); };
    FrameHooks().uploadChanges = [] { CCloudManager::GetInstance()->UploadChanges(); };
    cloud.service.Sync().SetScriptHook([this](const std::string& script) {
        if (script != "saveSyncDiff.php")
            return;
        uploading = true;
        for (int i = 0; i < 3000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    PutElsewhere(mail, QStringLiteral("Mail (old)"), deleted);
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral(".net"));
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes); // keep what was typed
    ASSERT_TRUE(frame->CloudLogin());

    // The question comes while the upload is still held.
    const bool asked = RunUntil([this] { return uploading && !prompts.ShownTexts().isEmpty(); });
    ASSERT_TRUE(uploading.load());
    EXPECT_TRUE(asked) << "no question while the upload was out";
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(question)});
    EXPECT_EQ(List()->Model()->RowOf(mail) >= 0, !deleted) << "the list holds what the merge left";
    ASSERT_TRUE(Form()->IsEditMode());
    Form()->OnSave();
    release = true;
    RunUntil([this] { return !frame->IsCloudSyncRunning() && frame->RunningWorkers() == 0; });
    Settle();
    EXPECT_FALSE(Form()->IsEditMode());
    EXPECT_EQ(prompts.ShownTexts().size(), 1);

    // (A deletion the service took leaves no trace in the file.)
    EXPECT_EQ(IsDeleted(mail), deleted);
    auto file = Reopen();
    const auto live = LiveInFile(*file, deleted ? QStringLiteral("Mail Account") : QStringLiteral("Mail (old)"));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->GetValueText(1), QStringLiteral("ada@example.org.net"));
    EXPECT_EQ(live[0]->GetUID() == mail, !deleted);
    EXPECT_EQ(Form()->GetShownRecord(), live[0]->GetUID());
    EXPECT_EQ(List()->GetCurrentRecord(), live[0]->GetUID());
}

TEST_F(RecordChangedElsewhereTest, ADeletionMergedWhileTheUploadIsOutIsAskedAbout) { SyncWhileEditing(true, 454); }

TEST_F(RecordChangedElsewhereTest, ARenameMergedWhileTheUploadIsOutIsAskedAbout) { SyncWhileEditing(false, 453); }

// A sync that ends while a question is open waits for the answer: the
// question is asked once, never inside itself, and the answer acts on what
// the question was about.
TEST_F(RecordChangedElsewhereTest, ASyncEndingWhileAQuestionIsOpenWaitsForTheAnswer)
{
    // 454 and 457: Yes keeps the typed edit whole, the attachment and the
    // "kept local" mark of a record that went among it.
    struct Case {
        const char* name;
        bool deleted;
        int question;
    };
    for (const Case& c : {Case{"deleted", true, 454}, Case{"moved off the list", false, 457}}) {
        SCOPED_TRACE(c.name);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(travel->GetUID());
        {
            auto lock = wallet->LockItems();
            Find(ferry)->SetLocal(true);
            ASSERT_TRUE(wallet->UpdateRecord(Find(ferry)));
        }
        MakeFrame();
        TypeIntoFirstField(ferry, QStringLiteral("-B"));
        Underneath(ferry, [&](CRecord& r) {
            if (c.deleted) {
                r.SetDeleted(true);
            } else {
                r.SetCategoryLink(personal);
                r.SetCategoryUID(personal->GetUID());
            }
        });
        // Inside the question another sync ends, having changed another
        // record.
        CPromptsWithEvents open(prompts, [this] {
            Underneath(bank, [](CRecord& r) { r.SetValueText(3, QStringLiteral("vault")); });
            frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
        });
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        prompts.QueueAnswer(kPromptYes);
        SyncEnds();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(c.question)});
        EXPECT_EQ(open.deepest, 1) << "a question inside the question";
        ASSERT_TRUE(Form()->IsEditMode());
        EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("FP-0042-B"));
        EXPECT_EQ(Form()->Attachment()->GetValue(), QStringLiteral("ticket.txt"));
        prompts.Clear();
        Form()->OnSave();
        Settle();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        EXPECT_FALSE(Form()->IsEditMode());

        auto file = Reopen();
        const auto live = LiveInFile(*file, QStringLiteral("Ferry Pass"));
        ASSERT_EQ(live.size(), 1u);
        const CRecord* saved = live[0];
        EXPECT_EQ(saved->GetUID() == ferry, !c.deleted);
        EXPECT_EQ(saved->GetValueText(1), QStringLiteral("FP-0042-B"));
        EXPECT_TRUE(saved->IsLocal()) << "the kept-local mark";
        EXPECT_EQ(saved->GetCategoryUID(), c.deleted ? travel->GetUID() : personal->GetUID());
        ASSERT_TRUE(saved->HasAttachment());
        EXPECT_EQ(saved->GetAttachmentName().GetWideText(), QStringLiteral("ticket.txt"));
        const QString copy = Dir() + QStringLiteral("/ticket-back.txt");
        CAttachmentCipher cipher(saved->GetAttachmentKey().GetText(), saved->GetAttachmentFileName());
        ASSERT_TRUE(cipher.IsReady());
        ASSERT_TRUE(cipher.DecryptFile(copy, CAttachmentCipher::EFill::DropWhereKnown));
        QFile back(copy);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("boarding at dawn"));
        Restart();
    }
}

// "Would you like to save your changes?" open while a sync ends: No, and the
// list and the form are on the record clicked, which Trash then deletes.
TEST_F(RecordChangedElsewhereTest, ASyncEndingWhileTheSaveOfferIsOpenLeavesListAndFormOnTheRecordClicked)
{
    MakeFrame();
    TypeIntoFirstField(mail, QStringLiteral(".net"));
    CPromptsWithEvents open(prompts, [this] {
        Underneath(ferry, [](CRecord& r) { r.SetValueText(1, QStringLiteral("FP-0043")); });
        frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    });
    prompts.Clear();
    prompts.QueueAnswer(kPromptNo);
    ClickRecord(bank);
    Settle();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(26)});
    EXPECT_FALSE(Form()->IsEditMode());
    ExpectListAndFormOn(bank);

    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    frame->OnTrash();
    Settle();
    EXPECT_TRUE(IsDeleted(bank));
    EXPECT_FALSE(IsDeleted(mail));
    auto file = Reopen();
    EXPECT_EQ(FindIn(*file, mail)->GetValueText(1), QStringLiteral("ada@example.org")) << "No dropped the edit";
}

// An edit whose record another computer moved to "Travel" under a
// "Personal" filter: the category box says what the note says, and Save
// keeps the move, unless the user picked a category.
TEST_F(RecordChangedElsewhereTest, AnEditMovedElsewhereShowsAndKeepsTheRecordsCategory)
{
    for (const bool userPicks : {false, true}) {
        SCOPED_TRACE(userPicks ? "the user picked Unfiled" : "the box left as it was");
        CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(personal->GetUID());
        MakeFrame();
        TypeIntoFirstField(mail, QStringLiteral(".net"));
        CVellComboBox* box = Form()->CategoryCombo();
        if (userPicks) {
            box->setCurrentIndex(box->count() - 1);
            emit box->activated(box->count() - 1);
        }
        Underneath(mail, [this](CRecord& r) {
            r.SetCategoryLink(travel);
            r.SetCategoryUID(travel->GetUID());
        });
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        SyncEnds();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(457)});
        ASSERT_TRUE(Form()->IsEditMode());
        ASSERT_TRUE(Note() && !Note()->isHidden());
        EXPECT_TRUE(Note()->text().contains(QLatin1String("\"Travel\""))) << Note()->text().toStdString();
        EXPECT_EQ(box->currentText(), userPicks ? QStringLiteral("Unfiled") : QStringLiteral("Travel"));
        EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("ada@example.org.net"));
        if (!userPicks)
            SaveGalleryPicture(QStringLiteral("edit-moved-elsewhere-category.png"));
        prompts.Clear();
        Form()->OnSave();
        Settle();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        auto file = Reopen();
        const CRecord* saved = FindIn(*file, mail);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->GetCategoryUID(), userPicks ? CUID() : travel->GetUID());
        EXPECT_EQ(saved->GetValueText(1), QStringLiteral("ada@example.org.net"));
        Restart();
    }
}

// A category or type id the wallet does not hold (not taken yet, deleted
// here before a sync brought a record another computer still files under it,
// or another client's) survives Save while the user leaves its box; picking
// "Unfiled" clears it.
TEST_F(RecordChangedElsewhereTest, SaveKeepsACategoryOrTypeTheWalletDoesNotHold)
{
    for (int n = 0; n < 8; ++n) {
        const bool deletedHere = n & 4;
        const bool typeBox = n & 2;
        const bool userPicks = n & 1;
        SCOPED_TRACE(std::string(deletedHere ? "deleted here, " : "never held, ") + (typeBox ? "type: " : "category: ") +
                     (userPicks ? "Unfiled picked" : "the box left as it was"));
        CUID kept = UIDFromHexString("7E57C0DE00000042");
        {
            auto lock = wallet->LockItems();
            if (deletedHere && typeBox) {
                loyalty->SetDeleted(true);
                ASSERT_TRUE(wallet->UpdateType(loyalty));
                kept = loyalty->GetUID();
            } else if (deletedHere) {
                travel->SetDeleted(true);
                ASSERT_TRUE(wallet->UpdateCategory(travel));
                kept = travel->GetUID();
            }
            CRecord* r = Find(mail);
            if (typeBox) {
                r->SetType(nullptr);
                r->SetTypeUID(kept);
            } else {
                r->SetCategoryLink(nullptr);
                r->SetCategoryUID(kept);
            }
            ASSERT_TRUE(wallet->UpdateRecord(r));
        }
        MakeFrame();
        TypeIntoFirstField(mail, QStringLiteral(".net"));
        if (userPicks) {
            CVellComboBox* box = typeBox ? Form()->TypeCombo() : Form()->CategoryCombo();
            box->setCurrentIndex(box->count() - 1);
            emit box->activated(box->count() - 1);
        }
        Form()->OnSave();
        Settle();
        ASSERT_FALSE(Form()->IsEditMode());
        auto file = Reopen();
        const CRecord* saved = FindIn(*file, mail);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->GetValueText(1), QStringLiteral("ada@example.org.net"));
        EXPECT_EQ(typeBox ? saved->GetTypeUID() : saved->GetCategoryUID(), userPicks ? CUID() : kept);
        Restart();
    }
}

// The questions 454 and 457 as the program shows them, saved into
// build/gallery/.
TEST_F(RecordChangedElsewhereTest, TheQuestionPictures)
{
    for (const int question : {454, 457}) {
        SCOPED_TRACE(question);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(personal->GetUID());
        MakeFrame();
        TypeIntoFirstField(mail, QStringLiteral(".net"));
        Underneath(mail, [&](CRecord& r) {
            if (question == 454) {
                r.SetDeleted(true);
            } else {
                r.SetCategoryLink(travel);
                r.SetCategoryUID(travel->GetUID());
            }
        });
        const QString picture = question == 454 ? QStringLiteral("record-deleted-while-editing.png")
                                                : QStringLiteral("record-moved-off-the-list-while-editing.png");
        const QString asked = AnswerFirstBoxPictured(QMessageBox::Yes, picture, [this] { SyncEnds(); });
        EXPECT_EQ(asked, vktest::StringTableText(question));
        Restart();
    }
}

} // namespace
