// The export and import password dialogs, the duplicate finder and its
// confirmation dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "core/Blowfish.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "exchange/ui/ConfirmationDlg.h"
#include "exchange/ui/DuplicateFinder.h"
#include "exchange/ui/GetExportPasswordDlg.h"
#include "exchange/ui/GetImportPasswordDlg.h"
#include "res/Prompts.h"
#include "support/QtTestApp.h"
#include "support/WalletFixture.h"

// Covers the check by itself, then the dialog that applies it. Code 0 accepts, 10 is a mismatch
// and 11 means fewer than two different characters.
TEST(ExportPasswordDlg, RefusalsFollowTheMismatchThenUniqueCharacterRules)
{
    struct Case {
        QString password;
        QString confirmation;
        int expected;
    };
    const QString e = QStringLiteral("\u00e9");
    // The non-ASCII rows pin down what a character is. An "é" takes two bytes in UTF-8 and the
    // emoji two different UTF-16 units, so counting bytes or units would find two unique ones and
    // accept the pair; both must give 11.
    const Case cases[] = {
        {QString(), QString(), 0},                          // no password: unprotected export
        {QStringLiteral("a"), QStringLiteral("a"), 11},      // one character
        {QStringLiteral("aa"), QStringLiteral("aa"), 11},    // two equal characters
        {e + e, e + e, 11},                                  // equal non-ASCII characters
        {QStringLiteral("ab"), QStringLiteral("ab"), 0},
        {QStringLiteral("a"), QStringLiteral("b"), 10},      // mismatch wins over the other rule
        {QStringLiteral("Ab"), QStringLiteral("ab"), 10},    // case-sensitive
        {QString::fromUcs4(U"\U0001F600\U0001F600"), QString::fromUcs4(U"\U0001F600\U0001F600"), 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGetExportPasswordDlg::CheckPassword(c.password, c.confirmation), c.expected)
            << c.password.toStdString() << " / " << c.confirmation.toStdString();

    // Collects the messages, so the refusal can be read back without anyone closing a box.
    CScriptedPrompts prompts;
    CGetExportPasswordDlg dialog;
    dialog.show();
    dialog.PasswordEdit()->setText(QStringLiteral("aa"));
    dialog.ConfirmEdit()->setText(QStringLiteral("aa"));
    // The dialog is shown without its own event loop and accept() is called directly. "aa" gives
    // code 11, so it must stay open with one message shown.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_EQ(prompts.ShownTexts().first(),
              QStringLiteral("Invalid password. A vKX password should contain at least 2 unique characters."));
    dialog.ConfirmEdit()->setText(QStringLiteral("ab"));
    dialog.PasswordEdit()->setText(QStringLiteral("ab"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetPassword(), QStringLiteral("ab"));
    // An export password is held to 32 characters; the import dialog below must take longer ones.
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 32);
}

TEST(ImportPasswordDlg, WrongPasswordStaysOpenAndLongPasswordsAreAccepted)
{
    CScriptedPrompts prompts;
    // A master password longer than an export password may be: automatic
    // backups are protected with it.
    const QString longPassword = QString(60, QLatin1Char('x')) + QStringLiteral("!");
    int tries = 0;
    CGetImportPasswordDlg dialog;
    dialog.SetPromptText(QStringLiteral("Enter the password for this VKX file"));
    // Stands in for trying the password on a file: null refuses it, a key accepts it. Counting the
    // calls shows that each accept() asks once.
    dialog.SetKeyFinder([&](const QString& password) -> std::unique_ptr<CBlowfish> {
        ++tries;
        if (password != longPassword)
            return nullptr;
        const QByteArray bytes = password.toUtf8();
        return std::make_unique<CBlowfish>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
    });
    dialog.show();
    EXPECT_EQ(dialog.PromptText(), QStringLiteral("Enter the password for this VKX file"));

    dialog.PasswordEdit()->setText(QStringLiteral("wrong"));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    // The refused text is left selected, so typing replaces it. The key clicks below rely on that:
    // otherwise the field would hold "wrong" as well as the new password.
    EXPECT_EQ(dialog.PasswordEdit()->selectedText(), QStringLiteral("wrong"));
    EXPECT_EQ(prompts.ShownTexts().value(0), QStringLiteral("The password you entered is incorrect. Please try again."));
    EXPECT_FALSE(dialog.TakeKey());

    QTest::keyClicks(dialog.PasswordEdit(), longPassword);
    // All 61 characters must arrive, so the field may not cut them at the export dialog's 32.
    EXPECT_EQ(dialog.PasswordEdit()->text(), longPassword);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(dialog.TakeKey());
}

namespace {

// Keeps records in a plain list, without a frame. The confirmation runner is static and the tests'
// runner refers to their local variables, so TearDown must remove it.
class DuplicateFinderTest : public vktest::WalletTest {
protected:
    void TearDown() override
    {
        CConfirmationDlg::SetRunner(nullptr);
        vktest::WalletTest::TearDown();
    }
    // Each record has its own identifier but shares type, category and notes, so by default two
    // with the same title and field are duplicates. The returned pointer is the one in the list,
    // which lets tests compare results by address.
    CRecord* Add(const QString& title, const QString& field = QStringLiteral("value"))
    {
        auto* record = new CRecord;
        record->SetUID(CUID::New());
        record->SetTypeUID(m_type);
        record->SetCategoryUID(m_category);
        record->SetValueText(0, title);
        record->SetValueText(1, field);
        record->SetNotesText(QStringLiteral("notes"));
        m_list.AddItem(record);
        return record;
    }

