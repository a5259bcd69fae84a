// The records view's one current record in the real frame: the list's
// highlight, the form and every command stay on one record whatever road the
// user takes (a click, a key, a search letter, a save that fails, Cancel,
// Esc, Ctrl+click, check mode); the delete questions name what they delete,
// and the list stays a list of items to screen readers.
#include "FramePrompts.h"
#include "RecordRefillFixture.h"

#include <QAccessible>
#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <QMessageBox>

#include "controls/DisplayFonts.h"
#include "controls/ProgressDlg.h"
#include "controls/VellEditCtrl.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "core/RecordList.h"
#include "core/SQLiteDBSession.h"
#include "shell/FrameMessages.h"
#include "support/WalletFiles.h"
#include "views/FieldWnd.h"
#include "views/PngButton.h"

using namespace frametest;

namespace {

constexpr int kSaveChanges = 26;
constexpr int kEmptyDescription = 28;

class OneCurrentRecordTest : public RecordRefillTest
{
protected:
    // The list's current record and its highlighted row; none: no row is.
    void ExpectListOn(const CUID& uid)
    {
        EXPECT_EQ(List()->GetCurrentRecord(), uid);
        const QModelIndexList selected = List()->ListCtrl()->selectionModel()->selectedRows();
        if (uid.IsNull()) {
            EXPECT_TRUE(selected.isEmpty()) << "a row is highlighted beside no record";
            return;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(List()->Model()->UIDAt(selected[0].row()), uid);
        EXPECT_EQ(List()->ListCtrl()->currentIndex().row(), selected[0].row());
    }

    QString Title(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = Find(uid);
        return r ? r->GetValueText(0) : QString();
    }

    // The records the wallet file holds deleted (beside the fixture's own),
    // by title.
    std::string DeletedInFile()
    {
        QStringList titles;
        auto file = Reopen();
        for (int i = 0; i < file->GetRecordList().GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(file->GetRecordList().GetAt(i));
            if (r->IsDeleted() && r->GetUID() != locker)
                titles << r->GetValueText(0);
        }
        titles.sort();
        return titles.join(QStringLiteral(", ")).toStdString();
    }

    void EditDescription(const QString& text)
    {
        CVellEditCtrl* edit = Form()->Description()->ValueEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        ASSERT_TRUE(Form()->IsEditMode());
        Form()->Description()->SetValue(text);
    }

    void KeyOnList(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        List()->ListCtrl()->setFocus();
        QTest::keyClick(List()->ListCtrl(), key, modifiers);
        QApplication::processEvents();
    }

    void CtrlClick(const CUID& uid)
    {
        CIconListCtrl* list = List()->ListCtrl();
        const QRect row = list->visualRect(List()->Model()->index(List()->Model()->RowOf(uid)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
        QApplication::processEvents();
    }

    static QString Named(int stringId, const QStringList& titles)
    {
        QString text = vktest::StringTableText(stringId) + u'\n';
        for (const QString& t : titles)
            text += QStringLiteral("\n\u201C%1\u201D").arg(t);
        return text;
    }
};

// Edit a record (or type a new one) and empty its title; then move to
// another record. Yes to the save offer fails (28): the form keeps the edit,
// and the list stays on the record the form keeps, or on no row where it
// does not list it. Cancel and Esc show that record; Trash asks about it by
// name and deletes it alone.
TEST_F(OneCurrentRecordTest, AFailedSaveOfferLeavesListAndFormOnOneRecord)
{
    struct SRoad
    {
        const char* name;
        bool newRecord;
        std::function<void()> move;
        bool listsEdited; // the list still lists the record the form keeps
    };
    const auto click = [this] { ClickRecord(ferry); };
    const auto down = [this] { KeyOnList(Qt::Key_Down); };
    const SRoad roads[] = {
        {"a click on another row", false, click, true},
        {"Down", false, down, true},
        {"a search letter that lists the edited record", false, [this] { Search(QStringLiteral("a")); }, true},
        {"a search letter that hides the edited record", false, [this] { Search(QStringLiteral("l")); }, false},
        {"a click away from a new record", true, click, true},
        {"Down from a new record", true, down, true},
    };
    for (const SRoad& road : roads) {
        SCOPED_TRACE(road.name);
        MakeFrame();
        ClickRecord(bank); // "Harbor Bank", between "Ferry Pass" and "Loose Note"
        ExpectListAndFormOn(bank);
        if (road.newRecord) {
            frame->OnCommand(vk::cmd::ID_NEW_RECORD);
            ASSERT_TRUE(Form()->IsNewRecord());
            Form()->Field(1)->SetValue(QStringLiteral("typed user"));
        } else {
            EditDescription(QString());
        }
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        road.move();
        Settle();
        EXPECT_EQ(prompts.ShownTexts(), (QStringList{vktest::StringTableText(kSaveChanges),
                                                     vktest::StringTableText(kEmptyDescription)}));
        ASSERT_TRUE(Form()->IsEditMode()) << "the edit stays with what was typed";
        EXPECT_EQ(Form()->IsNewRecord(), road.newRecord);
        EXPECT_EQ(Form()->GetShownRecord(), road.newRecord ? CUID() : bank);
        const CUID kept = road.listsEdited ? bank : CUID();
        ExpectListOn(kept);

        // Cancel (Esc for a new record) shows the list's current record.
        if (road.newRecord)
            QTest::keyClick(Form(), Qt::Key_Escape);
        else
            frame->OnCancelEdit();
        QApplication::processEvents();
        EXPECT_FALSE(Form()->IsEditMode());
        EXPECT_EQ(Form()->GetShownRecord(), kept);
        ExpectListOn(kept);

        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        frame->OnTrash();
        Settle();
        if (kept.IsNull()) {
            EXPECT_TRUE(prompts.ShownTexts().isEmpty());
            EXPECT_EQ(DeletedInFile(), "");
        } else {
            EXPECT_EQ(prompts.ShownTexts(), QStringList{Named(13, {QStringLiteral("Harbor Bank")})});
            EXPECT_EQ(DeletedInFile(), "Harbor Bank");
        }
        Restart();
    }
}

// A list that stands on no record while it shows rows (the last row a
// search lists went to the trash; an edit whose record a sync moved out of
// the filter was cancelled) stays on none when the focus comes to it: the
// focus alone picks no record, which the form would show with no row
// highlighted and Trash would delete. A key then picks one, highlighted.
TEST_F(OneCurrentRecordTest, TheFocusAlonePicksNoRecord)
{
    struct SRoad
    {
        const char* name;
        std::function<void()> toNone;
    };
    const SRoad roads[] = {
        {"the last row of a search to the trash",
         [this] {
             Search(QStringLiteral("a")); // "Harbor Bank", "Mail Account"
             ClickRecord(mail);
             prompts.QueueAnswer(kPromptYes);
             frame->OnTrash();
             Settle();
         }},
        {"an edit moved out of the category filter, cancelled",
         [this] {
             ClickRecord(mail);
             CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
             QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
             ASSERT_TRUE(Form()->IsEditMode());
             Form()->Field(1)->SetValue(QStringLiteral("typed@example.org"));
             {
                 auto lock = wallet->LockItems();
                 CRecord* r = Find(mail);
                 r->SetCategoryLink(travel);
                 r->SetCategoryUID(travel->GetUID());
                 r->SetTimeStamp(r->GetTimeStamp() + 600);
                 ASSERT_TRUE(wallet->UpdateRecord(r));
             }
             prompts.QueueAnswer(kPromptYes); // keep what was typed
             frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
             Settle();
             frame->OnCancelEdit();
             Settle();
         }},
    };
    for (const SRoad& road : roads) {
        SCOPED_TRACE(road.name);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(personal->GetUID());
        MakeFrame();
        prompts.Clear();
        road.toNone();
        ASSERT_GT(List()->Model()->rowCount(), 0);
        ExpectListOn(CUID());
        ASSERT_EQ(Form()->GetShownRecord(), CUID());

        prompts.Clear();
        List()->SearchBox()->setFocus();
        QTest::keyClick(List()->SearchBox(), Qt::Key_Tab);
        List()->ListCtrl()->setFocus(Qt::OtherFocusReason);
        frame->FocusRecordList();
        QApplication::processEvents();
        EXPECT_EQ(Form()->GetShownRecord(), CUID());
        ExpectListOn(CUID());
        frame->OnTrash();
        Settle();
        EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << "Trash acts on no record";

        KeyOnList(Qt::Key_Down);
        const CUID first = List()->Model()->UIDAt(0);
        ExpectListAndFormOn(first);
        ExpectListOn(first);
        Restart();
    }
}

// Check mode's Delete (the strip's button or the Delete key) refuses while
// a record is edited, as Trash does: no question, nothing deleted, the typed
// text kept. Afterwards its question names every checked record.
TEST_F(OneCurrentRecordTest, CheckModeDeleteWaitsForTheEditAndNamesWhatItDeletes)
{
    MakeFrame();
    ClickRecord(mail);
    CheckTitles({QStringLiteral("Mail Account"), QStringLiteral("Loose Note")});
    ASSERT_TRUE(List()->IsCheckMode());
    CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
    ASSERT_TRUE(Form()->IsEditMode());
    Form()->Field(1)->SetValue(QStringLiteral("typed@example.org"));

    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    prompts.QueueAnswer(kPromptYes);
    CPngButton* deleteButton = nullptr;
    for (CPngButton* b : List()->findChildren<CPngButton*>())
        if (b->text() == QStringLiteral("Delete"))
            deleteButton = b;
    ASSERT_NE(deleteButton, nullptr);
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    KeyOnList(Qt::Key_Delete);
    Settle();
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    EXPECT_EQ(DeletedInFile(), "");
    EXPECT_TRUE(List()->IsCheckMode()) << "the check marks stay";
    ASSERT_TRUE(Form()->IsEditMode());
    EXPECT_EQ(Form()->Field(1)->GetValue(), QStringLiteral("typed@example.org"));
    EXPECT_EQ(Form()->GetShownRecord(), mail);

    frame->OnCancelEdit();
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    KeyOnList(Qt::Key_Delete);
    Settle();
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{Named(15, {QStringLiteral("Loose Note"), QStringLiteral("Mail Account")})});
    EXPECT_EQ(DeletedInFile(), "Loose Note, Mail Account");
}

// Check mode's delete is written on a worker under a progress window: the
// window goes on while the write waits for its turn (here another road's
// change lock), and once it is written the checked records are deleted in
// the file and gone from the list. While the file itself is busy (another
// connection holds its write lock) the records are already out of the list
// and the item lock is free: the list, the search and the form go on. A
// write the wallet refuses (a handheld sync holds the file) or one that
// fails (the records' table damaged) leaves every record's flags and stamp
// as they were in memory, the records listed, and says so.
TEST_F(OneCurrentRecordTest, CheckModeDeleteIsWrittenOnAWorker)
{
    const QString failed = QStringLiteral("Failed to delete the selected records. Please try again.");
    enum class EWay { Refused, Waits, FileBusy, Fails };
    // The fixture's wallet goes on from case to case; deleted: what its file
    // then holds deleted.
    const struct
    {
        const char* name;
        EWay way;
        QStringList titles;
        CUID one; // one of them
        const char* deleted;
    } cases[] = {
        {"refused while a handheld sync holds the file", EWay::Refused,
         {QStringLiteral("Mail Account"), QStringLiteral("Loose Note")}, mail, ""},
        {"written once the file is free", EWay::FileBusy, {QStringLiteral("Mail Account"), QStringLiteral("Loose Note")},
         mail, "Loose Note, Mail Account"},
        {"written once its turn comes", EWay::Waits, {QStringLiteral("Ferry Pass")}, ferry,
         "Ferry Pass, Loose Note, Mail Account"},
        {"the write fails", EWay::Fails, {QStringLiteral("Harbor Bank")}, bank, nullptr},
    };
    // Every record's flags and stamp, by record id.
    const auto marks = [this] {
        std::map<std::int32_t, std::pair<std::uint32_t, std::int32_t>> out;
        const auto lock = wallet->LockItems();
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
            const CBaseItem* r = wallet->GetRecordList().GetAt(i);
            out[static_cast<const CRecord*>(r)->GetDUID()] = {r->GetFlags(), r->GetTimeStamp()};
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFrame();
        CheckTitles(c.titles);
        ASSERT_TRUE(List()->IsCheckMode());
        if (c.way == EWay::Refused || c.way == EWay::Fails) {
            // Synced long ago, so that a mark left behind shows.
            const auto lock = wallet->LockItems();
            for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
                wallet->GetRecordList().GetAt(i)->SetSynced(true);
                wallet->GetRecordList().GetAt(i)->SetTimeStamp(1000000000 + i);
            }
        }
        const auto before = marks();
        std::promise<void> release, held;
        std::atomic<bool> timedOut{false};
        std::thread holder;
        std::unique_ptr<CHandheldSyncTurn> turn;
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        {
            // Once the question is open, the change lock or the file is taken.
            CPromptsWithEvents withEvents(prompts, [&] {
                if (c.way == EWay::Refused)
                    turn = std::make_unique<CHandheldSyncTurn>(wallet, std::chrono::milliseconds(1000));
                if (c.way == EWay::Fails) {
                    ASSERT_TRUE(vktest::DamageTable(wallet->GetPath(), "RECORDSTABLE"));
                }
                if (c.way != EWay::Waits && c.way != EWay::FileBusy)
                    return;
                holder = std::thread([&, path = wallet->GetPath()] {
                    if (c.way == EWay::Waits) {
                        const auto lock = wallet->LockChanges();
                        held.set_value();
                        timedOut = release.get_future().wait_for(std::chrono::seconds(3)) != std::future_status::ready;
                        return;
                    }
                    // Under the file's busy wait, so that the delete gets it
                    // once it is let go.
                    CSQLiteDBSession other(path, CSQLiteDBSession::Mode::Write);
                    const bool began = other.IsOpen() && other.BeginTransaction();
                    held.set_value();
                    timedOut = release.get_future().wait_for(std::chrono::seconds(3)) != std::future_status::ready;
                    if (began)
                        other.EndTransaction(false);
                });
                held.get_future().wait();
            });
            KeyOnList(Qt::Key_Delete);
        }
        if (c.way == EWay::Waits) {
            EXPECT_FALSE(timedOut) << "the interface thread waited for the write";
            const bool progress = QTest::qWaitFor(
                [&] {
                    for (const CProgressDlg* dlg : frame->findChildren<CProgressDlg*>())
                        if (dlg->isVisible() && dlg->GetText() == QStringLiteral("Deleting the selected records..."))
                            return true;
                    return false;
                },
                2500);
            EXPECT_TRUE(progress) << "no progress shown while the delete was written";
            release.set_value();
            holder.join();
        } else if (c.way == EWay::FileBusy) {
            // The list leaves them out before the write is done.
            EXPECT_TRUE(QTest::qWaitFor([&] { return List()->Model()->RowOf(c.one) < 0; }, 2500))
                << "the list waited for the write";
            // Another thread takes the item lock at once.
            auto taken = std::async(std::launch::async, [this] { const auto lock = wallet->LockItems(); });
            EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(1500)), std::future_status::ready)
                << "the item lock is held through the write";
            // The form shows another record.
            ClickRecord(ferry);
            EXPECT_EQ(Form()->GetShownRecord(), ferry);
            EXPECT_FALSE(timedOut) << "the interface thread waited for the write";
            EXPECT_EQ(DeletedInFile(), "") << "written while another connection held the file";
            release.set_value();
            holder.join();
            taken.wait();
        } else {
            while (frame->RunningWorkers() > 0)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            turn.reset();
        }
        Settle();
        const bool written = c.way == EWay::Waits || c.way == EWay::FileBusy;
        if (c.deleted) {
            EXPECT_EQ(DeletedInFile(), c.deleted);
        }
        EXPECT_EQ(prompts.ShownTexts().contains(failed), !written);
        if (!written) {
            EXPECT_EQ(marks(), before) << "a flag or stamp changed by a delete that was not written";
        }
        const auto lock = wallet->LockItems();
        EXPECT_EQ(Find(c.one) && !Find(c.one)->IsDeleted(), !written) << "memory and the file differ";
        EXPECT_EQ(List()->Model()->RowOf(c.one) >= 0, !written);
    }
}

