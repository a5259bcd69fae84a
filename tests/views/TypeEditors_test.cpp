// The category and type dialogs: the checks of a name and of labels, what
// reaches the wallet file, and that a refused OK leaves the wallet as it was.
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "TypesFixture.h"
#include "support/StampClock.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/TypeItem.h"
#include "views/DefineCategoryDlg.h"
#include "views/DefineTypeDlg.h"
#include "views/EditItemsDlg.h"
#include "views/TypeEdit.h"

namespace {

using namespace vktest;

// Whole seconds narrowed to 32 bits, so that they compare directly with the items' time stamps. It
// serves as the upper bound of a stamp.
std::int32_t Now() { return static_cast<std::int32_t>(QDateTime::currentSecsSinceEpoch()); }

// Adds to the fixture what these tests share: reading the names in a list dialog, choosing a row
// by name, and comparing a type as it is in memory with the same type read from the file.
class TypeEditorsTest : public TypesViewsTest
{
protected:
    QStringList Entries(const CEditItemsDlg& dlg) const
    {
        QStringList names;
        for (int i = 0; i < dlg.List()->count(); ++i)
            names << dlg.List()->item(i)->text();
        return names;
    }
    // Makes the row current, which OnEdit and OnDelete then work on. The name must match exactly,
    // including letter case. A missing name ends only this helper, so the calling test continues
    // with the earlier selection.
    void Select(CEditItemsDlg& dlg, const QString& name)
    {
        const auto found = dlg.List()->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        dlg.List()->setCurrentItem(found.first());
    }
    // A type as the wallet file holds it.
    STypeEdit Stored(const CUID& uid)
    {
        // The wallet is opened anew, so the result shows what was written and not what the test's
        // own wallet object holds. A missing type is a failed check and yields an empty STypeEdit;
        // an ASSERT cannot be used here because the method returns a value.
        auto fresh = Reopen();
        const auto* t = static_cast<const CTypeItem*>(fresh->GetTypesList().FindAnyByUID(uid));
        EXPECT_NE(t, nullptr);
        return t ? STypeEdit::From(*t) : STypeEdit{};
    }
    // Compares what the type dialog can change. Time stamp and sync state are left out, so writing
    // an unchanged type again does not count as a difference.
    static bool Same(const STypeEdit& a, const STypeEdit& b)
    {
        return a.name == b.name && a.labels == b.labels && a.mask == b.mask && a.iconId == b.iconId;
    }
};

TEST_F(TypeEditorsTest, CategoryNamesAreCheckedBeforeTheDialogCloses)
{
    // Marks the rows where no message is expected; in the other rows the number is the string
    // table entry that must be shown.
    const int kAccepted = 0;
    const struct {
        const char* name;
        int message;
    } cases[] = {
        {"", 261},         {"Unfiled", 262},    {"UNFILED", 262}, {"unFiled", 262},
        {"<script>", 260}, {"&lt;iframe", 260}, {"Personal", kAccepted}, // names may repeat
        {"Garden", kAccepted},
    };
    for (const auto& c : cases) {
        // Messages of the previous row would otherwise be counted with this one, since the whole
        // list of shown texts is compared below.
        prompts.Clear();
        CDefineCategoryDlg dlg;
        dlg.NameEdit()->setText(QString::fromUtf8(c.name));
        dlg.OnOK();
        SCOPED_TRACE(c.name);
        if (c.message == kAccepted) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(dlg.GetName(), QString::fromUtf8(c.name));
            EXPECT_TRUE(prompts.ShownTexts().isEmpty());
        } else {
            // A dialog that was never closed has the result 0, which equals Rejected, so this
            // holds while the dialog stays open after a refusal.
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(c.message)});
        }
    }
}

