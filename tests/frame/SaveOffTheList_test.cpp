// Save of an edit that the list's filters or its search no longer show (the
// user gave the record another category or type, typed it out of the
// search, or a sync moved it and the user kept the edit): list, form and
// commands stay on one record. A search gives way to the saved record; a
// filter stays as the user set it, and the form shows what the list stands
// on, never a record no row highlights.
#include "RecordRefillFixture.h"

#include <QToolButton>

#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "core/INIAppPrefs.h"
#include "shell/FrameMessages.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

class SaveOffTheListTest : public RecordRefillTest
{
protected:
    void PickCombo(QComboBox* combo, const QString& startsWith)
    {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(startsWith)) {
                combo->setCurrentIndex(i);
                emit combo->activated(i);
                return;
            }
        ADD_FAILURE() << "no entry " << startsWith.toStdString();
    }

    void EditUser(const QString& user)
    {
        CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
        ASSERT_TRUE(Form()->IsEditMode());
        Form()->Field(1)->SetValue(user);
    }

    void MoveUnderneath(const CUID& uid, CCategoryItem* to)
    {
        auto lock = wallet->LockItems();
        CRecord* r = Find(uid);
        r->SetCategoryLink(to);
        r->SetCategoryUID(to->GetUID());
        r->SetTimeStamp(r->GetTimeStamp() + 600);
        ASSERT_TRUE(wallet->UpdateRecord(r));
    }

    // The record the file holds with this user name (value 1), if any.
    CUID SavedWithUser(const QString& user)
    {
        auto file = Reopen();
        for (int i = 0; i < file->GetRecordList().GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(file->GetRecordList().GetAt(i));
            if (!r->IsDeleted() && r->GetValueText(1) == user)
                return r->GetUID();
        }
        return CUID();
    }

    // The list's current record, its one highlighted row and the form's
    // record are one (none: no row is highlighted and the form is empty).
    void ExpectOne(const CUID& uid)
    {
        EXPECT_EQ(Form()->GetShownRecord(), uid);
        EXPECT_EQ(List()->GetCurrentRecord(), uid);
        EXPECT_EQ(Form()->IconButton()->isHidden(), uid.IsNull()) << "the form's fields show the record";
        const QModelIndexList selected = List()->ListCtrl()->selectionModel()->selectedRows();
        if (uid.IsNull()) {
            EXPECT_TRUE(selected.isEmpty());
            return;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(List()->Model()->UIDAt(selected[0].row()), uid);
        EXPECT_EQ(List()->ListCtrl()->currentIndex().row(), selected[0].row());
    }
};

TEST_F(SaveOffTheListTest, ListFormAndCommandsStayOnOneRecord)
{
    struct SRoad
    {
        const char* name;
        bool personalOnly;
        QString search;
        bool newRecord;
        std::function<void()> edit; // after "Harbor Bank" was picked
        std::function<void()> save;
        bool savedListed; // the list shows the saved record after the save
    };
    const auto toolbarSave = [this] { Form()->OnSave(); };
    const auto ctrlS = [this] { QTest::keyClick(Form()->Field(1)->ValueEdit(), Qt::Key_S, Qt::ControlModifier); };
    const auto toTravel = [this] { PickCombo(Form()->CategoryCombo(), QStringLiteral("Travel")); };
    const SRoad roads[] = {
        {"the category changed under a category filter, Save", true, QString(), false, toTravel, toolbarSave, false},
        {"the category changed under a category filter, Ctrl+S", true, QString(), false, toTravel, ctrlS, false},
        {"the category changed, another row clicked, Yes to the save offer", true, QString(), false, toTravel,
         [this] {
             prompts.QueueAnswer(kPromptYes);
             ClickRecord(mail);
         },
         false},
        {"typed out of the search", false, QStringLiteral("ada"), false, [] {}, toolbarSave,
         true},
        {"typed out of the search and the category changed", true, QStringLiteral("ada"), false, toTravel,
         toolbarSave, false},
        {"moved out of the category filter by a sync, the edit kept", true, QString(), false,
         [this] {
             MoveUnderneath(bank, travel);
             prompts.QueueAnswer(kPromptYes);
             frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
             Settle();
         },
         toolbarSave, false},
        {"moved by a sync during a search, the edit kept", true, QStringLiteral("ada"), false,
         [this] {
             MoveUnderneath(bank, travel);
             prompts.QueueAnswer(kPromptYes);
             frame->PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
             Settle();
         },
         toolbarSave, false},
        {"a new record given another category", true, QString(), true, toTravel, toolbarSave, false},
    };
    int n = 0;
    for (const SRoad& road : roads) {
        SCOPED_TRACE(road.name);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetCategoryFilter(road.personalOnly ? personal->GetUID()
                                                                                  : CUID::AllItems());
        MakeFrame();
        if (!road.search.isEmpty())
            Search(road.search);
        ClickRecord(bank);
        ExpectListAndFormOn(bank);
        const QString user = QStringLiteral("saved user %1").arg(++n);
        if (road.newRecord) {
            frame->OnCommand(vk::cmd::ID_NEW_RECORD);
            ASSERT_TRUE(Form()->IsNewRecord());
            Form()->Description()->SetValue(QStringLiteral("Zinc Vault"));
            Form()->Field(1)->SetValue(user);
        } else {
            EditUser(user);
        }
        road.edit();
        ASSERT_TRUE(Form()->IsEditMode());
        road.save();
        Settle();

        EXPECT_FALSE(Form()->IsEditMode());
        const CUID saved = SavedWithUser(user);
        ASSERT_FALSE(saved.IsNull()) << "the file holds the save";
        EXPECT_EQ(List()->Model()->RowOf(saved) >= 0, road.savedListed);
        const CUID shown = Form()->GetShownRecord();
        ExpectOne(List()->GetCurrentRecord());
        if (road.savedListed) {
            ExpectOne(saved);
        } else {
            EXPECT_NE(shown, saved) << "the form shows a record the list does not";
        }
        EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetCategoryFilter(),
                  road.personalOnly ? personal->GetUID() : CUID::AllItems())
            << "the filter stays as the user set it";

        // Trash asks about the record both show and deletes that one.
        prompts.Clear();
        prompts.QueueAnswer(kPromptYes);
        frame->OnTrash();
        Settle();
        EXPECT_EQ(prompts.ShownTexts().size(), shown.IsNull() ? 0 : 1);
        if (!shown.IsNull()) {
            EXPECT_TRUE(IsDeleted(shown));
        }
        if (shown != saved) {
            EXPECT_FALSE(IsDeleted(saved));
        }
        Restart();
    }
}

} // namespace