// Ctrl+click on the highlighted row keeps its highlight beside the record
// the form shows (check mode too); Space in check mode ticks the current row
// as a click does, and the Select All caption follows.
TEST_F(OneCurrentRecordTest, CtrlClickKeepsTheHighlightAndSpaceTicks)
{
    MakeFrame();
    ClickRecord(mail);
    CtrlClick(mail);
    ExpectListAndFormOn(mail);

    List()->ToggleCheckMode();
    CtrlClick(mail);
    ExpectListAndFormOn(mail);
    EXPECT_TRUE(List()->ListCtrl()->IsChecked(List()->Model()->RowOf(mail))) << "the click ticks";
    QApplication::processEvents();

    // Shift+click another row: one highlight, on the record shown.
    const QRect ferryRect = List()->ListCtrl()->visualRect(List()->Model()->index(List()->Model()->RowOf(ferry)));
    QTest::mouseClick(List()->ListCtrl()->viewport(), Qt::LeftButton, Qt::ShiftModifier, ferryRect.center());
    QApplication::processEvents();
    ExpectListAndFormOn(ferry);

    const int ferryRow = List()->Model()->RowOf(ferry);
    EXPECT_TRUE(List()->ListCtrl()->IsChecked(ferryRow)) << "the click ticks";
    KeyOnList(Qt::Key_Space);
    EXPECT_FALSE(List()->ListCtrl()->IsChecked(ferryRow)) << "Space unticks";
    KeyOnList(Qt::Key_Space);
    EXPECT_TRUE(List()->ListCtrl()->IsChecked(ferryRow)) << "and ticks";
    List()->OnSelectAll();
    EXPECT_EQ(List()->SelectAllButton()->text(), QStringLiteral("Unselect All"));
    KeyOnList(Qt::Key_Space);
    EXPECT_EQ(List()->SelectAllButton()->text(), QStringLiteral("Select All"));
    ExpectListAndFormOn(ferry);
}