TEST_F(TypeEditorsTest, NoNameOrLabelTakesAThirtySecondCharacter)
{
    const QString typed(40, u'x');
    CDefineCategoryDlg category;
    category.show();
    category.NameEdit()->setFocus();
    QTest::keyClicks(category.NameEdit(), typed);
    EXPECT_EQ(category.NameEdit()->text().size(), 31);

    CDefineTypeDlg type(wallet, loyalty->GetUID());
    type.show();
    // The fields start with the stored texts of the type, so each is cleared first; then 40 typed
    // characters must stop at 31. The first and ninth labels stand for the editable ones.
    for (QLineEdit* edit : {type.NameEdit(), type.LabelEdit(1), type.LabelEdit(9)}) {
        edit->clear();
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text().size(), 31);
    }
    // The tenth label cannot be edited and shows a text from the string table.
    EXPECT_TRUE(type.LabelEdit(10)->isReadOnly());
    EXPECT_EQ(type.LabelEdit(10)->text(), StringTableText(249));
}

TEST_F(TypeEditorsTest, CategoriesAreAddedRenamedAndDeletedInTheWalletFile)
{
    CEditItemsDlg dlg(wallet, CBaseItem::kListCategories);
    int syncs = 0;
    // Counts the requests for a sync. Each accepted dialog is expected to add one: 2 after the two
    // new categories, 4 after the two renames.
    dlg.SetStartSync([&syncs] { ++syncs; });
    EXPECT_EQ(dlg.windowTitle(), StringTableText(263));
    EXPECT_EQ(Entries(dlg), (QStringList{"Business", "Personal", "Travel"}));
    EXPECT_EQ(dlg.CountLabel()->text(), "You have 3 Categories");
    EXPECT_FALSE(dlg.EditButton()->isEnabled());
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());

    // New: a second "Personal" is allowed, and both new ones carry the time
    // they were made.
    const std::int32_t before = vktest::EarliestStamp();
    // The steps must be registered before OnNew is called, because they run while OnNew has the
    // dialog open.
    Expect<CDefineCategoryDlg>([](CDefineCategoryDlg& d) {
        d.NameEdit()->setText("Garden");
        d.OnOK();
    });
    dlg.OnNew();
    Expect<CDefineCategoryDlg>([](CDefineCategoryDlg& d) {
        d.NameEdit()->setText("Personal");
        d.OnOK();
    });
    dlg.OnNew();
    // The new names appear in their sorted places at once, and both entries named Personal are
    // listed.
    EXPECT_EQ(Entries(dlg), (QStringList{"Business", "Garden", "Personal", "Personal", "Travel"}));
    EXPECT_EQ(dlg.CountLabel()->text(), "You have 5 Categories");
    EXPECT_EQ(syncs, 2);
    {
        auto fresh = Reopen();
        const auto* garden = static_cast<const CCategoryItem*>(fresh->GetCategoryList().FindByName("Garden"));
        ASSERT_NE(garden, nullptr);
        EXPECT_FALSE(garden->IsSynced());
        EXPECT_GE(garden->GetTimeStamp(), before);
        EXPECT_LE(garden->GetTimeStamp(), Now());
        // A search by name would find one match at most, so the whole list is walked to prove that
        // both were written.
        int personals = 0;
        for (int i = 0; i < fresh->GetCategoryList().GetCount(); ++i)
            personals += static_cast<const CCategoryItem*>(fresh->GetCategoryList().GetAt(i))->GetNameText() ==
                         "Personal";
        EXPECT_EQ(personals, 2);
    }

    // A rename that only changes the letter case is a change: rewritten and
    // placed anew.
    Select(dlg, "Travel");
    EXPECT_TRUE(dlg.EditButton()->isEnabled());
    Expect<CDefineCategoryDlg>([](CDefineCategoryDlg& d) {
        EXPECT_EQ(d.NameEdit()->text(), "Travel");
        // The lower-case first letter shows that the order ignores case: by character code
        // "aTravel" would come after "Travel", but here it must come first.
        d.NameEdit()->setText("aTravel");
        d.OnOK();
    });
    dlg.OnEdit();
    EXPECT_EQ(Entries(dlg).first(), "aTravel");
    // There is no new Select before this second edit: the row just renamed has to stay current
    // although it moved to the top.
    Expect<CDefineCategoryDlg>([](CDefineCategoryDlg& d) {
        d.NameEdit()->setText("ATRAVEL");
        d.OnOK();
    });
    dlg.OnEdit();
    EXPECT_EQ(Entries(dlg).first(), "ATRAVEL");
    EXPECT_EQ(dlg.List()->currentItem()->text(), "ATRAVEL");
    // The lookup uses the UID, so it also proves that the rename kept the same category and did
    // not replace it with a new one.
    EXPECT_EQ(Reopen()->GetCategoryList().GetNameByUID(travel->GetUID()), "ATRAVEL");
    EXPECT_EQ(syncs, 4);

    // Delete: confirmed, the category stays behind marked deleted, its
    // records keep existing without a category.
    prompts.QueueAnswer(kPromptYes);
    // The delete asks for confirmation, so the answer has to be queued before this call.
    dlg.OnDelete();
    EXPECT_EQ(prompts.ShownTexts().back(), StringTableText(265));
    EXPECT_FALSE(Entries(dlg).contains("ATRAVEL"));
    EXPECT_EQ(dlg.CountLabel()->text(), "You have 4 Categories");
    // No row is left chosen after the delete, so both buttons go back to the state they had when
    // the dialog opened.
    EXPECT_FALSE(dlg.EditButton()->isEnabled());
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    {
        auto fresh = Reopen();
        // The deleted category is still found by its UID in the reopened wallet, while the dialog
        // no longer lists it.
        const CBaseItem* gone = fresh->GetCategoryList().FindByUID(travel->GetUID());
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(gone->IsDeleted());
        const CRecord* pass = FindIn(*fresh, ferry);
        ASSERT_NE(pass, nullptr);
        EXPECT_TRUE(pass->GetCategoryUID().IsNull());
    }
    EXPECT_TRUE(dlg.DoneButton()->isDefault());
    EXPECT_TRUE(dlg.Changed());
}

