// The record details form on the fixture wallet: what it shows read-only
// and in edit mode, copy and generate, every check of saving with its
// message, new and duplicated records, attachments, and persistence checked
// by reading the wallet file in a fresh object.
#include <QApplication>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <sys/stat.h>

#include "core/AttachmentCipher.h"
#include "core/DateTimeValue.h"
#include "core/INIAppPrefs.h"
#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "views/PngButton.h"
#include "support/RecordViewsFixture.h"
#include "views/AttachmentFieldWnd.h"
#include "views/AttachmentTempFiles.h"
#include "views/BrandIconTable.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordToolbar.h"

namespace {

using vktest::StringTableText;

class RecordDetailsFormTest : public vktest::RecordViewsTest
{
protected:
    std::unique_ptr<CRecordDetailsForm> MakeForm(const CUID& shown, bool edit = false)
    {
        auto form = std::make_unique<CRecordDetailsForm>(host, wallet);
        form->resize(560, 760);
        form->show();
        form->ShowRecord(shown, edit);
        return form;
    }
    QString File(const QString& name, const std::string& bytes)
    {
        const QString path = QString::fromStdString(home.Base()) + "/" + name;
        vktest::WriteFile(path.toStdString(), bytes);
        return path;
    }
};

TEST_F(RecordDetailsFormTest, ReadOnlyShowsFilledFieldsMasksAndCopiesRealValues)
{
    auto form = MakeForm(bank);
    EXPECT_FALSE(form->IsEditMode());
    EXPECT_EQ(form->Description()->GetValue(), "Harbor Bank");
    EXPECT_TRUE(form->Description()->IsLoginButtonShown()) << "a web login";
    EXPECT_EQ(form->Field(1)->GetValue(), "ada");
    const int mask = Find(bank)->GetMask();
    ASSERT_TRUE((mask >> 2) & 1) << "web logins hide their password";
    EXPECT_EQ(form->Field(2)->GetValue(), "****");
    EXPECT_TRUE(form->Field(3)->isHidden()) << "read-only shows only filled fields";
    EXPECT_EQ(form->CategoryCombo()->currentText(), "Personal");

    form->OnCopyField(CRecordDetailsForm::kFieldIds[1]);
    EXPECT_EQ(QApplication::clipboard()->text(), "Tide-7781") << "Copy takes the real value";
    form->OnMaskField(CRecordDetailsForm::kFieldIds[1]);
    EXPECT_EQ(form->Field(2)->GetValue(), "Tide-7781");
    form->OnMaskField(CRecordDetailsForm::kFieldIds[1]);
    EXPECT_EQ(form->Field(2)->GetValue(), "****");

    GetAppState()->m_bShowAllPasswords = true;
    form->ShowRecord(bank, false);
    EXPECT_EQ(form->Field(2)->GetValue(), "Tide-7781");
    GetAppState()->m_bShowAllPasswords = false;

    form->ShowRecord(ferry, false);
    EXPECT_FALSE(form->Description()->IsLoginButtonShown());
    EXPECT_EQ(form->Attachment()->GetValue(), "ticket.txt");
    form->ShowRecord(ferry, true);
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(form->Field(n)->isHidden()) << "edit mode shows every field";
    EXPECT_EQ(form->Field(2)->GetLabel(), "Field 3") << "an empty type label";
    EXPECT_TRUE(form->Toolbar()->SaveButton()->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Toolbar()->TrashButton()->isVisibleTo(form.get()));
}

TEST_F(RecordDetailsFormTest, StepsThroughRecordsShowingEachOnesLabelsAsAFreshFormDoes)
{
    // Records of several types in turn, into and out of edit mode: the form
    // that shows them one after another shows what a form made for each
    // shows.
    auto form = MakeForm(bank);
    const std::pair<CUID, bool> steps[] = {{mail, false}, {ferry, false}, {bank, false}, {locker, false},
                                           {ferry, true},  {bank, false}, {loose, false}, {bank, false}};
    for (const auto& [uid, edit] : steps) {
        SCOPED_TRACE(Find(uid)->GetValueText(0).toStdString() + (edit ? " (edit)" : ""));
        form->ShowRecord(uid, edit);
        const auto fresh = MakeForm(uid, edit);
        for (int n = 1; n <= CRecordDetailsForm::kFieldCount; ++n) {
            ASSERT_EQ(form->Field(n)->isHidden(), fresh->Field(n)->isHidden()) << "field " << n;
            if (fresh->Field(n)->isHidden())
                continue;  // a hidden field's label is not looked at
            EXPECT_EQ(form->Field(n)->GetLabel(), fresh->Field(n)->GetLabel()) << "field " << n;
            EXPECT_EQ(form->Field(n)->LabelEdit()->isHidden(), fresh->Field(n)->LabelEdit()->isHidden()) << n;
        }
        if (edit) {
            // A label typed over and then cancelled goes back to the record's.
            form->Field(1)->LabelEdit()->SetText(QStringLiteral("typed over"));
            form->CancelEdit();
            ASSERT_FALSE(form->IsEditMode());
            EXPECT_EQ(form->Field(1)->GetLabel(), MakeForm(uid)->Field(1)->GetLabel());
        }
    }
}

// Each record shown keeps the type and category entries that still hold in
// their places (a keystroke moves the record shown), and shows what a fresh
// form shows: a category renamed or added since included.
TEST_F(RecordDetailsFormTest, AnotherRecordKeepsTheComboEntriesThatStillHold)
{
    const auto entries = [](const QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
        return texts + QStringList{QString::number(combo->currentIndex())};
    };
    const auto expectAsFresh = [&](const CRecordDetailsForm& form, const CUID& uid) {
        const auto fresh = MakeForm(uid);
        EXPECT_EQ(entries(form.CategoryCombo()), entries(fresh->CategoryCombo()));
        EXPECT_EQ(entries(form.TypeCombo()), entries(fresh->TypeCombo()));
    };
    auto form = MakeForm(bank);
    QSignalSpy categoriesRemoved(form->CategoryCombo()->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy typesRemoved(form->TypeCombo()->model(), &QAbstractItemModel::rowsRemoved);
    for (const CUID& uid : {mail, ferry, loose, bank}) {
        form->ShowRecord(uid, false);
        expectAsFresh(*form, uid);
    }
    EXPECT_EQ(categoriesRemoved.count(), 0);
    EXPECT_EQ(typesRemoved.count(), 0);

    travel->SetNameText("Voyages");
    form->ShowRecord(ferry, false);
    expectAsFresh(*form, ferry);
    EXPECT_EQ(form->CategoryCombo()->currentText(), QStringLiteral("Voyages"));
    auto* garden = new CCategoryItem;
    garden->SetNameText("Garden");
    ASSERT_TRUE(wallet->AddCategory(garden));
    form->ShowRecord(bank, false);
    expectAsFresh(*form, bank);
    EXPECT_GE(form->CategoryCombo()->findText(QStringLiteral("Garden")), 0);
}

// Counts the paints of the form's text controls, frames and texts.
class CTextPaints : public QObject
{
public:
    explicit CTextPaints(QWidget* form)
    {
        for (CVellEditCtrl* edit : form->findChildren<CVellEditCtrl*>())
            for (QWidget* w : {static_cast<QWidget*>(edit), edit->viewport()})
                w->installEventFilter(this);
    }
    std::map<QObject*, int> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted[watched];
        return false;
    }
};

// A keystroke whose first result is the record shown shows it again: no text
// control of the form is painted again; another record repaints those whose
// text differs.
TEST_F(RecordDetailsFormTest, ShowingTheRecordAgainPaintsNoTextControlAgain)
{
    auto form = MakeForm(bank);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    CTextPaints paints(form.get());
    form->ShowRecord(bank, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.painted.empty());
    form->ShowRecord(mail, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Description()->GetValue(), QStringLiteral("Mail Account"));
    EXPECT_GT(paints.painted[form->Description()->ValueEdit()->viewport()], 0);
    EXPECT_GT(paints.painted[form->Field(1)->ValueEdit()->viewport()], 0);
}

TEST_F(RecordDetailsFormTest, EveryCheckStopsTheSaveWithItsMessageAndKeepsTheRecord)
{
    struct Case
    {
        const char* name;
        std::function<void(CRecordDetailsForm&)> edit;
        QString message;
    };
    const QString unsafe = StringTableText(260);
    const Case cases[] = {
        {"empty description", [](CRecordDetailsForm& f) { f.Description()->SetValue(""); }, StringTableText(28)},
        {"tag in description", [](CRecordDetailsForm& f) { f.Description()->SetValue("<script>x</script>"); }, unsafe},
        {"tag in a label", [](CRecordDetailsForm& f) { f.Field(1)->SetLabel("<iframe>"); }, unsafe},
        {"tag in a value", [](CRecordDetailsForm& f) { f.Field(3)->SetValue("<script>"); }, unsafe},
        {"tag in the notes", [](CRecordDetailsForm& f) { f.Notes()->SetValue("<script>alert(1)</script>"); }, unsafe},
        {"value without label",
         [](CRecordDetailsForm& f) {
             f.Field(3)->SetLabel("");
             f.Field(3)->SetValue("orphan");
         },
         "Field label cannot be empty if it has value. Please enter label for field 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = MakeForm(bank, true);
        const std::int32_t stamp = Find(bank)->GetTimeStamp();
        c.edit(*form);
        prompts.Clear();
        form->OnSave();
        const QStringList shown = prompts.ShownTexts();
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0], c.message);
        EXPECT_EQ(shown[1], StringTableText(27));
        EXPECT_TRUE(form->IsEditMode()) << "the user can correct and save again";
        EXPECT_EQ(Find(bank)->GetTimeStamp(), stamp);
        EXPECT_EQ(Find(bank)->GetValueText(0), "Harbor Bank");
        EXPECT_EQ(host.syncs, 0);
    }
}

