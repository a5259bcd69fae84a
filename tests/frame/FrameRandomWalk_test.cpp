// Random walks through the real frame: random user actions by real input
// (clicks on rows, keys to the widget holding the focus, clicks into the
// form and keys typed there, a box of the form opened and an entry picked
// with its keys, search letters, Save, Cancel, Esc, Trash, the Delete key,
// check mode, filters, sorting, new records, the types view) interleaved with
// syncs from another computer (renames, deletions, moves, new records that
// sort first, each refilled at once) arriving at random moments, also while
// a question is open, and every question answered Yes, No, Ok or Cancel at
// random. Some records are filed under a category or type the wallet does
// not hold.
//
// The walk keeps a model of what the user did: the record last chosen in
// the records view, what was typed into which record, whether it was saved,
// dropped or asked about, the category and type each record is filed under.
// After every step: the form and the highlight show the model's record,
// every saved text is in the record it was typed into, a text never saved is
// in no record and was asked about (or dropped by Cancel or Esc), each
// record is filed where the model says, each filter's chosen entry counts
// the records the list holds, and a command changed no record but the one
// the model says it acts on.
//
// CI walks a few fixed seeds. More on demand:
//   VELLKEEP_WALK_SEEDS=7,99     these seeds instead of the fixed ones
//   VELLKEEP_WALK_RANDOM=20      twenty more seeds, drawn at random
//   VELLKEEP_WALK_STEPS=2000     steps per seed
//   VELLKEEP_WALK_TRACE=1        every step and what the screen shows after it
// A failure names the seed and the steps that led to it.
#include "RecordRefillFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QProcessEnvironment>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <random>

#include "controls/ColorBGButton.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "core/CategoryList.h"
#include "core/RecordLayout.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "shell/FrameMessages.h"
#include "shell/TypesFrameView.h"
#include "views/ComboEntries.h"
#include "views/FieldWnd.h"
#include "views/PngButton.h"
#include "views/RecordToolbar.h"
#include "views/SearchEdit.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

using namespace frametest;

namespace {

constexpr unsigned kFixedSeeds[] = {1, 77, 20261217};
constexpr int kFixedSteps = 250;

// A sync may finish while a question is open: its refill waits until the
// question is answered.
constexpr bool kSyncsWhileAsking = true;

// A category and a type the wallet does not hold (deleted elsewhere, or
// never synced here): records filed under them keep them.
const CUID kForeignCategory = [] {
    const std::uint8_t b[8] = {0x5a, 0x11, 0, 0, 0, 0, 0x0c, 0x47};
    return CUID(b);
}();
const CUID kForeignType = [] {
    const std::uint8_t b[8] = {0x5a, 0x11, 0, 0, 0, 0, 0x7e, 0x0f};
    return CUID(b);
}();

// One question and the answer given to it.
struct SAsked
{
    QString text;
    int answer = 0;
};

// The prompts of the walk: every question is answered at random with one
// of the buttons it offers, and a sync may finish while it is open (as the
// message box's own event loop would run it).
class CWalkPrompts : public IPrompts
{
public:
    int Show(const SPrompt& prompt) override
    {
        if (whileOpen)
            whileOpen();
        int answer = kPromptOk;
        if (prompt.buttons == EPromptButtons::YesNo)
            answer = std::bernoulli_distribution(0.6)(*random) ? kPromptYes : kPromptNo;
        else if (prompt.buttons == EPromptButtons::OkCancel)
            answer = std::bernoulli_distribution(0.7)(*random) ? kPromptOk : kPromptCancel;
        asked.push_back({prompt.text.simplified().left(70), answer});
        return answer;
    }
    std::mt19937* random = nullptr;
    std::function<void()> whileOpen;
    std::vector<SAsked> asked;
};

// What the user typed: a mark of its own, in the first field or the notes
// of one record (null: a new record, not saved yet).
struct SMark
{
    QString text;
    CUID record;
    bool notes = false;
    enum EState { Typed, Saved, Gone } state = Typed;
};

// A record as the walk compares it before and after a step.
struct SStored
{
    QString content;
    CUID category;
    CUID type;
    bool deleted = false;
    bool operator==(const SStored&) const = default;
};

using SStoredMap = std::unordered_map<CUID, SStored, CUIDHash>;

class FrameRandomWalkTest : public RecordRefillTest
{
protected:
    void SetUp() override
    {
        RecordRefillTest::SetUp();
        CTypesFrameView::Register();
        // More records, of several types and categories, and two filed under
        // a category or a type the wallet does not hold.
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
            CRecord* lost = Find(Add(logins, nullptr, QStringLiteral("Isle Vault"), QStringLiteral("i1"),
                                     QStringLiteral("pw"), QStringLiteral("filed far")));
            lost->SetCategoryUID(kForeignCategory);
            EXPECT_TRUE(wallet->UpdateRecord(lost));
            CRecord* orphan = Find(Add(logins, personal, QStringLiteral("Juniper Key"), QStringLiteral("j1"),
                                       QStringLiteral("pw"), QString()));
            orphan->SetType(nullptr);
            orphan->SetTypeUID(kForeignType);
            EXPECT_TRUE(wallet->UpdateRecord(orphan));
            wallet->GetRecordList().Sort(0, false);
        }
        previousPrompts = vk::SetPrompts(&walk);
        walk.random = &random;
    }
    void TearDown() override
    {
        vk::SetPrompts(previousPrompts);
        EndFrame();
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

    SStoredMap Stored()
    {
        SStoredMap out;
        auto lock = wallet->LockItems();
        CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(list.GetAt(i));
            SStored s;
            for (int v = 0; v <= CRecord::kDateModifiedValue; ++v)
                s.content += r->GetValueText(v) + u'|';
            s.content += r->GetNotesText() + u'|' + QString::number(r->IsLocal());
            s.category = r->GetCategoryUID();
            s.type = r->GetTypeUID();
            s.deleted = r->IsDeleted();
            out[r->GetUID()] = s;
        }
        return out;
    }