// The current row stays on the screen when a larger display font makes the
// rows taller and when the window gets shorter.
TEST_F(OneCurrentRecordTest, TheCurrentRowStaysInViewAfterAFontChangeOrAShorterWindow)
{
    {
        auto lock = wallet->LockItems();
        CRecordList& records = wallet->GetRecordList();
        for (int n = 0; n < 200; ++n) {
            auto* r = NewRecord(logins, QStringLiteral("Row %1").arg(n, 3, 10, QChar('0')));
            r->SetUID(CUID::New());
            r->SetDUID(records.NewRecordID());
            records.AddItem(r);
        }
        records.Sort(0, false);
    }
    ASSERT_TRUE(wallet->Save());
    MakeFrame();
    CIconListCtrl* list = List()->ListCtrl();
    QWidget* viewport = list->viewport();
    auto shownWhole = [&] {
        const QRect r = list->visualRect(list->currentIndex());
        return list->currentIndex().isValid() && viewport->rect().contains(r);
    };
    // The last row wholly on the screen.
    const int last = list->rowAt(viewport->height() - 1) - 1;
    ASSERT_GT(last, 3);
    ClickRecord(List()->Model()->UIDAt(last));
    const CUID current = List()->GetCurrentRecord();
    ASSERT_TRUE(shownWhole());

    const QString face = CDisplayFonts::Instance().Face();
    const int size = CDisplayFonts::Instance().Size();
    CDisplayFonts::Instance().SetDisplayFont(face, size * 2);
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole()) << "after a larger font";
    CDisplayFonts::Instance().SetDisplayFont(face, size);
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole()) << "after the font came back";

    frame->resize(frame->width(), frame->height() / 2);
    QApplication::processEvents();
    EXPECT_TRUE(shownWhole()) << "in a shorter window";
    ExpectListAndFormOn(current);
}