TEST_F(RecordDetailsFormTest, SavedEditsReachTheFileAndDecideTheLayout)
{
    auto form = MakeForm(ferry, true);
    form->Field(1)->SetValue("FP-0099");
    form->Field(3)->SetValue("seat 12");
    form->Field(3)->SetLabel("Seat");
    ASSERT_TRUE(form->HasChanges());
    form->OnSave();
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    EXPECT_FALSE(form->IsEditMode());
    EXPECT_EQ(host.syncs, 1);
    EXPECT_EQ(host.refreshed.back(), ferry);
    EXPECT_TRUE(Find(ferry)->IsCustom()) << "a label the type does not have";

    // Saving the placeholder of an empty type label keeps a record plain.
    form->ShowRecord(mail, true);
    form->OnSave();
    EXPECT_FALSE(Find(mail)->IsCustom());
    form->ShowRecord(ferry, true);
    form->OnTypeChange(); // back to the type's own layout
    form->Field(2)->SetValue("");
    form->OnSave();
    EXPECT_FALSE(Find(ferry)->IsCustom()) << "\"Field 3\" stands for the type's empty label";

    auto fresh = Reopen();
    CRecord* saved = FindIn(*fresh, ferry);
    EXPECT_EQ(saved->GetValueText(1), "FP-0099");
    EXPECT_EQ(saved->GetValueText(3), "seat 12");
    EXPECT_FALSE(saved->IsSynced());
    const QString today = QString::fromStdString(CDateTimeValue(CDateTimeValue::kNow).FormatLong());
    EXPECT_EQ(saved->GetValueText(9), today);
    EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]+ \\d\\d, \\d{4}$").match(today).hasMatch()) << today.toStdString();
    form->ShowRecord(ferry, false);
    EXPECT_EQ(form->LastModifiedLine()->text(), "Last modified on " + today);
}

