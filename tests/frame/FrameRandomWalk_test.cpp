// Random walks through the real frame: random user actions (clicks, keys,
// Ctrl+clicks, typing, a category or type picked in the form, search
// letters, Save, Cancel, Esc, Trash, Delete, check mode, filters, sorting,
// new records, the types view) interleaved with syncs from another computer
// (renames, deletions, moves, new records, each refilled at once) arriving at
// random moments, also while a question is open. After every step: the
// list's highlight, the form (or the types pane) and the record every command
// acts on are one, a visible list holds rows, and nothing typed went without
// a question.
//
// CI walks a few fixed seeds. More on demand:
//   VELLKEEP_WALK_SEEDS=7,99     these seeds instead of the fixed ones
//   VELLKEEP_WALK_RANDOM=20      twenty more seeds, drawn at random
//   VELLKEEP_WALK_STEPS=2000     steps per seed
// A failure names the seed and the steps that led to it.
#include "RecordRefillFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QProcessEnvironment>
#include <cstdio>
#include <random>

#include "controls/ColorBGButton.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "shell/FrameMessages.h"
#include "shell/TypesFrameView.h"
#include "views/FieldWnd.h"
#include "views/PngButton.h"
#include "views/RecordToolbar.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

using namespace frametest;

namespace {

constexpr unsigned kFixedSeeds[] = {1, 77, 20261217};
constexpr int kFixedSteps = 250;

// A sync may finish while a question is open: its refill waits until the
// question is answered.
constexpr bool kSyncsWhileAsking = true;

// The prompts of the walk: every question is answered at random, and a
// sync may finish while it is open (as the message box's own event loop
// would run it).
class CWalkPrompts : public IPrompts
{
public:
    int Show(const SPrompt& prompt) override
    {
        shown << prompt.text.simplified().left(70);
        if (whileOpen)
            whileOpen();
        if (prompt.buttons != EPromptButtons::YesNo)
            return kPromptOk;
        const bool yes = std::bernoulli_distribution(0.6)(*random);
        shown.back() += yes ? QStringLiteral(" Yes") : QStringLiteral(" No");
        if (!yes)
            ++answeredNo;
        return yes ? kPromptYes : kPromptNo;
    }
    std::mt19937* random = nullptr;
    std::function<void()> whileOpen;
    QStringList shown;
    int answeredNo = 0;
};

class FrameRandomWalkTest : public RecordRefillTest
{
protected:
    void SetUp() override
    {
        RecordRefillTest::SetUp();
        CTypesFrameView::Register();
        // More records, of several types and categories.
        const char* titles[] = {"Alder Gate", "Birch Card", "Cedar Note", "Dune Pass", "Elm Login",
                                "Fjord Mail", "Grove Code", "Heath Box"};
        int n = 0;
        for (const char* title : titles) {
            Add(n % 3 == 0 ? loyalty : logins, n % 2 == 0 ? personal : travel, QString::fromLatin1(title),
                QStringLiteral("user%1").arg(n), QStringLiteral("pw%1").arg(n), QString());
            ++n;
        }
        {
            auto lock = wallet->LockItems();
            wallet->GetRecordList().Sort(0, false);
        }
        previousPrompts = vk::SetPrompts(&walk);
        walk.random = &random;
    }
    void TearDown() override
    {
        vk::SetPrompts(previousPrompts);
        frame.reset();
        UnregisterFrameView(kViewTypes);
        RecordRefillTest::TearDown();
    }

    // ---- what the walk sees

