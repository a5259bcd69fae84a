// The unlock sheet of a lock: it holds the keyboard focus when it appears
// after the main window went away, and leaving it (Esc, CANCEL, the close
// box), which ends the program, is said first; at start-up leaving it ends
// start-up at once, as before.
#include <QLineEdit>
#include <QMainWindow>
#include <QTabWidget>
#include <QTest>

#include "controls/ColorBGButton.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"

namespace lock_sheet {

class LockSheet : public vktest::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        AddAccount("owner@example.com", "own-words");
        SetUpKnownComputer("owner@example.com", QStringLiteral("own-words"));
    }
};

TEST_F(LockSheet, TypingGoesToTheSheetAfterTheMainWindowHid)
{
    for (const int page : {0, 1}) {
        SCOPED_TRACE(page == 0 ? "text page" : "pattern page");
        Prefs()->SetUnlockMethod(page);
        // The main window had the keyboard, then hid for the lock.
        QMainWindow main;
        auto* edit = new QLineEdit(&main);
        main.setCentralWidget(edit);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        edit->setFocus();
        main.hide();

        CUnlockDlg sheet;
        sheet.SetLockSheet(true);
        sheet.show();
        QTest::qWait(20);
        EXPECT_TRUE(sheet.isActiveWindow());
        if (page == 1)
            sheet.Tabs()->setCurrentIndex(0);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClicks(focus, QStringLiteral("own"));
        EXPECT_EQ(sheet.TextPage()->PasswordEdit()->text(), QStringLiteral("own"));
        EXPECT_TRUE(edit->text().isEmpty());
    }
}

TEST_F(LockSheet, LeavingALockSheetSaysTheProgramEndsAndNoKeepsIt)
{
    struct Road {
        const char* name;
        std::function<void(CUnlockDlg&)> leave;
    };
    const Road roads[] = {
        {"Esc", [](CUnlockDlg& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"CANCEL", [](CUnlockDlg& s) { QTest::mouseClick(s.CancelButton(), Qt::LeftButton); }},
        {"the close box", [](CUnlockDlg& s) { s.close(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        CUnlockDlg sheet;
        sheet.SetLockSheet(true);
        sheet.show();
        sheet.TextPage()->PasswordEdit()->setText(QStringLiteral("half-typ"));
        prompts.Clear();
        // No (the safe answer): the sheet stays as it was, the focus on it.
        road.leave(sheet);
        EXPECT_EQ(prompts.ShownTexts(), QStringList{CUnlockDlg::EndsProgramQuestion()});
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.TextPage()->PasswordEdit()->text(), QStringLiteral("half-typ"));
        // Yes: the sheet ends rejected, which ends the program.
        prompts.QueueAnswer(kPromptYes);
        road.leave(sheet);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), int(QDialog::Rejected));
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    }

    // At start-up the sheet's Cancel ends start-up without a question.
    CUnlockDlg start;
    start.show();
    prompts.Clear();
    QTest::keyClick(&start, Qt::Key_Escape);
    EXPECT_FALSE(start.isVisible());
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
}

} // namespace lock_sheet