// The Login button follows the type the form holds: in edit mode that is
// the type chosen in the combo, whatever the record was before.
TEST_F(RecordDetailsFormTest, LoginButtonOnlyForWebLoginsAlsoInEditMode)
{
    auto form = MakeForm(bank, true);
    EXPECT_TRUE(form->Description()->IsLoginButtonShown());
    auto choose = [&](const QString& name) {
        const int at = form->TypeCombo()->findText(name);
        ASSERT_GE(at, 0) << name.toStdString();
        form->TypeCombo()->setCurrentIndex(at);
        form->OnTypeChange();
    };
    const QString loyaltyName = Find(ferry)->GetType()->GetNameText();
    for (const auto& [type, shown] : {std::pair{loyaltyName, false}, std::pair{QString("Unfiled"), false},
                                      std::pair{QString("Web Logins"), true}}) {
        choose(type);
        EXPECT_EQ(form->Description()->IsLoginButtonShown(), shown) << type.toStdString();
    }
    form->ShowRecord(ferry, true);
    EXPECT_FALSE(form->Description()->IsLoginButtonShown());
    form->NewRecord();
    EXPECT_TRUE(form->Description()->IsLoginButtonShown()) << "a new web login";
    choose(loyaltyName);
    EXPECT_FALSE(form->Description()->IsLoginButtonShown());
}