TEST_F(TypeEditorsTest, ARefusedTypeDefinitionLeavesTheTypeAsItWas)
{
    // Each refusal comes after the name was changed: nothing of the OK may
    // stay in the wallet, in memory or in the file, also after a later write.
    const STypeEdit before = STypeEdit::From(*loyalty);
    const struct {
        const char* name;
        // Labels count from 1 as in LabelEdit; 0 means that the case changes no label and its name
        // alone causes the refusal.
        int label;
        const char* labelText;
        int message;
    } cases[] = {
        {"", 0, "", 261},
        {"unfiled", 0, "", 262},
        {"WEB LOGINS", 0, "", 262}, // another live type, any case
        {"<script>Loyalty", 0, "", 260},
        {"Loyalty Plus", 4, "<iframe src=x>", 260},
        {"Loyalty Plus", 9, "&lt;script", 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.labelText);
        prompts.Clear();
        CDefineTypeDlg dlg(wallet, loyalty->GetUID());
        dlg.NameEdit()->setText(QString::fromUtf8(c.name));
        if (c.label)
            dlg.LabelEdit(c.label)->setText(QString::fromUtf8(c.labelText));
        // A mask box is ticked in every case too, so the mask has to be held back together with
        // the name and the label.
        dlg.MaskBox(3)->setChecked(true);
        dlg.OnOK();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(c.message)});
        EXPECT_TRUE(Same(STypeEdit::From(*loyalty), before));
        // This writes the object held in memory. Anything the refused dialog had left in it would
        // now reach the file and show up in the comparison that follows.
        ASSERT_TRUE(wallet->UpdateType(loyalty)); // a later write of the type
        EXPECT_TRUE(Same(Stored(loyalty->GetUID()), before));
    }
}

