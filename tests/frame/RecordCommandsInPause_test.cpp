// Keys typed into the search quickly, and a command fired before the typing
// pauses (while the form still shows the record before the keys): each
// command acts on the record the list now shows, which the form shows first.
#include "RecordRefillFixture.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <functional>

#include "controls/VellEditCtrl.h"
#include "shell/WebLoginFiller.h"
#include "support/PdfReader.h"
#include "views/FieldWnd.h"

using namespace frametest;

namespace {

class RecordCommandsInPauseTest : public RecordRefillTest
{
protected:
    void SetUp() override
    {
        RecordRefillTest::SetUp();
        vk::SetWebLoginFiller(
            [this](QWidget*, const QString& user, const QString&, const QString&, bool) { filled << user; });
        vk::SetModalRunner([this](QDialog& dialog) {
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
                preview->printer()->setOutputFormat(QPrinter::PdfFormat);
                preview->printer()->setOutputFileName(printPath);
                preview->findChild<QPrintPreviewWidget*>()->print();
            }
            dialog.accept();
            return dialog.result();
        });
    }
    void TearDown() override
    {
        vk::SetWebLoginFiller({});
        RecordRefillTest::TearDown();
    }

    // The form on `shown`; then keys typed quickly that list `typedTo`
    // first, the form still on `shown`.
    void TypeWithinThePause(const CUID& shown, const QString& keys, const CUID& typedTo)
    {
        Search(QString());
        const int row = List()->Model()->RowOf(shown);
        ASSERT_GE(row, 0);
        List()->ListCtrl()->setCurrentIndex(List()->Model()->index(row));
        QApplication::processEvents();
        ASSERT_EQ(Form()->GetShownRecord(), shown);
        SearchBox()->setFocus();
        QTest::keyClicks(SearchBox(), keys);
        ASSERT_EQ(List()->GetCurrentRecord(), typedTo);
        ASSERT_TRUE(List()->IsRecordPending()) << "the typing has not paused";
        ASSERT_EQ(Form()->GetShownRecord(), shown);
    }

    bool Flagged(const CUID& uid, std::uint32_t flag)
    {
        auto file = Reopen();
        const CRecord* r = FindIn(*file, uid);
        return r && (r->GetFlags() & flag) != 0;
    }

    QStringList filled;
    QString printPath;
};

TEST_F(RecordCommandsInPauseTest, EachCommandActsOnTheRecordTheListShows)
{
    MakeFrame();
    printPath = Dir() + QStringLiteral("/printed.pdf");
    struct Command
    {
        const char* name;
        std::function<void()> fire;
        // Acted on the record typed to (Ferry Pass), not on the one the form
        // showed before the keys (Mail Account).
        std::function<bool()> actedOnTyped;
    };
    const Command commands[] = {
        {"Login", [this] { frame->AutofillWebLogin(); },
         // Ferry Pass is no web login: nothing is filled, Mail Account's
         // login would be.
         [this] { return filled.isEmpty(); }},
        {"Print", [this] { Run(vk::cmd::ID_FILE_PRINT); },
         [this] {
             const QString text = vktest::PdfText(printPath);
             return text.contains(QLatin1String("Ferry Pass")) && !text.contains(QLatin1String("Mail Account"));
         }},
        {"Duplicate", [this] { frame->OnDuplicateRecord(); },
         [this] {
             const bool onTyped = Form()->IsNewRecord() &&
                                Form()->Description()->GetValue() == QLatin1String("Ferry Pass");
             frame->OnCancelEdit();
             return onTyped;
         }},
        {"a click into a field of the form",
         [this] {
             CVellEditCtrl* edit = Form()->Field(1)->ValueEdit();
             QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, edit->viewport()->rect().center());
         },
         [this] {
             const bool onTyped = Form()->IsEditMode() && Form()->GetShownRecord() == ferry;
             frame->OnCancelEdit();
             return onTyped;
         }},
        {"Make Local", [this] { frame->OnToggleMakeLocal(); Settle(); },
         [this] {
             const bool onTyped = Flagged(ferry, CBaseItem::kFlagLocal) && !Flagged(mail, CBaseItem::kFlagLocal);
             frame->OnToggleMakeLocal();
             Settle();
             return onTyped;
         }},
        {"Trash",
         [this] {
             prompts.QueueAnswer(kPromptYes);
             frame->OnTrash();
             Settle();
         },
         [this] { return Flagged(ferry, CBaseItem::kFlagDeleted) && !Flagged(mail, CBaseItem::kFlagDeleted); }},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        filled.clear();
        QFile::remove(printPath);
        TypeWithinThePause(mail, QStringLiteral("ferry p"), ferry);
        command.fire();
        EXPECT_TRUE(command.actedOnTyped());
    }
}

} // namespace