// The Mask button names what a click does to what the field shows, read-only
// and in edit mode alike; the record's mask, which Show All Passwords does
// not change, stays as its layout has it.
TEST_F(RecordDetailsFormTest, TheMaskButtonNamesWhatAClickDoesAlsoInEditMode)
{
    auto form = MakeForm(bank);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    CFieldWnd* password = form->Field(2);
    auto agrees = [&] {
        const bool hidden = password->ValueEdit()->GetText() == QStringLiteral("****");
        return password->MaskButton()->text() == (hidden ? QStringLiteral("Unmask") : QStringLiteral("Mask"));
    };
    auto click = [&] { QTest::mouseClick(password->MaskButton(), Qt::LeftButton); };
    EXPECT_TRUE(agrees());
    click(); // read-only: shows the value
    EXPECT_EQ(password->ValueEdit()->GetText(), "Tide-7781");
    EXPECT_TRUE(agrees());

    form->ShowRecord(bank, true);
    EXPECT_EQ(password->ValueEdit()->GetText(), "****") << "a masked value stays hidden while not typed in";
    EXPECT_EQ(password->GetValue(), "Tide-7781");
    EXPECT_TRUE(agrees());
    click(); // unmask: the field shows its value
    EXPECT_EQ(password->ValueEdit()->GetText(), "Tide-7781");
    EXPECT_FALSE(password->IsMasked());
    EXPECT_TRUE(agrees());
    click(); // and back
    EXPECT_EQ(password->ValueEdit()->GetText(), "****");
    EXPECT_TRUE(password->IsMasked());
    EXPECT_TRUE(agrees());

    // Typing in it shows the value; what is typed is what is saved.
    password->ValueEdit()->setFocus();
    EXPECT_EQ(password->ValueEdit()->GetText(), "Tide-7781");
    password->ValueEdit()->SetText("Tide-9000");
    form->Field(1)->ValueEdit()->setFocus();
    EXPECT_EQ(password->ValueEdit()->GetText(), "****");
    EXPECT_EQ(password->GetValue(), "Tide-9000");
    GetAppState()->m_bShowAllPasswords = true;
    form->OnSave();
    GetAppState()->m_bShowAllPasswords = false;
    EXPECT_FALSE(form->IsEditMode());
    EXPECT_EQ(Find(bank)->GetValueText(2), "Tide-9000");
    EXPECT_TRUE((Find(bank)->GetMask() >> 2) & 1) << "the mask survives an edit";
    EXPECT_FALSE(Find(bank)->IsCustom());

    // Edited with Show All Passwords on, the field keeps its mask.
    GetAppState()->m_bShowAllPasswords = true;
    form->ShowRecord(bank, true);
    EXPECT_TRUE(password->IsMasked());
    EXPECT_TRUE(agrees());
    EXPECT_FALSE(form->HasChanges());
    GetAppState()->m_bShowAllPasswords = false;
}

TEST_F(RecordDetailsFormTest, GenerateFillsTheFieldAndAFailedWriteKeepsEditing)
{
    Prefs()->SetGeneratorLength(14);
    auto form = MakeForm(mail);
    form->OnGenerateField(CRecordDetailsForm::kFieldIds[1]);
    EXPECT_TRUE(form->IsEditMode()) << "Generate enters edit mode";
    const QString generated = form->Field(2)->GetValue();
    EXPECT_EQ(generated.size(), 14);
    EXPECT_EQ(Find(mail)->GetValueText(2), "Quill-2290") << "the record changes only when saved";

    ASSERT_TRUE(Refuse(wallet->GetPath(), "INSERT", "RECORDSTABLE"));
    form->OnSave();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(27)});
    EXPECT_TRUE(form->IsEditMode());
    EXPECT_EQ(form->Field(2)->GetValue(), generated) << "the user's texts stay";
    EXPECT_EQ(Find(mail)->GetValueText(2), "Quill-2290") << "memory follows the file";
    EXPECT_EQ(host.syncs, 0) << "nothing to upload";

    // Yes to the save prompt with a failing save keeps the user on the record.
    prompts.QueueAnswer(kPromptYes);
    form->ShowRecord(bank, false);
    EXPECT_EQ(form->GetShownRecord(), mail);
    EXPECT_TRUE(form->IsEditMode());
    prompts.QueueAnswer(kPromptNo);
    form->ShowRecord(bank, false);
    EXPECT_EQ(form->GetShownRecord(), bank);
}

TEST_F(RecordDetailsFormTest, NewRecordsTakeLiveDefaultsAndEscDropsThem)
{
    auto form = MakeForm(CUID());
    form->NewRecord();
    EXPECT_TRUE(form->IsNewRecord());
    EXPECT_EQ(form->CategoryCombo()->currentText(), "Personal");
    EXPECT_EQ(form->TypeCombo()->currentText(), "Web Logins");
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->IsNewRecord());
    const int count = wallet->GetRecordList().GetCount();
    EXPECT_EQ(count, 5);

    // A deleted default is never used.
    personal->SetDeleted(true);
    form->NewRecord();
    EXPECT_EQ(form->CategoryCombo()->currentText(), "Unfiled");
    form->Description()->SetValue("Night Train");
    form->Field(1)->SetValue("coach 3");
    form->OnSave();
    EXPECT_FALSE(form->IsNewRecord());
    const CUID added = form->GetShownRecord();
    ASSERT_FALSE(added.IsNull());
    EXPECT_EQ(host.refreshed.back(), added);
    auto fresh = Reopen();
    CRecord* r = FindIn(*fresh, added);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->GetDUID(), 0);
    EXPECT_TRUE(r->GetCategoryUID().IsNull());
    EXPECT_EQ(r->GetTypeUID(), logins->GetUID());
    EXPECT_EQ(r->GetValueText(1), "coach 3");
}

