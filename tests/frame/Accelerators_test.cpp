// Every key of the frame's accelerator table, pressed as a person presses it
// in the records view with the real list and form.
#include "RecordsFrameFixture.h"

#include <QClipboard>
#include <QPrintPreviewDialog>
#include <QTest>

#include "controls/IconListBox.h"
#include "controls/ModalRunner.h"
#include "controls/VellEditCtrl.h"
#include "shell/AnchorPane.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/SearchEdit.h"

using namespace frametest;

// The cases run in table order against one frame and build on each other: Ctrl+S saves the record
// Ctrl+N opened, the second Ctrl+H undoes the first, and the pane walk continues from wherever the
// focus landed. Reordering or removing a case can break later ones.
TEST_F(RecordsFrameTest, EveryAcceleratorOfTheFrame)
{
    int probes = 0;
    // The probe counts its calls and reports no connection, which lets the F5 case see that a
    // check was made without depending on a network.
    CUtilities::SetConnectivityProbe([&] {
        ++probes;
        return false;
    });
    CMainFrame& f = MakeFrame();
    QApplication::setActiveWindow(&f);
    // Widgets receive keyboard focus only in an active window, and nearly every case below relies
    // on focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QLineEdit* search = List()->SearchBox();
    CRecordDetailsForm* form = f.RecordsView()->Form();
    QWidget* list = List()->ListCtrl();
    QWidget* navigation = f.NavigationPane()->List();
    QClipboard* clipboard = QApplication::clipboard();
    // Taken before any case runs; the Ctrl+S case expects exactly one more.
    const int recordCount = wallet->GetRecordList().GetCount();
    int previews = 0;
    vk::ModalRunner runnerBeforePrint;
    // Focus usually sits on a child of the pane, so a descendant counts too. Without any focus
    // widget the answer is false.
    auto focusIn = [](QWidget* pane) {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == pane || pane->isAncestorOf(focus));
    };
    // Selecting everything makes copy and cut take the whole text, and makes typed or pasted text
    // replace it.
    auto searchWith = [search](const QString& text) {
        search->setFocus();
        search->setText(text);
        search->selectAll();
        return search;
    };

    struct Case
    {
        const char* keys;
        // Runs just before the key is pressed, so it can also reset counters and clipboard. It
        // must not return null, or the test stops.
        std::function<QWidget*()> before; // gives the focus
        // Runs once the key's events have been handled; some cases also put shared state back
        // here.
        std::function<bool()> after;
    };
    const Case cases[] = {
        // Editing keys go to the focused control.
        {"Ctrl+C",
         [&] {
             // Cleared first, so text left by an earlier case cannot pass for a successful copy.
             clipboard->clear();
             return searchWith(QStringLiteral("alpha"));
         },
         [&] { return clipboard->text() == QStringLiteral("alpha"); }},
        {"Ctrl+Ins",
         [&] {
             clipboard->clear();
             return searchWith(QStringLiteral("beta"));
         },
         [&] { return clipboard->text() == QStringLiteral("beta"); }},
        {"Ctrl+X", [&] { return searchWith(QStringLiteral("gamma")); },
         [&] { return search->text().isEmpty() && clipboard->text() == QStringLiteral("gamma"); }},
        {"Shift+Del", [&] { return searchWith(QStringLiteral("delta")); },
         [&] { return search->text().isEmpty() && clipboard->text() == QStringLiteral("delta"); }},
        {"Ctrl+V",
         [&] {
             clipboard->setText(QStringLiteral("one"));
             return searchWith(QString());
         },
         [&] { return search->text() == QStringLiteral("one"); }},
        {"Shift+Ins",
         [&] {
             clipboard->setText(QStringLiteral("two"));
             return searchWith(QString());
         },
         [&] { return search->text() == QStringLiteral("two"); }},
        {"Ctrl+Z",
         [&] {
             searchWith(QString());
             // The text is typed because setText() clears the undo history of a line edit. The
             // check asks only that the text changed, as one undo may take back one character or
             // several.
             QTest::keyClicks(search, QStringLiteral("ab"));
             return search;
         },
         [&] { return search->text() != QStringLiteral("ab"); }},
        {"Alt+Backspace",
         [&] {
             searchWith(QString());
             QTest::keyClicks(search, QStringLiteral("cd"));
             return search;
         },
         [&] { return search->text() != QStringLiteral("cd"); }},
        // The frame's commands.
        {"Ctrl+F",
         [&] {
             // The focus visits the search box and then leaves it, so finding it there afterwards
             // is the work of Ctrl+F.
             searchWith(QString());
             list->setFocus();
             return list;
         },
         [&] { return search->hasFocus(); }},
        {"Ctrl+N",
         [&] {
             // The new record stays open in edit mode for the Ctrl+S case that follows.
             list->setFocus();
             return list;
         },
         [&] { return form->IsEditMode() && form->IsNewRecord(); }},
        {"Ctrl+S",
         [&] {
             QWidget* description = form->Description()->ValueEdit();
             description->setFocus();
             QTest::keyClicks(description, QStringLiteral("Quay Locker"));
             return description;
         },
         [&] { return !form->IsEditMode() && wallet->GetRecordList().GetCount() == recordCount + 1; }},
        {"Del",
         [&] {
             // Only the prompt raised by Del should be counted, so earlier ones are dropped.
             prompts.Clear();
             list->setFocus();
             return list;
         },
         [&] {
             return prompts.ShownTexts().size() == 1 &&
                    prompts.ShownTexts()[0].startsWith(vktest::StringTableText(13));
         }},
        {"Ctrl+A",
         [&] {
             // Check mode is switched on here and off again in the check below, after the
             // comparison has been made, so later cases meet the list in its normal state.
             List()->ToggleCheckMode();
             list->setFocus();
             return list;
         },
         [&] {
             const bool all = int(List()->ListCtrl()->CheckedRows().size()) == List()->Model()->rowCount();
             List()->ToggleCheckMode();
             return all;
         }},
        {"Ctrl+H",
         [&] {
             list->setFocus();
             return list;
         },
         [&] { return GetAppState()->m_bShowAllPasswords.load(); }},
        {"Ctrl+H", [&] { return list; }, [&] { return !GetAppState()->m_bShowAllPasswords.load(); }},
        {"F5",
         [&] {
             // The frame may have probed the connection before now; only calls after this point
             // count for F5.
             probes = 0;
             return list;
         },
         [&] { return probes > 0; }},
        // Print brings up the print preview of the record shown; the
        // preview is closed without printing.
        {"Ctrl+P",
         [&] {
             previews = 0;
             // The former runner is kept and put back in the check below. Rejecting the dialog
             // closes it at once, so no preview waits for a user.
             runnerBeforePrint = vk::SetModalRunner([&](QDialog& dialog) {
                 if (qobject_cast<QPrintPreviewDialog*>(&dialog))
                     ++previews;
                 dialog.reject();
                 return dialog.result();
             });
             list->setFocus();
             return list;
         },
         [&] {
             vk::SetModalRunner(runnerBeforePrint);
             return previews == 1;
         }},
        // F6 and Shift+F6 walk the panes: navigation, list, details.
        {"F6",
         [&] {
             // The walk starts here. Three presses of F6 go to the list, the form and round to
             // navigation again; Shift+F6 then steps back from navigation to the form and the
             // list.
             navigation->setFocus();
             return navigation;
         },
         [&] { return focusIn(List()); }},
        {"F6", [&] { return QApplication::focusWidget(); }, [&] { return focusIn(form); }},
        {"F6", [&] { return QApplication::focusWidget(); }, [&] { return navigation->hasFocus(); }},
        {"Shift+F6", [&] { return navigation; }, [&] { return focusIn(form); }},
        {"Shift+F6", [&] { return QApplication::focusWidget(); }, [&] { return focusIn(List()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        QWidget* target = c.before();
        ASSERT_TRUE(target);
        QApplication::processEvents();
        // The key goes to the widget that really has the focus, as a real key press would. The
        // widget returned by the case is used only when nothing has it.
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : target,
                           QKeySequence(QString::fromLatin1(c.keys)));
        QApplication::processEvents();
        EXPECT_TRUE(c.after());
    }
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
}