// Screen readers meet a list whose items are the rows, named by their
// titles, with the highlight and the check marks the list draws.
TEST_F(OneCurrentRecordTest, ScreenReadersMeetAListOfRecords)
{
    MakeFrame();
    ClickRecord(mail);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List()->ListCtrl());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), List()->Model()->rowCount());
    const int row = List()->Model()->RowOf(mail);
    QAccessibleInterface* item = list->child(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("Mail Account"));
    EXPECT_TRUE(item->state().selected);
    EXPECT_FALSE(item->state().checkable);
    EXPECT_EQ(list->indexOfChild(item), row);
    EXPECT_EQ(item->parent(), list);
    EXPECT_EQ(list->childAt(item->rect().center().x(), item->rect().center().y()), item);
    QAccessibleInterface* other = list->child(List()->Model()->RowOf(ferry));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->text(QAccessible::Name), QStringLiteral("Ferry Pass"));
    EXPECT_FALSE(other->state().selected);

    CheckTitles({QStringLiteral("Ferry Pass")});
    EXPECT_TRUE(other->state().checkable);
    EXPECT_TRUE(other->state().checked);
    EXPECT_FALSE(item->state().checked);
}

// The delete question as the program shows it, saved into build/gallery/.
TEST_F(OneCurrentRecordTest, TheDeleteQuestionPicture)
{
    MakeFrame();
    ClickRecord(bank);
    const QString asked = AnswerFirstBoxPictured(QMessageBox::No, QStringLiteral("delete-record-question.png"),
                                                 [this] { frame->OnTrash(); });
    EXPECT_EQ(asked, Named(13, {QStringLiteral("Harbor Bank")}));
    EXPECT_EQ(DeletedInFile(), "") << "No keeps the record";
}

} // namespace