TEST_F(RecordDetailsFormTest, DuplicateGetsItsOwnAttachmentFile)
{
    auto form = MakeForm(ferry);
    form->DuplicateRecord(ferry);
    ASSERT_TRUE(form->IsNewRecord());
    form->Description()->SetValue("Ferry Pass (copy)");
    form->OnSave();
    const CUID copy = form->GetShownRecord();
    ASSERT_NE(copy, ferry);
    CRecord* c = Find(copy);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->HasAttachment());
    ASSERT_NE(c->GetAttachmentFileName(), Find(ferry)->GetAttachmentFileName());

    // Removing the source's file leaves the copy's readable.
    ASSERT_TRUE(Find(ferry)->DeleteAttachment());
    const QString out = QString::fromStdString(home.Base()) + "/copy-out.txt";
    CAttachmentCipher cipher(c->GetAttachmentKey().GetText(), c->GetAttachmentFileName());
    ASSERT_TRUE(cipher.DecryptFile(out));
    EXPECT_EQ(vktest::ReadFile(out.toStdString()).substr(0, 16), "boarding at dawn");
}

TEST_F(RecordDetailsFormTest, AttachOpenSaveAsAndRemove)
{
    auto form = MakeForm(mail, true);
    const QString big = File("big.bin", std::string(CAttachmentFieldWnd::kMaxAttachmentSize + 1, 'x'));
    EXPECT_FALSE(form->Attachment()->ChooseFile(big));
    EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(24)});
    EXPECT_TRUE(form->Attachment()->GetValue().isEmpty());
    const QString exact = File("exact.bin", std::string(CAttachmentFieldWnd::kMaxAttachmentSize, 'y'));
    EXPECT_TRUE(form->Attachment()->ChooseFile(exact)) << "exactly 1 MB is allowed";
    desktop->nextPath = File("receipt.txt", "paid in full");
    form->Attachment()->OnAttachFile();
    EXPECT_EQ(form->Attachment()->GetValue(), "receipt.txt");
    form->OnSave();
    ASSERT_TRUE(Find(mail)->HasAttachment());
    EXPECT_EQ(FindIn(*Reopen(), mail)->GetAttachmentName().GetWideText(), "receipt.txt");

    // Open: a hostile stored name stays inside the private folder, 0600.
    Find(mail)->SetAttachmentName(UserBytes(QStringLiteral("../../evil/..\\run.sh")));
    form->ShowRecord(mail, false);
    form->OnOpenAttachment();
    ASSERT_EQ(desktop->opened.size(), 1u);
    const QFileInfo opened(desktop->opened[0]);
    EXPECT_EQ(opened.absolutePath(), QFileInfo(vk::DecryptedAttachmentsFolder()).absoluteFilePath());
    EXPECT_EQ(opened.fileName(), "run.sh");
    struct stat st {};
    ASSERT_EQ(::stat(desktop->opened[0].toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The stored blocks carry zero fill; the copy opened is the file itself.
    EXPECT_EQ(vktest::ReadFile(desktop->opened[0].toStdString()), "paid in full");
    desktop->nextPath = QString::fromStdString(home.Base()) + "/receipt-copy.txt";
    form->OnSaveAttachmentAs();
    EXPECT_EQ(vktest::ReadFile(desktop->nextPath.toStdString()), "paid in full");
    vk::RemoveDecryptedAttachments();
    EXPECT_FALSE(QFileInfo::exists(desktop->opened[0]));

    // A failed decryption opens nothing.
    QFile::remove(QDir(CAttachmentCipher::GetFilesFolder()).filePath(Find(mail)->GetAttachmentFileName()));
    form->OnOpenAttachment();
    EXPECT_EQ(desktop->opened.size(), 1u);

    // Save As decrypts to the chosen file.
    form->ShowRecord(ferry, false);
    desktop->nextPath = QString::fromStdString(home.Base()) + "/exported.txt";
    form->OnSaveAttachmentAs();
    EXPECT_EQ(vktest::ReadFile(desktop->nextPath.toStdString()), "boarding at dawn");

    // Remove: No keeps it, Yes and Save delete the stored file.
    const QString stored = QDir(CAttachmentCipher::GetFilesFolder()).filePath(Find(ferry)->GetAttachmentFileName());
    ASSERT_TRUE(QFileInfo::exists(stored));
    form->ShowRecord(ferry, true);
    prompts.QueueAnswer(kPromptNo);
    form->Attachment()->OnDelete();
    EXPECT_EQ(form->Attachment()->GetValue(), "ticket.txt");
    prompts.QueueAnswer(kPromptYes);
    form->Attachment()->OnDelete();
    form->OnSave();
    EXPECT_FALSE(Find(ferry)->HasAttachment());
    EXPECT_FALSE(QFileInfo::exists(stored));
    EXPECT_FALSE(FindIn(*Reopen(), ferry)->HasAttachment());
}

// The window that holds the keyboard focus inside the form's window.
QWidget* Focused(QWidget* form) { return form->window()->focusWidget(); }

void Tab(QWidget* form, bool back = false)
{
    QTest::keyClick(Focused(form), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
}

QPoint CentreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

TEST_F(RecordDetailsFormTest, TabWalksTheTabListInEditModeWrappingWithTheCaretAtTheEnd)
{
    auto form = MakeForm(bank);
    // Active, so that a focused edit in edit mode would take a typed tab.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Read-only: the icon, the description and the filled fields, the notes.
    const std::vector<QWidget*> shown = {form->IconButton(), form->Description()->ValueEdit(),
                                         form->Field(1)->ValueEdit(), form->Field(2)->ValueEdit(),
                                         form->Notes()->ValueEdit()};
    EXPECT_EQ(form->TabList(), shown);
    // Read-only Tab is left to the usual focus chain: no walk of the list.
    form->Description()->ValueEdit()->setFocus();
    Tab(form.get());
    EXPECT_NE(Focused(form.get()), form->Field(1)->ValueEdit());
    EXPECT_EQ(form->Description()->GetValue(), "Harbor Bank");

    // A new record starts in the description, the list's second entry.
    form->NewRecord();
    ASSERT_GT(form->TabList().size(), 1u);
    EXPECT_EQ(Focused(form.get()), form->TabList()[1]);
    form->CancelEdit();

    g_bRecordEditMode = true; // as a click on a field does
    form->resize(560, 320);   // the notes lie below the fold
    form->ShowRecord(bank, true);
    QApplication::processEvents(); // lay the fields out
    const auto& list = form->TabList();
    ASSERT_EQ(list.size(), 11u) << "edit mode lists every field";
    EXPECT_EQ(list[1], form->Description()->ValueEdit());
    EXPECT_EQ(list[10], form->Notes()->ValueEdit());
    auto* bar = form->findChild<QScrollArea*>()->verticalScrollBar();

    list[0]->setFocus();
    for (std::size_t i = 1; i <= list.size(); ++i) {
        Tab(form.get());
        QWidget* expected = list[i % list.size()];
        ASSERT_EQ(Focused(form.get()), expected) << "step " << i;
        if (auto* edit = qobject_cast<CVellEditCtrl*>(expected)) {
            EXPECT_FALSE(edit->GetText().contains('\t')) << "Tab types no character, step " << i;
            EXPECT_EQ(edit->textCursor().position(), edit->GetText().size()) << "caret at the end, step " << i;
        }
        if (i == 10) {
            EXPECT_GT(bar->value(), 0) << "the notes are scrolled into view";
        }
    }
    EXPECT_EQ(bar->value(), 0) << "wrapping brings the icon back into view";

    // Shift+Tab walks back, wrapping from the icon to the notes.
    for (std::size_t i = 1; i <= list.size(); ++i) {
        Tab(form.get(), true);
        ASSERT_EQ(Focused(form.get()), list[list.size() - i]) << "back step " << i;
    }
    EXPECT_EQ(form->Field(1)->GetValue(), "ada");

    // From a window outside the list (a combo), Tab starts at the icon.
    form->CategoryCombo()->setFocus();
    Tab(form.get());
    EXPECT_EQ(Focused(form.get()), list[0]);
}

TEST_F(RecordDetailsFormTest, EditMenuOnlyInEditModeOnTheFocusedEdit)
{
    auto form = MakeForm(bank);
    // Active, so that a focused edit in edit mode takes typing.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    CVellEditCtrl* user = form->Field(1)->ValueEdit();
    user->setFocus();
    EXPECT_EQ(form->MakeEditMenu(CentreOf(user)), nullptr) << "no menu when read-only";

    g_bRecordEditMode = true;
    form->ShowRecord(bank, true);
    user->setFocus();
    EXPECT_EQ(form->MakeEditMenu(CentreOf(form->Field(2)->ValueEdit())), nullptr) << "click off the focused edit";
    form->IconButton()->setFocus();
    EXPECT_EQ(form->MakeEditMenu(CentreOf(form->IconButton())), nullptr) << "the focus is not an edit";

    user->setFocus();
    auto menu = form->MakeEditMenu(CentreOf(user));
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Cu&t\tCtrl+X");
    EXPECT_EQ(actions[1]->text(), "&Copy\tCtrl+C");
    EXPECT_EQ(actions[2]->text(), "&Paste\tCtrl+V");

    // The commands act on the focused edit.
    user->selectAll();
    actions[1]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "ada");
    actions[0]->trigger();
    EXPECT_EQ(user->GetText(), "");
    actions[2]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(user->GetText(), "adaada");
}

} // namespace