    CTypesFrameView* Types() { return dynamic_cast<CTypesFrameView*>(frame->CurrentView()); }
    bool InRecords() { return frame->GetActiveView() == kViewRecords && frame->RecordsView(); }
    bool InTypes() { return frame->GetActiveView() == kViewTypes && Types(); }

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random); }

    std::vector<CRecord*> LiveRecords()
    {
        std::vector<CRecord*> live;
        CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (auto* r = static_cast<CRecord*>(list.GetAt(i)); !r->IsDeleted())
                live.push_back(r);
        return live;
    }

    bool Live(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = Find(uid);
        return r && !r->IsDeleted();
    }

    // ---- user actions

    void ClickRow(Qt::KeyboardModifiers modifiers)
    {
        CIconListCtrl* list = InRecords() ? List()->ListCtrl() : Types()->ListPane()->ListCtrl();
        const int rows = list->model()->rowCount();
        if (rows == 0)
            return;
        const QModelIndex index = list->model()->index(Pick(rows), 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    }

    void KeyOnList()
    {
        static const Qt::Key keys[] = {Qt::Key_Up,     Qt::Key_Down,   Qt::Key_Home,   Qt::Key_End,
                                       Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Space};
        CIconListCtrl* list = InRecords() ? List()->ListCtrl() : Types()->ListPane()->ListCtrl();
        list->setFocus();
        QTest::keyClick(list, keys[Pick(static_cast<int>(std::size(keys)))]);
    }

    // A click into one of the form's shown values: the edit starts.
    void ClickIntoForm()
    {
        std::vector<CVellEditCtrl*> edits;
        if (!Form()->Description()->isHidden())
            edits.push_back(Form()->Description()->ValueEdit());
        for (int n = 1; n <= CRecordDetailsForm::kFieldCount; ++n)
            if (!Form()->Field(n)->isHidden())
                edits.push_back(Form()->Field(n)->ValueEdit());
        if (edits.empty())
            return;
        CVellEditCtrl* edit = edits[static_cast<std::size_t>(Pick(static_cast<int>(edits.size())))];
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
    }

    // Typing: a mark of its own at the end of the first field or the notes,
    // or the title emptied (which no save takes).
    void Type()
    {
        if (!Form()->IsEditMode())
            return;
        if (Chance(0.2)) {
            Form()->Description()->SetValue(QString());
            return;
        }
        typed = QStringLiteral("qz%1x").arg(++typedCount);
        typedInTypes = false;
        CFieldWnd* into = Chance(0.5) ? Form()->Field(1) : static_cast<CFieldWnd*>(Form()->Notes());
        into->ValueEdit()->setFocus();
        into->SetValue(into->GetValue() + u' ' + typed);
        if (Chance(0.3) && Form()->Description()->GetValue().isEmpty())
            Form()->Description()->SetValue(QStringLiteral("Typed Title"));
    }

    void SearchKey()
    {
        CSearchEdit* box = InRecords() ? List()->SearchBox() : Types()->ListPane()->SearchBox();
        box->setFocus();
        const int what = Pick(4);
        if (what == 0)
            QTest::keyClick(box, Qt::Key_Backspace);
        else if (what == 1)
            box->clear();
        else
            QTest::keyClicks(box, QString(QChar(u"aeilnorst"[Pick(9)])));
    }

    void ClickButton(QAbstractButton* button)
    {
        if (button && button->isVisible() && button->isEnabled())
            QTest::mouseClick(button, Qt::LeftButton);
    }

    void StripButton(const QString& text)
    {
        for (CPngButton* b : List()->findChildren<CPngButton*>())
            if (b->text() == text)
                ClickButton(b);
    }

    void PickFilter()
    {
        QComboBox* combo = Chance(0.5) ? static_cast<QComboBox*>(List()->CategoryCombo())
                                       : static_cast<QComboBox*>(List()->TypeCombo());
        if (combo->count() == 0 || !combo->isEnabled())
            return;
        const int at = Pick(combo->count());
        combo->setCurrentIndex(at);
        emit combo->activated(at);
    }

    // A category or a type picked in the form's own boxes: the edit starts,
    // and a save may take the record off the list's filters.
    void PickInForm()
    {
        QComboBox* combo = Chance(0.5) ? static_cast<QComboBox*>(Form()->CategoryCombo())
                                       : static_cast<QComboBox*>(Form()->TypeCombo());
        if (combo->count() == 0 || !combo->isVisible() || !combo->isEnabled())
            return;
        const int at = Pick(combo->count());
        combo->setCurrentIndex(at);
        emit combo->activated(at);
    }

    void TypeTypeName()
    {
        CTypesDetailsPane* details = Types()->DetailsPane();
        if (!details->NameEdit()->isEnabled())
            return;
        details->NameEdit()->setFocus();
        if (!details->IsEditMode())
            return;
        if (Chance(0.2)) {
            details->NameEdit()->clear();
            if (typedInTypes)
                typed.clear(); // the user took it out
            return;
        }
        typed = QStringLiteral("Tz%1x").arg(++typedCount);
        typedInTypes = true;
        // A name holds 31 units at most: the mark is the whole name.
        details->NameEdit()->setText(typed);
    }

    // ---- another computer's sync: a change to the wallet file, then the
    // frame told the sync is done

    void SyncChange()
    {
        QString what;
        {
            auto lock = wallet->LockItems();
            std::vector<CRecord*> live = LiveRecords();
            const int kind = live.empty() ? 3 : Pick(5);
            CRecord* r = live.empty() ? nullptr : live[static_cast<std::size_t>(Pick(static_cast<int>(live.size())))];
            switch (kind) {
            case 0:
                r->SetValueText(0, r->GetValueText(0) + QStringLiteral(" 2"));
                what = "renamed " + r->GetValueText(0);
                break;
            case 1:
                r->SetDeleted(true);
                what = "deleted " + r->GetValueText(0);
                break;
            case 2: {
                CCategoryItem* to = r->GetCategoryUID() == travel->GetUID() ? personal : travel;
                r->SetCategoryLink(to);
                r->SetCategoryUID(to->GetUID());
                what = "moved " + r->GetValueText(0);
                break;
            }
            case 3: {
                Add(logins, personal, QStringLiteral("Sync %1").arg(++added), QStringLiteral("s"), QString(),
                    QString());
                wallet->GetRecordList().Sort(0, false);
                what = "added Sync " + QString::number(added);
                break;
            }
            default:
                what = "nothing changed";
                break;
            }
            if (r && kind < 3) {
                r->SetSynced(true);
                r->SetTimeStamp(r->GetTimeStamp() + 600);
                EXPECT_TRUE(wallet->UpdateRecord(r));
            }
        }
        Log("  sync: " + what.toStdString());
        frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
    }

    // ---- one step

    std::string Step()
    {
        const bool records = InRecords();
        struct SAction
        {
            const char* name;
            int weight;
            std::function<void()> run;
        };
        std::vector<SAction> actions;
        if (records) {
            actions = {
                {"click a row", 10, [this] { ClickRow({}); }},
                {"Ctrl+click a row", 2, [this] { ClickRow(Qt::ControlModifier); }},
                {"a key on the list", 10, [this] { KeyOnList(); }},
                {"click into the form", 8, [this] { ClickIntoForm(); }},
                {"type", 10, [this] { Type(); }},
                {"a category or type in the form", 3, [this] { PickInForm(); }},
                {"a search key", 6, [this] { SearchKey(); }},
                {"Save", 5, [this] { ClickButton(Form()->Toolbar()->SaveButton()); }},
                {"Ctrl+S", 2, [this] { QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier); }},
                {"Cancel", 3, [this] { ClickButton(Form()->Toolbar()->CancelButton()); }},
                {"Esc", 2, [this] { QTest::keyClick(Form(), Qt::Key_Escape); }},
                {"Trash", 2, [this] { ClickButton(Form()->Toolbar()->TrashButton()); }},
                {"Delete", 2,
                 [this] {
                     List()->ListCtrl()->setFocus();
                     frame->OnCommand(vk::cmd::ID_DELETE);
                 }},
                {"Make Local", 1, [this] { ClickButton(Form()->Toolbar()->MakeLocalButton()); }},
                {"Duplicate", 1, [this] { ClickButton(Form()->Toolbar()->DuplicateButton()); }},
                {"check mode", 2, [this] { ClickButton(List()->SelectToggle()); }},
                {"check mode's Delete", 2, [this] { StripButton(QStringLiteral("Delete")); }},
                {"Select All", 1, [this] { StripButton(List()->SelectAllButton()->text()); }},
                {"New record", 2, [this] { frame->OnCommand(vk::cmd::ID_NEW_RECORD); }},
                {"a filter", 2, [this] { PickFilter(); }},
                {"sort", 1, [this] { List()->OnSortCommand(Pick(5)); }},
                {"the types view", 1, [this] { frame->ShowTypesView(); }},
            };
        } else {
            actions = {
                {"click a type", 10, [this] { ClickRow({}); }},
                {"Ctrl+click a type", 1, [this] { ClickRow(Qt::ControlModifier); }},
                {"a key on the types", 10, [this] { KeyOnList(); }},
                {"type a name", 8, [this] { TypeTypeName(); }},
                {"a search key", 3, [this] { SearchKey(); }},
                {"Save", 4, [this] { ClickButton(Types()->DetailsPane()->Toolbar()->SaveButton()); }},
                {"Cancel", 3, [this] { ClickButton(Types()->DetailsPane()->Toolbar()->CancelButton()); }},
                {"Trash", 2, [this] { ClickButton(Types()->DetailsPane()->Toolbar()->TrashButton()); }},
                {"Add Type", 1, [this] { frame->OnCommand(vk::cmd::ID_CAPTION_BUTTON); }},
                {"the records view", 3, [this] { frame->ShowRecordsView(0); }},
            };
        }
        actions.push_back({"a sync", 6, [this] { SyncChange(); }});
        int total = 0;
        for (const SAction& a : actions)
            total += a.weight;
        int at = Pick(total);
        const SAction* chosen = &actions.front();
        for (const SAction& a : actions) {
            if (at < a.weight) {
                chosen = &a;
                break;
            }
            at -= a.weight;
        }
        Log(chosen->name);
        chosen->run();
        if (std::getenv("VELLKEEP_WALK_TRACE") && InTypes())
            Log("  types pane: " + Types()->DetailsPane()->NameEdit()->text().toStdString() +
                (Types()->DetailsPane()->IsEditMode() ? " (editing)" : ""));
        if (const CSearchEdit* box = InRecords() ? List()->SearchBox() : nullptr; box && chosen->name == std::string("a search key"))
            Log("  search: \"" + box->text().toStdString() + "\"");
        Settle();
        if (std::getenv("VELLKEEP_WALK_TRACE") && InRecords()) {
            const QModelIndexList selected = List()->ListCtrl()->selectionModel()->selectedRows();
            Log("  list on " + TitleOf(List()->GetCurrentRecord()) + ", highlighted " +
                (selected.isEmpty() ? std::string("none") : TitleOf(List()->Model()->UIDAt(selected[0].row()))) +
                ", search \"" + List()->SearchBox()->text().toStdString() + "\"" +
                (List()->IsCheckMode() ? ", check mode" : "") + "; the form " +
                (Form()->IsNewRecord() ? "types a new record"
                                       : (Form()->IsEditMode() ? "edits " : "shows ") + TitleOf(Form()->GetShownRecord())));
        }
        return chosen->name;
    }

    // ---- what must hold after every step; the first fault found, else empty

    std::string RecordsFault()
    {
        CIconListCtrl* view = List()->ListCtrl();
        const CUID current = List()->GetCurrentRecord();
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        if (selected.size() > 1)
            return "more than one row is highlighted";
        if (current.IsNull() != selected.isEmpty())
            return current.IsNull() ? "a row is highlighted while the list has no current record"
                                    : "the list's current record is not highlighted";
        if (!selected.isEmpty()) {
            if (List()->Model()->UIDAt(selected[0].row()) != current)
                return "the highlight is on another record than the list's current one";
            if (view->currentIndex().row() != selected[0].row())
                return "the view's current row is not the highlighted one";
        }
        // While typing's pause holds the form back it may still show the
        // record before, until any command, click, key or question shows the
        // list's record first: half the time the check is such a command, the
        // other half the pause is left for the next step to meet.
        bool formLags = false;
        if (List()->IsRecordPending() && !Form()->IsEditMode()) {
            if (Chance(0.5))
                List()->ShowPendingRecord();
            else
                formLags = true;
        }
        const CUID shown = Form()->GetShownRecord();
        if (!shown.IsNull() && !Live(shown))
            return "the form shows a deleted record";
        if (!Form()->IsEditMode()) {
            if (!formLags && shown != current)
                return "the form shows another record than the list highlights";
            if (!formLags && Form()->IconButton()->isHidden() != current.IsNull())
                return "the form's fields do not match what it shows";
        } else if (Form()->IsNewRecord()) {
            if (!shown.IsNull())
                return "a new record names a stored one";
        } else if (current != shown && !(current.IsNull() && List()->Model()->RowOf(shown) < 0)) {
            return "the list highlights another record than the one edited";
        }
        // A visible list holds rows: as many as the filters let through (no
        // search), and the rows shown are rows.
        if (!List()->IsSearchActive() && List()->GetSecurityFilter() == 0) {
            int expected = 0;
            auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
            auto lock = wallet->LockItems();
            for (CRecord* r : LiveRecords())
                expected += r->IsInView(prefs->GetTypeFilter(), prefs->GetCategoryFilter());
            if (List()->Model()->rowCount() != expected)
                return "the list holds " + std::to_string(List()->Model()->rowCount()) + " rows of " +
                       std::to_string(expected);
        }
        if (List()->Model()->rowCount() > 0 && !view->indexAt(QPoint(1, 1)).isValid())
            return "the list shows no rows";
        return {};
    }

    std::string TypesFault()
    {
        CTypesListPane* list = Types()->ListPane();
        CTypesDetailsPane* details = Types()->DetailsPane();
        const QModelIndexList selected = list->ListCtrl()->selectionModel()->selectedIndexes();
        if (selected.size() > 1)
            return "more than one type is highlighted";
        const CUID highlighted =
            selected.isEmpty() ? CUID() : list->Rows()[static_cast<std::size_t>(selected[0].row())];
        if (!selected.isEmpty() && list->ListCtrl()->currentIndex().row() != selected[0].row())
            return "the types list's current row is not the highlighted one";
        if (details->IsNewType())
            return {};
        const CUID shown = details->ShownType();
        const bool listed = std::find(list->Rows().begin(), list->Rows().end(), shown) != list->Rows().end();
        if (highlighted != (listed ? shown : CUID()))
            return "the types list highlights another type than the pane shows";
        if (list->Rows().size() > 0 && !list->ListCtrl()->indexAt(QPoint(1, 1)).isValid())
            return "the types list shows no rows";
        return {};
    }

    // Typed text the form no longer holds went into the wallet, or the user
    // dropped it (Cancel, Esc) or said No to a question.
    std::string TypedFault(const std::string& action, int noBefore)
    {
        if (typed.isEmpty())
            return {};
        bool inForm = false;
        if (typedInTypes) {
            inForm = InTypes() && Types()->DetailsPane()->IsEditMode() &&
                     Types()->DetailsPane()->NameEdit()->text().contains(typed);
        } else if (InRecords() && Form()->IsEditMode()) {
            inForm = Form()->Field(1)->GetValue().contains(typed) || Form()->Notes()->GetValue().contains(typed);
        }
        if (inForm)
            return {};
        bool inWallet = false;
        {
            auto lock = wallet->LockItems();
            if (typedInTypes) {
                const CTypesList& types = wallet->GetTypesList();
                for (int i = 0; i < types.GetCount(); ++i)
                    inWallet |= !types.GetAt(i)->IsDeleted() &&
                                static_cast<const CTypeItem*>(types.GetAt(i))->GetNameText().contains(typed);
            } else {
                for (CRecord* r : LiveRecords())
                    inWallet |= r->GetValueText(1).contains(typed) || r->GetNotesText().contains(typed);
            }
        }
        const bool dropped = action == "Cancel" || action == "Esc" || walk.answeredNo > noBefore;
        const QString lost = typed;
        typed.clear();
        if (inWallet || dropped)
            return {};
        QString now;
        if (InTypes()) {
            auto lock = wallet->LockItems();
            const CBaseItem* type = wallet->GetTypesList().FindByUID(Types()->DetailsPane()->ShownType());
            now = QStringLiteral("the types pane (%1) shows \"%2\", stored as \"%3\"%4")
                      .arg(Types()->DetailsPane()->IsEditMode() ? "editing" : "read-only",
                           Types()->DetailsPane()->NameEdit()->text(),
                           type ? static_cast<const CTypeItem*>(type)->GetNameText() : QStringLiteral("nothing"),
                           type && type->IsDeleted() ? QStringLiteral(", deleted") : QString());
        }
        else if (InRecords())
            now = QStringLiteral("the form (%1) shows \"%2\"")
                      .arg(Form()->IsEditMode() ? "editing" : "read-only", Form()->Description()->GetValue());
        return "what was typed (" + lost.toStdString() + ") went without a question; " + now.toStdString();
    }

    std::string TitleOf(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = uid.IsNull() ? nullptr : Find(uid);
        return r ? "\"" + r->GetValueText(0).toStdString() + "\"" : std::string("none");
    }

    void Log(const std::string& line)
    {
        steps.push_back(line);
        if (steps.size() > 60)
            steps.erase(steps.begin());
    }

    // Walks `count` steps from `seed`; false after the first fault.
    bool Walk(unsigned seed, int count)
    {
        // Named before the walk: a crash names no failure.
        std::printf("walk: seed %u, %d steps\n", seed, count);
        std::fflush(stdout);
        random.seed(seed);
        typedCount = 0;
        added = 0;
        steps.clear();
        typed.clear();
        walk.shown.clear();
        walk.whileOpen = {};
        MakeFrame();
        if (kSyncsWhileAsking)
            walk.whileOpen = [this] {
                if (Chance(0.3)) {
                    SyncChange();
                    QApplication::processEvents();
                }
            };
        for (int step = 0; step < count; ++step) {
            const int noBefore = walk.answeredNo;
            walk.shown.clear();
            const std::string action = Step();
            for (const QString& text : walk.shown)
                Log("  asked: " + text.toStdString());
            std::string fault = InRecords() ? RecordsFault() : InTypes() ? TypesFault() : std::string();
            if (!fault.empty() && InRecords())
                fault += "; the list is on " + TitleOf(List()->GetCurrentRecord()) + ", the form " +
                         (Form()->IsNewRecord() ? "types a new record"
                                                : (Form()->IsEditMode() ? "edits " : "shows ") +
                                                      TitleOf(Form()->GetShownRecord()));
            if (fault.empty())
                fault = TypedFault(action, noBefore);
            if (!fault.empty()) {
                std::string trail;
                for (const std::string& s : steps)
                    trail += "\n  " + s;
                ADD_FAILURE() << "seed " << seed << ", step " << step + 1 << ": " << fault
                              << "\nthe last steps:" << trail;
                return false;
            }
        }
        return true;
    }

    std::mt19937 random;
    CWalkPrompts walk;
    IPrompts* previousPrompts = nullptr;
    std::vector<std::string> steps;
    QString typed;
    bool typedInTypes = false;
    int typedCount = 0;
    int added = 0;
};

TEST_F(FrameRandomWalkTest, ListFormAndCommandsStayOnOneRecord)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::vector<unsigned> seeds(std::begin(kFixedSeeds), std::end(kFixedSeeds));
    if (const QString given = env.value(QStringLiteral("VELLKEEP_WALK_SEEDS")); !given.isEmpty()) {
        seeds.clear();
        for (const QString& s : given.split(u',', Qt::SkipEmptyParts))
            seeds.push_back(s.toUInt());
    }
    std::random_device device;
    for (int n = env.value(QStringLiteral("VELLKEEP_WALK_RANDOM")).toInt(); n > 0; --n)
        seeds.push_back(device());
    const int count = env.value(QStringLiteral("VELLKEEP_WALK_STEPS"), QString::number(kFixedSteps)).toInt();
    int walked = 0;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        if (s > 0)
            Restart();
        if (!Walk(seeds[s], count))
            break;
        walked += count;
    }
    RecordProperty("steps", walked);
    std::printf("walked %d steps over %zu seeds\n", walked, seeds.size());
}

} // namespace