    std::unordered_set<CUID, CUIDHash> LiveTypes()
    {
        std::unordered_set<CUID, CUIDHash> out;
        auto lock = wallet->LockItems();
        const CTypesList& types = wallet->GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i)
            if (!types.GetAt(i)->IsDeleted())
                out.insert(types.GetAt(i)->GetUID());
        return out;
    }

    // The records whose first field or notes hold the mark.
    std::unordered_set<CUID, CUIDHash> Holding(const SMark& mark)
    {
        std::unordered_set<CUID, CUIDHash> out;
        auto lock = wallet->LockItems();
        for (CRecord* r : LiveRecords())
            if ((mark.notes ? r->GetNotesText() : r->GetValueText(1)).contains(mark.text))
                out.insert(r->GetUID());
        return out;
    }

    CUID ListRow(int row) { return List()->Model()->UIDAt(row); }

    // ---- user actions

    // Sends a key where a user's key goes: to the widget holding the focus.
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : frame->focusWidget() ? frame->focusWidget() : frame.get(), key, modifiers);
    }

    void ClickRow(Qt::KeyboardModifiers modifiers)
    {
        CIconListCtrl* list = InRecords() ? List()->ListCtrl() : Types()->ListPane()->ListCtrl();
        const int rows = list->model()->rowCount();
        if (rows == 0)
            return;
        const int row = Pick(rows);
        const QModelIndex index = list->model()->index(row, 0);
        if (InRecords() && !modifiers && !List()->IsCheckMode())
            Choose(ListRow(row));
        else if (InRecords())
            m_chosenFree = true; // what a Ctrl+click does is the list's to say
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(index).center());
    }

    void KeyOnList()
    {
        static const Qt::Key keys[] = {Qt::Key_Up,     Qt::Key_Down,   Qt::Key_Home,   Qt::Key_End,
                                       Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Space};
        CIconListCtrl* list = InRecords() ? List()->ListCtrl() : Types()->ListPane()->ListCtrl();
        const Qt::Key key = keys[Pick(static_cast<int>(std::size(keys)))];
        const int rows = list->model()->rowCount();
        if (InRecords() && rows > 0 && !List()->IsCheckMode()) {
            // Where the key takes the highlight: the row the user chooses.
            const QModelIndex at = list->currentIndex();
            const int row = at.isValid() ? at.row() : -1;
            int to = row;
            if (key == Qt::Key_Up)
                to = row < 0 ? 0 : std::max(0, row - 1);
            else if (key == Qt::Key_Down)
                to = row < 0 ? 0 : std::min(rows - 1, row + 1);
            else if (key == Qt::Key_Home)
                to = 0;
            else if (key == Qt::Key_End)
                to = rows - 1;
            if (key == Qt::Key_PageUp || key == Qt::Key_PageDown)
                m_chosenFree = true; // the page the view turns to decides
            else if (to >= 0)
                Choose(ListRow(to));
        }
        list->setFocus();
        PressKey(key);
    }

    void Choose(const CUID& uid)
    {
        m_chosen = uid;
        m_chosenFree = false;
    }

    // A click into one of the form's values: the edit starts.
    CVellEditCtrl* ClickIntoForm(bool notesOnly = false)
    {
        std::vector<CVellEditCtrl*> edits;
        if (!notesOnly) {
            if (!Form()->Description()->isHidden())
                edits.push_back(Form()->Description()->ValueEdit());
            for (int n = 1; n <= CRecordDetailsForm::kFieldCount; ++n)
                if (!Form()->Field(n)->isHidden())
                    edits.push_back(Form()->Field(n)->ValueEdit());
        }
        if (!Form()->Notes()->isHidden())
            edits.push_back(Form()->Notes()->ValueEdit());
        if (edits.empty())
            return nullptr;
        CVellEditCtrl* edit = edits[static_cast<std::size_t>(Pick(static_cast<int>(edits.size())))];
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        return edit;
    }

    // Typing: a click into the first field or the notes (which starts the
    // edit), and a mark of its own typed at the end; or the title emptied
    // (which no save takes).
    void Type()
    {
        if (Form()->IsEditMode() && Chance(0.15)) {
            CVellEditCtrl* title = Form()->Description()->ValueEdit();
            QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, title->viewport()->rect().center());
            if (QApplication::focusWidget() == title) {
                PressKey(Qt::Key_A, Qt::ControlModifier);
                PressKey(Qt::Key_Backspace);
            }
            return;
        }
        const bool notes = Chance(0.5);
        CFieldWnd* into = notes ? static_cast<CFieldWnd*>(Form()->Notes()) : Form()->Field(1);
        if (into->isHidden())
            return;
        CVellEditCtrl* edit = into->ValueEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        if (!Form()->IsEditMode() || QApplication::focusWidget() != edit)
            return;
        SMark mark;
        mark.text = QStringLiteral("qz%1x").arg(++typedCount);
        mark.record = Form()->IsNewRecord() ? CUID() : Form()->GetShownRecord();
        mark.notes = notes;
        PressKey(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(edit, u' ' + mark.text);
        if (!into->GetValue().contains(mark.text)) {
            ADD_FAILURE() << "keys typed into the focused value did not reach it";
            return;
        }
        marks.push_back(mark);
        Log("  typed " + mark.text.toStdString() + (notes ? " into the notes of " : " into the first field of ") +
            (mark.record.IsNull() ? std::string("a new record") : TitleOf(mark.record)));
        if (Chance(0.3) && Form()->Description()->GetValue().isEmpty()) {
            CVellEditCtrl* title = Form()->Description()->ValueEdit();
            QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, title->viewport()->rect().center());
            QTest::keyClicks(title, QStringLiteral("Typed Title"));
        }
    }

    // The listed rows of records filed under a category (or a type) the
    // wallet does not hold.
    std::vector<int> FarRows(bool category)
    {
        std::vector<int> rows;
        auto lock = wallet->LockItems();
        for (int row = 0; row < List()->Model()->rowCount(); ++row) {
            const CRecord* r = Find(ListRow(row));
            const CUID filed = !r ? CUID() : category ? r->GetCategoryUID() : r->GetTypeUID();
            if (!filed.IsNull() && (category ? !wallet->GetCategoryList().FindByUID(filed)
                                             : !wallet->GetTypesList().FindByUID(filed)))
                rows.push_back(row);
        }
        return rows;
    }

    // A record filed under a category or type the wallet does not hold
    // (another computer's sync files a listed one so when none is), chosen
    // by a click on its row, typed into and saved by Ctrl+S: the save keeps
    // the record where the other computers file it.
    void TypeIntoFarRecordAndSave()
    {
        if (List()->IsCheckMode())
            return;
        const bool category = Chance(0.5);
        std::vector<int> rows = FarRows(category);
        auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        // Filed far, the record stays listed only where its filter shows all.
        const bool listedThere = (category ? prefs->GetCategoryFilter() : prefs->GetTypeFilter()) == CUID::AllItems();
        if (rows.empty() && listedThere && List()->Model()->rowCount() > 0) {
            const CUID uid = ListRow(Pick(List()->Model()->rowCount()));
            if (uid == Form()->GetShownRecord() && Form()->IsEditMode())
                return;
            {
                auto lock = wallet->LockItems();
                CRecord* r = Find(uid);
                if (category) {
                    r->SetCategoryLink(nullptr);
                    r->SetCategoryUID(kForeignCategory);
                    filedAs[uid].first = kForeignCategory;
                } else {
                    vk::LeaveType(*r, r->GetType());
                    r->SetTypeUID(kForeignType);
                    filedAs[uid].second = kForeignType;
                }
                r->SetSynced(true);
                r->SetTimeStamp(r->GetTimeStamp() + 600);
                EXPECT_TRUE(wallet->UpdateRecord(r));
            }
            Log("  sync: filed " + TitleOf(uid) + (category ? " under a category" : " under a type") +
                " not held here");
            frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
            Settle();
            rows = FarRows(category);
        }
        if (rows.empty())
            return;
        const int row = rows[static_cast<std::size_t>(Pick(static_cast<int>(rows.size())))];
        const CUID uid = ListRow(row);
        if (Form()->GetShownRecord() != uid || !Form()->IsEditMode()) {
            Choose(uid);
            CIconListCtrl* list = List()->ListCtrl();
            const QModelIndex index = list->model()->index(row, 0);
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            Settle();
            if (Form()->GetShownRecord() != uid)
                return; // an edit asked about stayed open
        }
        Type();
        PressKey(Qt::Key_S, Qt::ControlModifier);
    }

    // A new record opened and typed into: what follows (a click away, a
    // sync, a save) must keep it or ask about it.
    void TypeIntoNewRecord()
    {
        frame->OnCommand(vk::cmd::ID_NEW_RECORD);
        Settle();
        if (Form()->IsNewRecord())
            Type();
    }

    void SearchKey()
    {
        CSearchEdit* box = InRecords() ? List()->SearchBox() : Types()->ListPane()->SearchBox();
        box->setFocus();
        const QString before = box->text();
        const int what = Pick(4);
        m_movingToFirstRow = InRecords();
        if (what == 0)
            PressKey(Qt::Key_Backspace);
        else if (what == 1)
            PressKey(Qt::Key_A, Qt::ControlModifier), PressKey(Qt::Key_Delete);
        else
            QTest::keyClicks(box, QString(QChar(u"aeilnorst"[Pick(9)])));
        m_movingToFirstRow = false;
        if (InRecords() && box->text() != before) {
            // A text that changed goes to its first row; none shows nothing.
            // Emptied, the list stays on its record (the list's own pick when
            // that is gone).
            if (box->text().isEmpty())
                m_chosenFree = m_chosenFree || List()->Model()->RowOf(m_chosen) < 0;
            else
                m_toFirstRow = true;
        }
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

    // A filter picked in the list pane's box, by a click and its keys.
    void PickFilter()
    {
        QComboBox* combo = Chance(0.5) ? static_cast<QComboBox*>(List()->CategoryCombo())
                                       : static_cast<QComboBox*>(List()->TypeCombo());
        if (combo->count() == 0 || !combo->isEnabled() || !combo->isVisible())
            return;
        PickByKeys(combo);
        m_chosenFree = true; // the list goes where a new filter puts it
    }

    // The offscreen platform leaves a box's closed list the active window
    // (its activation may come after the list closed), where no key would
    // reach a widget again; a window system gives the window back its
    // activation.
    void GiveBackActivation()
    {
        QApplication::processEvents();
        if (QApplication::activeWindow() != frame.get() && !QApplication::activePopupWidget() &&
            !QApplication::activeModalWidget()) {
            QApplication::setActiveWindow(frame.get());
            QApplication::processEvents();
        }
    }

    // A click on a box and an entry picked with the open list's keys.
    // Returns the entry picked (-1: the list never opened).
    int PickByKeys(QComboBox* combo)
    {
        QTest::mouseClick(combo, Qt::LeftButton);
        QAbstractItemView* view = combo->view();
        if (!view->isVisible())
            return -1;
        const int from = std::max(0, view->currentIndex().row());
        const int to = Pick(combo->count());
        for (int i = from; i < to; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        for (int i = from; i > to; --i)
            QTest::keyClick(view, Qt::Key_Up);
        const int picked = view->currentIndex().row();
        const bool escape = Chance(0.1);
        QTest::keyClick(view, escape ? Qt::Key_Escape : Qt::Key_Return);
        if (view->isVisible())
            combo->hidePopup();
        GiveBackActivation();
        return escape ? -1 : picked;
    }

    // A category or a type picked in the form's own boxes: the edit starts
    // with it, and a save may take the record off the list's filters.
    void PickInForm()
    {
        const bool category = Chance(0.5);
        auto* combo = category ? Form()->CategoryCombo() : Form()->TypeCombo();
        if (!combo->isVisible() || !combo->isEnabled())
            return;
        const CUID shown = Form()->GetShownRecord();
        const int picked = PickByKeys(combo);
        if (picked < 0 || !Form()->IsEditMode() || Form()->IsNewRecord() || Form()->GetShownRecord() != shown)
            return;
        const CUID uid = vk::UidFromData(combo->itemData(combo->currentIndex()));
        if (m_pickedOn != shown) {
            m_pickedOn = shown;
            m_pickedCategory.reset();
            m_pickedType.reset();
        }
        (category ? m_pickedCategory : m_pickedType) = uid;
        Log("  the form's box says " + combo->currentText().toStdString());
    }

    void TypeTypeName()
    {
        CTypesDetailsPane* details = Types()->DetailsPane();
        if (!details->NameEdit()->isEnabled())
            return;
        QTest::mouseClick(details->NameEdit(), Qt::LeftButton);
        if (!details->IsEditMode() || QApplication::focusWidget() != details->NameEdit())
            return;
        if (Chance(0.2)) {
            details->NameEdit()->selectAll();
            PressKey(Qt::Key_Backspace);
            if (typedInTypes)
                typed.clear(); // the user took it out
            return;
        }
        typed = QStringLiteral("Tz%1x").arg(++typedCount);
        typedInTypes = true;
        // A name holds 31 units at most: the mark is the whole name.
        details->NameEdit()->selectAll();
        QTest::keyClicks(details->NameEdit(), typed);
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
                // Also under a category this wallet does not hold: a save
                // of the record must keep it.
                CCategoryItem* to = r->GetCategoryUID() == travel->GetUID() ? personal : travel;
                const bool foreign = Chance(0.3);
                r->SetCategoryLink(foreign ? nullptr : to);
                r->SetCategoryUID(foreign ? kForeignCategory : to->GetUID());
                filedAs[r->GetUID()].first = r->GetCategoryUID();
                what = "moved " + r->GetValueText(0) + (foreign ? " to a category not held here" : "");
                break;
            }
            case 3: {
                // Sorted first or among the rest: every row below it moves;
                // during a search mostly a record the search lists.
                QString title = Chance(0.5) ? QStringLiteral("Aa Sync %1").arg(++added)
                                            : QStringLiteral("Sync %1").arg(++added);
                if (InRecords() && !List()->SearchBox()->text().isEmpty() && Chance(0.7))
                    title += u' ' + List()->SearchBox()->text();
                const CUID uid = Add(logins, personal, title, QStringLiteral("s"), QString(), QString());
                wallet->GetRecordList().Sort(0, false);
                filedAs[uid] = {personal->GetUID(), logins->GetUID()};
                what = "added " + title;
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
                syncTouched.insert(r->GetUID());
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
            // A command on one record: it may change no other.
            bool onOneRecord = false;
        };
        std::vector<SAction> actions;
        if (records) {
            actions = {
                {"click a row", 10, [this] { ClickRow({}); }},
                {"Ctrl+click a row", 2, [this] { ClickRow(Qt::ControlModifier); }},
                {"a key on the list", 10, [this] { KeyOnList(); }},
                {"click into the form", 6, [this] { ClickIntoForm(); }},
                {"type", 12, [this] { Type(); }},
                {"a category or type in the form", 4, [this] { PickInForm(); }},
                {"a search key", 6, [this] { SearchKey(); }},
                {"Save", 5, [this] { ClickButton(Form()->Toolbar()->SaveButton()); }},
                {"Ctrl+S", 2, [this] { PressKey(Qt::Key_S, Qt::ControlModifier); }},
                {"Cancel", 3, [this] { ClickButton(Form()->Toolbar()->CancelButton()); }},
                {"Esc", 2,
                 [this] {
                     if (!Form()->isAncestorOf(QApplication::focusWidget()))
                         Form()->setFocus();
                     PressKey(Qt::Key_Escape);
                 }},
                {"Trash", 2, [this] { ClickButton(Form()->Toolbar()->TrashButton()); }, true},
                {"Delete", 2,
                 [this] {
                     List()->ListCtrl()->setFocus();
                     PressKey(Qt::Key_Delete);
                 },
                 true},
                {"Make Local", 1, [this] { ClickButton(Form()->Toolbar()->MakeLocalButton()); }, true},
                {"Duplicate", 1, [this] { ClickButton(Form()->Toolbar()->DuplicateButton()); }},
                {"check mode", 2, [this] { ClickButton(List()->SelectToggle()); }},
                {"check mode's Delete", 2, [this] { StripButton(QStringLiteral("Delete")); }},
                {"Select All", 1, [this] { StripButton(List()->SelectAllButton()->text()); }},
                {"New record", 2, [this] { frame->OnCommand(vk::cmd::ID_NEW_RECORD); }},
                {"a new record typed into", 2, [this] { TypeIntoNewRecord(); }},
                {"a record filed far typed into and saved", 3, [this] { TypeIntoFarRecordAndSave(); }},
                {"a filter", 2, [this] { PickFilter(); }},
                {"sort", 1,
                 [this] {
                     // A new order starts at its first row.
                     m_movingToFirstRow = true;
                     List()->OnSortCommand(Pick(5));
                     m_movingToFirstRow = false;
                     m_toFirstRow = true;
                 }},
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
        // What a command on one record may touch: the record the form
        // shows, which the model says the user chose (or is editing).
        m_commandOn.reset();
        if (records && chosen->onOneRecord && !List()->IsCheckMode())
            m_commandOn = Form()->IsEditMode() ? Form()->GetShownRecord() : (m_chosenFree ? CUID() : m_chosen);
        chosen->run();
        if (std::getenv("VELLKEEP_WALK_TRACE") && !InRecords() && !InTypes())
            Log("  the frame shows view " + std::to_string(frame->GetActiveView()));
        if (std::getenv("VELLKEEP_WALK_TRACE") && InTypes())
            Log("  types pane: " + Types()->DetailsPane()->NameEdit()->text().toStdString() +
                (Types()->DetailsPane()->IsEditMode() ? " (editing)" : ""));
        if (const CSearchEdit* box = InRecords() ? List()->SearchBox() : nullptr; box && chosen->name == std::string("a search key"))
            Log("  search: \"" + box->text().toStdString() + "\"");
        Settle();
        GiveBackActivation();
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
            // Each filter's chosen entry counts the records the list holds
            // (once the typing's pause let the counts follow).
            for (const QComboBox* box : {static_cast<QComboBox*>(List()->CategoryCombo()),
                                         static_cast<QComboBox*>(List()->TypeCombo())}) {
                if (List()->IsRecordPending())
                    break;
                const QString text = box->currentText();
                const int open = text.lastIndexOf(u'(');
                const int counted = open < 0 ? -1 : text.mid(open + 1).chopped(1).toInt();
                if (counted != expected)
                    return "the filter \"" + text.toStdString() + "\" counts other than the " +
                           std::to_string(expected) + " records listed";
            }
        }
        if (List()->Model()->rowCount() > 0 && !view->indexAt(QPoint(1, 1)).isValid())
            return "the list shows no rows";
        return {};
    }

    // The model's record against the screen: the record the user chose is
    // highlighted and shown while it is listed, an edit is of the record the
    // user started it on.
    std::string ChosenFault(const std::string& action)
    {
        if (List()->IsCheckMode() || List()->GetSecurityFilter() != 0)
            m_chosenFree = true;
        const CUID current = List()->GetCurrentRecord();
        if (m_toFirstRow) {
            m_toFirstRow = false;
            // Typing and sorting go to the first row the list holds, unless
            // an edit asked about stayed open. Where the move asked about an
            // edit, what the answer brought (the save, a sync that ended while
            // the question was open) refilled the list after the move: the
            // list follows the record that was first then, as any refill
            // follows its record (the list's own pick once the refill took it
            // away).
            const CUID first = m_firstWhenAsked.value_or(CUID());
            if (!Form()->IsEditMode() && List()->Model()->rowCount() > 0) {
                if (first.IsNull() && current != ListRow(0))
                    return "a changed search text or order left the list on row " +
                           std::to_string(List()->Model()->RowOf(current)) + ", not its first";
                if (!first.IsNull() && List()->Model()->RowOf(first) >= 0 && current != first)
                    return "a refill after a changed search text or order asked about an edit left the list on " +
                           TitleOf(current) + ", not on " + TitleOf(first) + ", its first row when it asked";
            }
            Choose(current);
        }
        if (Form()->IsEditMode() && !Form()->IsNewRecord()) {
            const CUID edited = Form()->GetShownRecord();
            if (m_chosenEdit.IsNull()) {
                // The edit began in this step: on the record the user chose.
                if (!m_chosenFree && edited != m_chosen && action != "Duplicate")
                    return "an edit began on " + TitleOf(edited) + ", the user chose " + TitleOf(m_chosen);
                m_chosenEdit = edited;
            } else if (edited != m_chosenEdit) {
                // The question about the edit before was answered: another
                // edit began on what the user chose.
                if (!m_chosenFree && edited != m_chosen)
                    return "the form edits " + TitleOf(edited) + ", the user chose " + TitleOf(m_chosen);
                m_chosenEdit = edited;
            }
            // The user's choice gave way to the open edit (a question said
            // so, or a save failed): the edited record is the one chosen.
            Choose(edited);
            return {};
        }
        m_chosenEdit = CUID();
        if (Form()->IsNewRecord()) {
            m_newOpen = true;
            return {};
        }
        // A new record saved or dropped: the list shows the saved one, or
        // goes back where it was.
        if (std::exchange(m_newOpen, false))
            m_chosenFree = true;
        // A list that had no row to choose goes to the first a refill gives
        // it, as a list filled for the first time does.
        const bool firstFill = m_chosen.IsNull() && m_rowsBefore == 0 && !current.IsNull() && current == ListRow(0);
        if (m_chosenFree || firstFill ||
            (!m_chosen.IsNull() && (!Live(m_chosen) || List()->Model()->RowOf(m_chosen) < 0))) {
            // A refill took the record away (or the list decides): the list's
            // own pick is the user's from here.
            Choose(current);
            return {};
        }
        if (current != m_chosen)
            return "the list is on " + TitleOf(current) + ", the user chose " + TitleOf(m_chosen);
        if (!List()->IsRecordPending() && Form()->GetShownRecord() != m_chosen)
            return "the form shows " + TitleOf(Form()->GetShownRecord()) + ", the user chose " + TitleOf(m_chosen);
        return {};
    }

    // Texts typed: while the edit is open they are in the form; once it
    // ended, each is saved in the record it was typed into, or the user
    // dropped it (Cancel, Esc) or said No to the question about it. A text
    // never saved is in no record.
    std::string MarksFault(const std::string& action, std::size_t askedBefore,
                           const SStoredMap& before, const SStoredMap& after)
    {
        const bool editing = InRecords() && Form()->IsEditMode();
        bool saidNo = false;
        bool asked = false;
        for (std::size_t i = askedBefore; i < walk.asked.size(); ++i) {
            asked = true;
            saidNo |= walk.asked[i].answer == kPromptNo || walk.asked[i].answer == kPromptCancel;
        }
        const bool dropped = action == "Cancel" || action == "Esc";
        for (SMark& m : marks) {
            const std::unordered_set<CUID, CUIDHash> holding = Holding(m);
            if (m.state == SMark::Saved) {
                if (Live(m.record) && !holding.count(m.record))
                    return "the saved text " + m.text.toStdString() + " is no longer in " + TitleOf(m.record);
                continue;
            }
            if (m.state == SMark::Gone) {
                if (!holding.empty())
                    return "the text " + m.text.toStdString() + ", never saved, is in " + TitleOf(*holding.begin());
                continue;
            }
            // Still typed: in the form, or the edit ended in this step.
            const bool sameEdit = editing && (m.record.IsNull() ? Form()->IsNewRecord()
                                                               : !Form()->IsNewRecord() && Form()->GetShownRecord() == m.record);
            CFieldWnd* where = !InRecords() ? nullptr
                               : m.notes   ? static_cast<CFieldWnd*>(Form()->Notes())
                                           : Form()->Field(1);
            if (sameEdit && where && where->GetValue().contains(m.text)) {
                for (const CUID& uid : holding)
                    if (uid != m.record)
                        return "the unsaved text " + m.text.toStdString() + " is stored in " + TitleOf(uid);
                continue;
            }
            // A record deleted elsewhere while it was edited: the user chose
            // to keep the edit as a new record.
            if (!m.record.IsNull() && !Live(m.record) && asked && editing && Form()->IsNewRecord() && where &&
                where->GetValue().contains(m.text)) {
                Log("  " + m.text.toStdString() + " goes on in a new record");
                m.record = CUID();
                continue;
            }
            if (m.record.IsNull()) {
                // A new record saved: exactly one new record holds it.
                std::vector<CUID> fresh;
                for (const CUID& uid : holding)
                    if (!before.count(uid))
                        fresh.push_back(uid);
                if (holding.size() == 1 && fresh.size() == 1) {
                    m.record = fresh.front();
                    m.state = SMark::Saved;
                    filedAs[m.record] = {after.at(m.record).category, after.at(m.record).type};
                    continue;
                }
            } else if (holding.count(m.record)) {
                for (const CUID& uid : holding)
                    if (uid != m.record)
                        return "the text " + m.text.toStdString() + " typed into " + TitleOf(m.record) +
                               " is also in " + TitleOf(uid);
                m.state = SMark::Saved;
                continue;
            }
            if (!holding.empty())
                return "the text " + m.text.toStdString() + " typed into " + TitleOf(m.record) + " was saved into " +
                       TitleOf(*holding.begin());
            // Gone: the user dropped it, said No, or the record went (a sync,
            // after a question).
            const bool recordWent = !m.record.IsNull() && !Live(m.record);
            if (!(dropped || saidNo || (recordWent && asked) || (recordWent && action == "a sync")))
                return "what was typed (" + m.text.toStdString() + ") into " +
                       (m.record.IsNull() ? std::string("a new record") : TitleOf(m.record)) +
                       " went without a question";
            m.state = SMark::Gone;
        }
        return {};
    }

    // Every live record is filed where the model says: under what it came
    // with, what a sync moved it to, or what the user picked and saved, also
    // a category or type the wallet does not hold.
    std::string FiledFault(const SStoredMap& before, const SStoredMap& after,
                           const std::unordered_set<CUID, CUIDHash>& typesBefore)
    {
        // A type deleted in this step leaves its records without a type.
        const std::unordered_set<CUID, CUIDHash> typesAfter = LiveTypes();
        for (auto& [uid, filed] : filedAs)
            if (typesBefore.count(filed.second) && !typesAfter.count(filed.second))
                filed.second = CUID();
        // An edit that ended saved takes the user's picks.
        const bool editing = InRecords() && Form()->IsEditMode() && !Form()->IsNewRecord();
        const CUID edited = editing ? Form()->GetShownRecord() : CUID();
        if (!m_editOf.IsNull() && edited != m_editOf) {
            const auto was = before.find(m_editOf);
            const auto now = after.find(m_editOf);
            const bool saved = was != before.end() && now != after.end() && !now->second.deleted &&
                               !(now->second == was->second);
            if (saved && syncTouched.count(m_editOf)) {
                // Saved over a sync's change in one step: as stored.
                filedAs[m_editOf] = {now->second.category, now->second.type};
            } else if (saved && m_pickedOn == m_editOf) {
                if (m_pickedCategory)
                    filedAs[m_editOf].first = *m_pickedCategory;
                if (m_pickedType)
                    filedAs[m_editOf].second = *m_pickedType;
            }
            if (m_pickedOn == m_editOf)
                m_pickedOn = CUID();
            m_editOf = CUID();
        }
        if (!edited.IsNull() && edited != m_editOf) {
            m_editOf = edited;
            if (m_pickedOn != edited)
                m_pickedOn = CUID();
        }
        if (m_pickedOn.IsNull()) {
            m_pickedCategory.reset();
            m_pickedType.reset();
        }
        for (const auto& [uid, s] : after) {
            if (s.deleted)
                continue;
            const auto model = filedAs.find(uid);
            if (model == filedAs.end()) {
                // A record the user made (new, duplicated): filed as saved.
                filedAs[uid] = {s.category, s.type};
                continue;
            }
            if (s.category != model->second.first)
                return TitleOf(uid) + " is filed under category " + CUID::FormatHex(s.category) + ", not " +
                       CUID::FormatHex(model->second.first);
            if (s.type != model->second.second)
                return TitleOf(uid) + " has the type " + CUID::FormatHex(s.type) + ", not " +
                       CUID::FormatHex(model->second.second);
        }
        return {};
    }

    // A command on one record changed no other (a sync's records aside, and
    // an edit the command's question saved).
    std::string CommandFault(const SStoredMap& before, const SStoredMap& after,
                             const CUID& editedBefore)
    {
        if (!m_commandOn)
            return {};
        for (const auto& [uid, s] : before) {
            const auto now = after.find(uid);
            if (now == after.end() || now->second == s || syncTouched.count(uid) || uid == editedBefore)
                continue;
            if (uid != *m_commandOn)
                return "the command changed " + TitleOf(uid) + ", the user chose " + TitleOf(*m_commandOn);
        }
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

    // A type name typed the pane no longer holds went into the wallet, or
    // the user dropped it (Cancel) or said No to a question.
    std::string TypedNameFault(const std::string& action, std::size_t askedBefore)
    {
        if (typed.isEmpty() || !typedInTypes)
            return {};
        if (InTypes() && Types()->DetailsPane()->IsEditMode() &&
            Types()->DetailsPane()->NameEdit()->text().contains(typed))
            return {};
        bool inWallet = false;
        {
            auto lock = wallet->LockItems();
            const CTypesList& types = wallet->GetTypesList();
            for (int i = 0; i < types.GetCount(); ++i)
                inWallet |= !types.GetAt(i)->IsDeleted() &&
                            static_cast<const CTypeItem*>(types.GetAt(i))->GetNameText().contains(typed);
        }
        bool saidNo = false;
        for (std::size_t i = askedBefore; i < walk.asked.size(); ++i)
            saidNo |= walk.asked[i].answer == kPromptNo || walk.asked[i].answer == kPromptCancel;
        const bool dropped = action == "Cancel" || saidNo;
        const QString lost = typed;
        typed.clear();
        if (inWallet || dropped)
            return {};
        return "the type name typed (" + lost.toStdString() + ") went without a question";
    }

    std::string TitleOf(const CUID& uid)
    {
        auto lock = wallet->LockItems();
        const CRecord* r = uid.IsNull() ? nullptr : Find(uid);
        return r ? "\"" + r->GetValueText(0).toStdString() + "\"" : std::string("none");
    }

    void Log(const std::string& line)
    {
        if (std::getenv("VELLKEEP_WALK_TRACE"))
            std::printf("%s\n", line.c_str());
        steps.push_back(line);
        if (steps.size() > 60)
            steps.erase(steps.begin());
    }

    // Walks `count` steps from `seed`; false after the first fault.
    bool Walk(unsigned seed, int count)
    {
        // Named before the walk: a crash names no failure.
        if (std::getenv("VELLKEEP_WALK_TRACE"))
            std::setvbuf(stdout, nullptr, _IONBF, 0); // the trace before a crash's report
        std::printf("walk: seed %u, %d steps\n", seed, count);
        std::fflush(stdout);
        random.seed(seed);
        typedCount = 0;
        added = 0;
        steps.clear();
        typed.clear();
        marks.clear();
        walk.asked.clear();
        walk.whileOpen = {};
        filedAs.clear();
        for (const auto& [uid, s] : Stored())
            filedAs[uid] = {s.category, s.type};
        MakeFrame();
        frame->activateWindow();
        if (!QTest::qWaitForWindowActive(frame.get())) {
            ADD_FAILURE() << "the frame never became the active window";
            return false;
        }
        m_chosen = List()->GetCurrentRecord();
        m_chosenFree = false;
        m_editOf = CUID();
        m_chosenEdit = CUID();
        m_newOpen = false;
        m_toFirstRow = false;
        m_pickedOn = CUID();
        if (kSyncsWhileAsking)
            walk.whileOpen = [this] {
                // The row a search or a sort went to before it asked.
                if (m_movingToFirstRow && !m_firstWhenAsked && InRecords())
                    m_firstWhenAsked = List()->Model()->rowCount() > 0 ? ListRow(0) : CUID();
                if (Chance(0.3)) {
                    SyncChange();
                    QApplication::processEvents();
                }
            };
        for (int step = 0; step < count; ++step) {
            const std::size_t askedBefore = walk.asked.size();
            syncTouched.clear();
            m_firstWhenAsked.reset();
            m_rowsBefore = InRecords() ? List()->Model()->rowCount() : -1;
            const SStoredMap before = Stored();
            const std::unordered_set<CUID, CUIDHash> typesBefore = LiveTypes();
            const CUID editedBefore =
                InRecords() && Form()->IsEditMode() && !Form()->IsNewRecord() ? Form()->GetShownRecord() : CUID();
            const std::string action = Step();
            bool saveRefused = false;
            for (std::size_t i = askedBefore; i < walk.asked.size(); ++i) {
                Log("  asked: " + walk.asked[i].text.toStdString() + " -> " +
                    std::to_string(walk.asked[i].answer));
                saveRefused |= walk.asked[i].text.startsWith(QStringLiteral("Description field cannot be empty"));
            }
            // A save the edit's question asked for could not be made: the
            // click or key that asked is refused, and the user stays on the
            // edited record (also when a sync's question then ends the edit).
            if (saveRefused && !editedBefore.IsNull() && !m_chosenFree)
                Choose(editedBefore);
            const SStoredMap after = Stored();
            std::string fault = InRecords() ? RecordsFault() : InTypes() ? TypesFault() : std::string();
            if (fault.empty() && InRecords())
                fault = ChosenFault(action);
            if (!InRecords())
                m_chosenFree = true; // the records view comes back where the frame puts it
            if (fault.empty())
                fault = MarksFault(action, askedBefore, before, after);
            if (fault.empty())
                fault = FiledFault(before, after, typesBefore);
            if (fault.empty())
                fault = CommandFault(before, after, editedBefore);
            if (fault.empty())
                fault = TypedNameFault(action, askedBefore);
            if (!fault.empty() && InRecords())
                fault += "; the list is on " + TitleOf(List()->GetCurrentRecord()) + ", the form " +
                         (Form()->IsNewRecord() ? "types a new record"
                                                : (Form()->IsEditMode() ? "edits " : "shows ") +
                                                      TitleOf(Form()->GetShownRecord()));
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
    // The type name typed last in the types view.
    QString typed;
    bool typedInTypes = false;
    int typedCount = 0;
    int added = 0;

    // ---- the model of what the user did
    // The record the user chose last in the records view; free: the list's
    // own pick (a page key, a filter, a record gone) is taken as the user's.
    CUID m_chosen;
    bool m_chosenFree = false;
    // The edit the chosen record gave way to, and whether a new record is
    // open in the form.
    CUID m_chosenEdit;
    bool m_newOpen = false;
    // A search text changed or a new order was chosen in this step: the list
    // goes to its first row.
    bool m_toFirstRow = false;
    // A search key or a sort is moving the list to its first row, and the
    // record first when it asked about an edit (null: no rows).
    bool m_movingToFirstRow = false;
    std::optional<CUID> m_firstWhenAsked;
    // The rows the records list held before the step (-1: not shown).
    int m_rowsBefore = -1;
    // The stored record the open edit is of, and what its boxes picked on
    // which record.
    CUID m_editOf;
    CUID m_pickedOn;
    std::optional<CUID> m_pickedCategory;
    std::optional<CUID> m_pickedType;
    std::vector<SMark> marks;
    // Each record's category and type, as the model has them.
    std::unordered_map<CUID, std::pair<CUID, CUID>, CUIDHash> filedAs;
    // Records a sync changed in this step.
    std::unordered_set<CUID, CUIDHash> syncTouched;
    // The record the step's command may change.
    std::optional<CUID> m_commandOn;
};

TEST_F(FrameRandomWalkTest, ScreenAndWalletFollowWhatTheUserDid)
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