// Unmask while typing shows or hides what is typed; the record keeps the
// mask of its layout, new or saved before, whatever the button says at Save.
TEST_F(RecordDetailsFormTest, UnmaskWhileTypingIsNeverSavedAsTheRecordsMask)
{
    const int loginsMask = logins->GetMask();
    ASSERT_TRUE((loginsMask >> 2) & 1);
    auto form = MakeForm(CUID());
    form->NewRecord();
    form->Description()->SetValue("Pier login");
    form->Field(1)->SetValue("ada");
    form->Field(2)->MaskButton()->click(); // unmask to see what is typed
    ASSERT_FALSE(form->Field(2)->IsMasked());
    form->Field(2)->SetValue("Pier-5512");
    form->OnSave();
    ASSERT_FALSE(form->IsEditMode());
    const CUID added = form->GetShownRecord();
    {
        auto fresh = Reopen();
        const CRecord* r = FindIn(*fresh, added);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->IsCustom()) << "a new web login as its type lays it out";
        EXPECT_EQ(r->GetTypeUID(), logins->GetUID());
        EXPECT_EQ(r->GetValueText(2), "Pier-5512");
    }
    EXPECT_EQ(Find(added)->GetFieldDisplayText(2, true), "****");
    form->ShowRecord(added, false);
    EXPECT_EQ(form->Field(2)->GetValue(), "****") << "shown read-only, masked";

    // A saved record: unmasked while editing, its mask stays.
    form->ShowRecord(bank, true);
    form->Field(2)->MaskButton()->click();
    EXPECT_FALSE(form->HasChanges()) << "showing a value is no edit";
    form->Field(2)->SetValue("Tide-9100");
    form->OnSave();
    EXPECT_EQ(Find(bank)->GetMask(), loginsMask);
    EXPECT_FALSE(Find(bank)->IsCustom());
    EXPECT_EQ(Find(bank)->GetValueText(2), "Tide-9100");
}