    CUID m_type = CUID::New();
    CUID m_category = CUID::New();
    CRecordList m_list;
};

} // namespace

// Starts with a single record, which has nothing to match, then adds copies and near-copies that
// differ in one respect each.
TEST_F(DuplicateFinderTest, KeepsTheFirstOfEachGroupAndComparesExactly)
{
    CDuplicateFinder finder(m_list, nullptr);
    std::vector<CRecord*> found;
    Add(QStringLiteral("alone"));
    EXPECT_EQ(finder.FindDuplicates(found), 0);

    CRecord* a = m_list.GetCount() ? static_cast<CRecord*>(m_list.GetAt(0)) : nullptr;
    CRecord* b = Add(QStringLiteral("alone"));
    CRecord* other = Add(QStringLiteral("Alone"));  // case differs: not a duplicate
    CRecord* c = Add(QStringLiteral("alone"));
    c->SetValueText(9, QStringLiteral("another date"));  // the date-modified value does not count
    c->SetIconID(77);                                     // nor the record's own icon
    CRecord* otherCopy = Add(QStringLiteral("Alone"));
    CRecord* gone = Add(QStringLiteral("alone"));
    gone->SetDeleted(true);                               // never compared
    CRecord* field = Add(QStringLiteral("alone"), QStringLiteral("valuE"));
    CRecord* category = Add(QStringLiteral("alone"));
    category->SetCategoryUID(CUID::New());

    // Two groups are found: "alone" keeps its first record and gives b and c, "Alone" keeps its
    // first and gives otherCopy. The results come in list order. A different field value or
    // category is enough to leave a record out.
    ASSERT_EQ(finder.FindDuplicates(found), 3);
    EXPECT_EQ(found, (std::vector<CRecord*>{b, c, otherCopy}));
    (void)a, (void)other, (void)field;
}

TEST_F(DuplicateFinderTest, ConfirmsOnTheInterfaceThreadAndWritesBeforeMarking)
{
    CScriptedPrompts prompts;
    CDuplicateFinder finder(m_list, nullptr);
    std::vector<CRecord*> none;
    // Nothing to confirm means a message and false, without the dialog; no runner is set yet.
    EXPECT_FALSE(finder.ConfirmDelete(none));
    EXPECT_EQ(prompts.ShownTexts().value(0), QStringLiteral("No duplicate records found."));

    Add(QStringLiteral("a"));
    CRecord* b = Add(QStringLiteral("a"));
    CRecord* c = Add(QStringLiteral("a"));
    std::vector<CRecord*> found;
    ASSERT_EQ(finder.FindDuplicates(found), 2);

    QString text;
    QStringList names;
    bool onGuiThread = false;
    // Replaces running the dialog: notes the thread and what the dialog would show, then answers
    // yes.
    CConfirmationDlg::SetRunner([&](CConfirmationDlg& dialog) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        text = dialog.Text();
        for (int i = 0; i < dialog.List()->count(); ++i)
            names << dialog.List()->item(i)->text();
        return int(QDialog::Accepted);
    });
    // Asked from a worker, as the de-duplication worker does.
    std::atomic<bool> done{false};
    bool answer = false;
    std::thread worker([&] {
        answer = finder.ConfirmDelete(found);
        done = true;
    });
    // The worker's question is answered on this thread, so events have to run until it is done.
    // Joining straight away would leave both threads waiting for each other. Reading the answer
    // after the join is what makes a plain bool enough.
    while (!done)
        QApplication::processEvents();
    worker.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(text, QStringLiteral("2 duplicate item(s) found. Do you want to delete these item(s)?"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));

    // A record whose write fails keeps its marks; memory follows the file.
    b->SetSynced(true);
    c->SetSynced(true);
    // Lets b be written and refuses c. The result counts the one record really deleted: b is
    // marked deleted and no longer synced, while c keeps both marks as they were.
    finder.SetRecordWriter([c](CRecord* record) { return record != c; });
    EXPECT_EQ(finder.DeleteRecords(found), 1);
    EXPECT_TRUE(b->IsDeleted());
    EXPECT_FALSE(b->IsSynced());
    EXPECT_FALSE(c->IsDeleted());
    EXPECT_TRUE(c->IsSynced());
}

TEST(ConfirmationDlg, ImportModeShowsOnlyOk)
{
    CConfirmationDlg dialog;
    dialog.SetItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    dialog.SetImportMode(true);
    // A button in a window not yet shown is not visible either, so without this the check on the
    // Yes button would pass whatever the mode.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import Confirmation"));
    EXPECT_EQ(dialog.Text(), QStringLiteral("3 item(s) were imported."));
    EXPECT_FALSE(dialog.YesButton()->isVisible());
    EXPECT_EQ(dialog.NoButton()->text(), QStringLiteral("OK"));
}