TEST_F(TypeEditorsTest, ATypeDefinitionThatPassesIsWrittenStampedAndUploaded)
{
    // Its own name in another case is no clash; a deleted type's name is free.
    CTypeItem* servers = TypeNamed(*wallet, "Servers");
    // Setup for the second half: the name Servers stays in the wallet, but on a deleted type.
    servers->SetDeleted(true);
    ASSERT_TRUE(wallet->UpdateType(servers));

    CEditItemsDlg dlg(wallet, CBaseItem::kListTypes);
    int syncs = 0;
    dlg.SetStartSync([&syncs] { ++syncs; });
    EXPECT_EQ(dlg.windowTitle(), "Edit Types");
    EXPECT_FALSE(Entries(dlg).contains("Servers"));
    Select(dlg, "Loyalty");
    const std::int32_t before = vktest::EarliestStamp();
    Expect<CDefineTypeDlg>([](CDefineTypeDlg& d) {
        EXPECT_EQ(d.NameEdit()->text(), "Loyalty");
        EXPECT_EQ(d.LabelEdit(2)->text(), "Member No");
        d.NameEdit()->setText("LOYALTY");
        d.LabelEdit(4)->setText("Tier");
        d.MaskBox(2)->setChecked(true);
        d.OnOK();
    });
    dlg.OnEdit();
    EXPECT_EQ(dlg.List()->currentItem()->text(), "LOYALTY");
    EXPECT_EQ(syncs, 1);
    const STypeEdit stored = Stored(loyalty->GetUID());
    EXPECT_EQ(stored.name, "LOYALTY");
    // The edit fields count from 1 and the stored labels from 0, so what was typed into
    // LabelEdit(4) is found in labels[3].
    EXPECT_EQ(stored.labels[3], "Tier");
    // Box 2 stands for the second bit of the mask, which has the value 2; the other bits are not
    // checked.
    EXPECT_EQ(stored.mask & 2, 2);
    // Here the object in memory is read, not the file: the accepted dialog has to update the very
    // type the fixture points to.
    EXPECT_FALSE(loyalty->IsSynced());
    EXPECT_GE(loyalty->GetTimeStamp(), before);

    // A new type may take the deleted type's name; it is stamped now.
    Expect<CDefineTypeDlg>([](CDefineTypeDlg& d) {
        d.NameEdit()->setText("Servers");
        d.LabelEdit(1)->setText("Host");
        d.OnOK();
    });
    dlg.OnNew();
    EXPECT_EQ(syncs, 2);
    auto fresh = Reopen();
    const CTypeItem* added = nullptr;
    // Two types are now named Servers, so the deleted one is skipped. The UID check below then
    // proves that a new type was made and the old one not brought back.
    for (int i = 0; i < fresh->GetTypesList().GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(fresh->GetTypesList().GetAt(i));
        if (!t->IsDeleted() && t->GetNameText() == "Servers")
            added = t;
    }
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->GetUID(), servers->GetUID());
    EXPECT_EQ(added->GetFieldLabelText(0), "Host");
    EXPECT_EQ(added->GetFieldLabelText(9), StringTableText(249));
    EXPECT_FALSE(added->IsSynced());
    EXPECT_GE(added->GetTimeStamp(), before);

    // Deleting a type unfiles its records and leaves it behind deleted.
    Select(dlg, "LOYALTY");
    prompts.QueueAnswer(kPromptYes);
    dlg.OnDelete();
    EXPECT_EQ(prompts.ShownTexts().back(), StringTableText(264));
    // Opened again because the earlier copy was read before the delete and cannot show it.
    fresh = Reopen();
    EXPECT_TRUE(fresh->GetTypesList().FindByUID(loyalty->GetUID())->IsDeleted());
    EXPECT_TRUE(FindIn(*fresh, ferry)->GetTypeUID().IsNull());
}

TEST_F(TypeEditorsTest, TheTypeIconIsChosenInTheChooser)
{
    CDefineTypeDlg dlg(wallet, loyalty->GetUID());
    EXPECT_EQ(dlg.ChosenIcon(), 40);
    // The chooser must open on the type's present icon, 40, before another is picked. These steps
    // are registered first because the click below opens it.
    Expect<CChooseIconDlg>([](CChooseIconDlg& chooser) {
        EXPECT_EQ(chooser.GetSelectedIconId(), 40);
        chooser.SetSelectedIcon(12);
        chooser.accept();
    });
    // A real click is sent, so the connection from the button to the chooser is tested as well.
    QTest::mouseClick(dlg.IconButton(), Qt::LeftButton);
    // This is only the choice held by the dialog; the icon in the file is compared after OnOK.
    EXPECT_EQ(dlg.ChosenIcon(), 12);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(loyalty->GetUID()).iconId, 12);
}

} // namespace