// Saving keeps the icon the user did not change: a description that names
// a brand ("tablet" in "Allergy tablet") gives its icon only to a record not
// saved yet.
TEST_F(RecordDetailsFormTest, SavingKeepsTheIconTheUserDidNotChange)
{
    CBrandIconTable brands;
    brands.LoadBuiltIn();
    host.brands = &brands;
    CTypeItem* prescriptions = TypeNamed(*wallet, "Prescriptions");
    ASSERT_NE(prescriptions, nullptr);
    ASSERT_NE(brands.FindIcon("Allergy tablet"), -1) << "the description names a brand";
    auto* pills = NewRecord(prescriptions, "Allergy pills", "");
    ASSERT_TRUE(wallet->AddRecord(pills));
    const CUID uid = pills->GetUID();

    auto form = MakeForm(uid, true);
    EXPECT_EQ(form->GetCurrentIcon(), prescriptions->GetIconID());
    form->Description()->SetValue("Allergy tablet");
    form->OnDescriptionEdited();
    EXPECT_EQ(form->GetCurrentIcon(), prescriptions->GetIconID());
    form->OnSave();
    ASSERT_FALSE(form->IsEditMode());
    {
        auto fresh = Reopen();
        const CRecord* r = FindIn(*fresh, uid);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetValueText(0), "Allergy tablet");
        EXPECT_FALSE(r->IsCustom());
        EXPECT_EQ(r->GetIconID(), prescriptions->GetIconID());
    }

    // A new record still takes the brand's icon as its description is typed.
    form->NewRecord();
    form->Description()->SetValue("Chase checking");
    form->OnDescriptionEdited();
    EXPECT_EQ(form->GetCurrentIcon(), brands.FindIcon("Chase checking"));
    host.brands = nullptr;
}

