// What the program puts on the clipboard is marked secret, and the exit
// clears the clipboard and the selection when the user asked for it.
#include "RecordsFrameFixture.h"

#include <QClipboard>
#include <QMimeData>
#include <QTextCursor>

#include "controls/VellEditCtrl.h"
#include "shell/VellkeeperApp.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

using namespace frametest;

namespace {

// Reads the live clipboard on each call. Missing MIME data and a missing format both give an empty
// array, so empty means unmarked.
QByteArray Hint()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("x-kde-passwordManagerHint")) : QByteArray();
}

} // namespace

TEST_F(RecordsFrameTest, CopiedValuesAreMarkedSecret)
{
    MakeFrame();
    CRecordDetailsForm* form = frame->RecordsView()->Form();
    CRecord* shown = Find(form->GetShownRecord());
    ASSERT_TRUE(shown);
    int field = 0;
    // Finds the first filled field. Numbers start at 1 and the ID array at 0: if field 1 is empty
    // and 2 filled, kFieldIds[1] is used. A result of 0 means none was found, and the assert stops
    // before index -1.
    for (int n = 1; n <= CRecordDetailsForm::kFieldCount && !field; ++n)
        if (!shown->GetValueText(n).isEmpty())
            field = n;
    ASSERT_GT(field, 0);

    // The field's copy command.
    QApplication::clipboard()->clear();
    form->OnCopyField(CRecordDetailsForm::kFieldIds[field - 1]);
    EXPECT_EQ(QApplication::clipboard()->text(), shown->GetValueText(field));
    EXPECT_EQ(Hint(), QByteArray("secret"));

    // Copying out of a value edit.
    QApplication::clipboard()->setText(QStringLiteral("plain"));
    // Setting plain text replaced the earlier data and its hint, so the mark checked below must
    // come from the edit's own copy.
    EXPECT_TRUE(Hint().isEmpty());
    CVellEditCtrl* edit = form->Field(field)->ValueEdit();
    edit->selectAll();
    edit->copy();
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(Hint(), QByteArray("secret"));
}

TEST_F(RecordsFrameTest, ExitClearsTheClipboardOnlyWhenAskedTo)
{
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetClearClipboardOnExit(clear);
        QApplication::clipboard()->setText(QStringLiteral("s3cret"));
        if (QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(QStringLiteral("s3cret"), QClipboard::Selection);
        {
            // The inner scope destroys the application object before the clipboard is checked.
            CVellkeeperApp app{CVellkeeperApp::Options{}};
            app.ExitInstance(true);
        }
        // One check serves both passes: with false the text must survive, with true it must be
        // gone.
        EXPECT_EQ(QApplication::clipboard()->text().isEmpty(), clear);
        if (QApplication::clipboard()->supportsSelection()) {
            EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Selection).isEmpty(), clear);
        }
    }
}
