// Print from the frame: which records print, what prints masked, and the
// job's own copies of the records, read back from the PDF the preview's
// print writes.
#include "RecordsFrameFixture.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <sys/stat.h>

#include "core/CategoryList.h"
#include "support/PdfReader.h"

using namespace frametest;

namespace {

class PrintCommandTest : public RecordsFrameTest
{
protected:
    // Runs Print. The preview is answered as a person printing to a PDF
    // file through the print dialog; `meanwhile` runs before the pages are
    // printed. The PDF's text, or "" when no preview came up.
    QString PrintFromFrame(const std::function<void()>& meanwhile = {})
    {
        const QString path = Dir() + QStringLiteral("/printed-%1.pdf").arg(++printed);
        int previews = 0;
        const vk::ModalRunner old = vk::SetModalRunner([&](QDialog& dialog) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
            auto* widget = preview ? preview->findChild<QPrintPreviewWidget*>() : nullptr;
            if (!widget) {
                ADD_FAILURE() << "not the print preview";
                return int(QDialog::Rejected);
            }
            ++previews;
            if (meanwhile)
                meanwhile();
            preview->printer()->setOutputFormat(QPrinter::PdfFormat);
            preview->printer()->setOutputFileName(path);
            widget->print();
            dialog.accept();
            return dialog.result();
        });
        Run(vk::cmd::ID_FILE_PRINT);
        vk::SetModalRunner(old);
        return previews == 1 ? vktest::PdfText(path) : QString();
    }

    int printed = 0;
};

TEST_F(PrintCommandTest, CheckedRecordsPrintElseTheShownOneElseNothing)
{
    MakeFrame();
    CheckTitles({QStringLiteral("Harbor Bank"), QStringLiteral("Ferry Pass")});
    QString text = PrintFromFrame();
    EXPECT_TRUE(text.contains(QStringLiteral("Harbor Bank")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Category\\s+Travel"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Member No\\s+FP-0042"))));
    EXPECT_FALSE(text.contains(QStringLiteral("Mail Account")));
    EXPECT_FALSE(text.contains(QStringLiteral("Loose Note")));
    EXPECT_LT(text.indexOf(QStringLiteral("Ferry Pass")), text.indexOf(QStringLiteral("Harbor Bank")));
    EXPECT_FALSE(List()->IsCheckMode());

    // None checked: the record shown.
    const CUID shown = List()->GetCurrentRecord();
    ASSERT_FALSE(shown.IsNull());
    const QString title = Find(shown)->GetValueText(0);
    text = PrintFromFrame();
    EXPECT_TRUE(text.contains(title)) << text.toStdString();
    for (const char* other : {"Harbor Bank", "Mail Account", "Ferry Pass", "Loose Note"})
        EXPECT_TRUE(title == QLatin1String(other) || !text.contains(QLatin1String(other))) << other;

    // An empty wallet has nothing to print: no preview comes up.
    frame.reset();
    ReplaceWithEmptyWallet();
    MakeFrame();
    ASSERT_TRUE(List()->GetCurrentRecord().IsNull());
    EXPECT_EQ(PrintFromFrame(), QString());
}

// "Print to File" writes the records readable by their owner alone, as every
// other file that holds them: a new file under a lenient umask, and a file
// printed over that others could read.
TEST_F(PrintCommandTest, APrintedFileIsReadableByItsOwnerAlone)
{
    MakeFrame();
    const mode_t umaskBefore = ::umask(022);
    struct Case
    {
        const char* name;
        int oldMode; // -1: no file there before
    };
    for (const Case c : {Case{"a new file", -1}, Case{"a file printed over", 0664}}) {
        SCOPED_TRACE(c.name);
        const QString path = Dir() + QStringLiteral("/printed-%1.pdf").arg(printed + 1);
        if (c.oldMode >= 0) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an older file");
            old.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(c.oldMode)), 0);
        }
        EXPECT_TRUE(PrintFromFrame().contains(Find(List()->GetCurrentRecord())->GetValueText(0)));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(umaskBefore);
}

// Only Show All Passwords prints hidden fields in the clear; a field the
// user unmasked on screen leaves every printed field masked.
TEST_F(PrintCommandTest, HiddenFieldsPrintMaskedUnlessShowAllPasswords)
{
    struct SCase
    {
        bool showAll;
        bool fieldUnmasked;
        bool clear;
    };
    MakeFrame();
    for (const SCase c : {SCase{false, false, false}, SCase{false, true, false}, SCase{true, false, true}}) {
        SCOPED_TRACE(testing::Message()
                     << "show all " << c.showAll << ", one field unmasked " << c.fieldUnmasked);
        GetAppState()->m_bShowAllPasswords = c.showAll;
        GetAppState()->m_bFieldUnmasked = c.fieldUnmasked;
        CheckTitles({QStringLiteral("Harbor Bank"), QStringLiteral("Mail Account")});
        const QString text = PrintFromFrame();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Username\\s+ada\\b"))));
        EXPECT_EQ(text.contains(QStringLiteral("Tide-7781")), c.clear);
        EXPECT_EQ(text.contains(QStringLiteral("Quill-2290")), c.clear);
        EXPECT_EQ(text.count(QStringLiteral("****")), c.clear ? 0 : 2);
    }
    GetAppState()->m_bShowAllPasswords = false;
    GetAppState()->m_bFieldUnmasked = false;

    // An empty hidden field prints no row: "****" would claim a password.
    frame.reset();
    Add(logins, personal, QStringLiteral("No Secret"), QStringLiteral("bob"), QString(), QString());
    MakeFrame();
    CheckTitles({QStringLiteral("No Secret")});
    const QString text = PrintFromFrame();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Username\\s+bob"))));
    EXPECT_FALSE(text.contains(QStringLiteral("****")));
    EXPECT_FALSE(text.contains(QStringLiteral("Password")));
}

// A sync that frees a record or renames a category while the preview is
// open does not reach the job: it prints the records as they were chosen.
TEST_F(PrintCommandTest, JobPrintsItsOwnCopiesWhileTheWalletChanges)
{
    MakeFrame();
    CheckTitles({QStringLiteral("Harbor Bank"), QStringLiteral("Mail Account")});
    const QString text = PrintFromFrame([this] {
        auto lock = wallet->LockItems();
        delete wallet->GetRecordList().RemoveItem(mail);
        personal->SetNameText(QStringLiteral("Renamed"));
        Find(bank)->SetNotesText(QStringLiteral("changed notes"));
    });
    EXPECT_TRUE(text.contains(QStringLiteral("Mail Account")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Notes\\s+gate code 4471"))));
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("Category\\s+Personal"))), 2);
    EXPECT_FALSE(text.contains(QStringLiteral("Renamed")));
}

} // namespace