// A record whose type is gone keeps its layout in the form: choosing
// "Unfiled" again (the entry already shown) or leaving a type for it keeps
// the labels, mask and icon the record shows, also once saved.
TEST_F(RecordDetailsFormTest, UnfiledKeepsTheLayoutTheRecordShows)
{
    CTypeItem* cards = TypeNamed(*wallet, "Credit Cards");
    ASSERT_NE(cards, nullptr);
    ASSERT_TRUE((cards->GetMask() >> 1) & 1);
    auto* card = NewRecord(cards, "Harbor card", "");
    card->SetValueText(1, "4000 1234");
    ASSERT_TRUE(wallet->AddRecord(card));
    const CUID uid = card->GetUID();
    auto* kept = NewRecord(cards, "Old card", "");
    kept->SetValueText(1, "4111 0000");
    ASSERT_TRUE(wallet->AddRecord(kept));
    cards->SetDeleted(true);
    ASSERT_TRUE(wallet->UpdateType(cards));
    ASSERT_TRUE(wallet->UnlinkRecordsFrom(cards));
    struct Case
    {
        const char* name;
        CUID record;
        std::function<void(CRecordDetailsForm&)> choose;
        const CTypeItem* shown; // whose layout the form shows at Save
    };
    auto pick = [](CRecordDetailsForm& f, const QString& name) {
        f.TypeCombo()->setCurrentIndex(f.TypeCombo()->findText(name));
        f.OnTypeChange();
    };
    const Case cases[] = {
        {"Unfiled chosen again", uid, [&](CRecordDetailsForm& f) { pick(f, "Unfiled"); }, cards},
        {"a type chosen, then Unfiled", kept->GetUID(),
         [&](CRecordDetailsForm& f) {
             pick(f, "Web Logins");
             pick(f, "Unfiled");
         },
         logins},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = MakeForm(c.record, true);
        ASSERT_EQ(form->TypeCombo()->currentText(), "Unfiled");
        c.choose(*form);
        EXPECT_EQ(form->Field(1)->GetLabel(), c.shown->GetFieldLabelText(1));
        EXPECT_EQ(form->GetCurrentIcon(), c.shown->GetIconID());
        if (c.shown == cards) {
            EXPECT_TRUE(form->Field(1)->IsMasked());
            EXPECT_FALSE(form->HasChanges());
        }
        form->Description()->SetValue(Find(c.record)->GetValueText(0) + " (renewed)");
        form->OnSave();
        ASSERT_FALSE(form->IsEditMode());
        auto fresh = Reopen();
        const CRecord* r = FindIn(*fresh, c.record);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->GetTypeUID().IsNull());
        EXPECT_TRUE(r->IsCustom());
        EXPECT_EQ(r->GetMask(), c.shown->GetMask());
        EXPECT_EQ(r->GetIconID(), c.shown->GetIconID());
        QStringList labels;
        r->GetFieldLabels(labels);
        EXPECT_EQ(labels.value(1), c.shown->GetFieldLabelText(1));
    }
    auto fresh = Reopen();
    EXPECT_EQ(FindIn(*fresh, uid)->GetFieldDisplayText(1, true), "****") << "the card number stays hidden";
}

// A moment after the form shows another record, the texts of the record
// before go from its controls: no text control's store keeps a value it
// replaced in place (a password shown unmasked among them), and a field the
// new record hides no longer holds its old value. What the form shows stays.
TEST_F(RecordDetailsFormTest, TextsOfARecordShownBeforeGoSoonAfterAnotherShows)
{
    Find(bank)->SetValueText(4, QStringLiteral("PIN 8842"));
    GetAppState()->m_bShowAllPasswords = true;
    auto form = MakeForm(bank);
    ASSERT_EQ(form->Field(2)->GetValue(), QStringLiteral("Tide-7781"));
    ASSERT_FALSE(form->Field(4)->isHidden());
    const auto kept = [&form] {
        int units = 0;
        for (const CVellEditCtrl* edit : form->findChildren<CVellEditCtrl*>())
            units += edit->KeptReplacedUnits();
        return units;
    };
    const auto hiddenValues = [&form] {
        QStringList values;
        for (int n = 1; n <= 9; ++n)
            if (form->Field(n)->isHidden() && !form->Field(n)->GetValue().isEmpty())
                values << form->Field(n)->GetValue();
        return values;
    };

    form->ShowRecord(mail, false);
    EXPECT_GT(kept(), 0) << "the keystroke's road: values replaced in place";
    QElapsedTimer waited;
    waited.start();
    while ((kept() > 0 || !hiddenValues().isEmpty()) && waited.elapsed() < 3000)
        QTest::qWait(20);
    EXPECT_EQ(kept(), 0);
    EXPECT_EQ(hiddenValues(), QStringList());
    EXPECT_EQ(form->Description()->GetValue(), QStringLiteral("Mail Account"));
    EXPECT_EQ(form->Field(1)->GetValue(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(form->Field(2)->GetValue(), QStringLiteral("Quill-2290"));
    // Shown again, the record before shows whole.
    form->ShowRecord(bank, false);
    EXPECT_EQ(form->Field(4)->GetValue(), QStringLiteral("PIN 8842"));
    EXPECT_FALSE(form->Field(4)->isHidden());
    GetAppState()->m_bShowAllPasswords = false;
}
