// A keystroke into the record search shows its record in the form, and
// counts the filters, once the typing pauses, not at every key; anything
// that may act on the record the form shows (a click, a shortcut, a key
// outside the box's editing keys, a focus change, a drag, a context menu, a
// window shown) shows it first, before it is handled.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "controls/IconListCtrl.h"
#include "controls/VellComboBox.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordListPane.h"
#include "views/SearchEdit.h"
#include "views/TypingPause.h"

namespace {

class TypingPauseTest : public vktest::RecordViewsTest
{
protected:
    void SetUp() override
    {
        RecordViewsTest::SetUp();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        pane = new CRecordListPane(host, wallet);
        other = new QLineEdit;
        button = new QPushButton(QStringLiteral("Other"));
        column->addWidget(pane);
        column->addWidget(other);
        column->addWidget(button);
        pane->InitList();
        window->resize(320, 560);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Box()->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        RecordViewsTest::TearDown();
    }

    CSearchEdit* Box() { return pane->SearchBox(); }
    // Keys typed quickly into the empty box: the form still shows what it
    // showed before them.
    void TypeQuickly(const QString& text)
    {
        Box()->clear();
        pane->ShowPendingRecord();
        host.shown.clear();
        QTest::keyClicks(Box(), text);
    }

    std::unique_ptr<QWidget> window;
    CRecordListPane* pane = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* button = nullptr;
};

TEST_F(TypingPauseTest, TheFormAndTheCountsFollowOncePerPause)
{
    const QString countsBefore = pane->CategoryCombo()->itemText(0);
    TypeQuickly(QStringLiteral("ferry"));
    EXPECT_TRUE(host.shown.empty()) << "no key of the word showed a record";
    EXPECT_EQ(pane->CategoryCombo()->itemText(0), countsBefore) << "nor counted the filters";
    ASSERT_TRUE(pane->IsRecordPending());
    const CUID current = pane->GetCurrentRecord();
    ASSERT_FALSE(current.IsNull());
    EXPECT_EQ(Find(current)->GetValueText(0), QStringLiteral("Ferry Pass"));

    // Editing keys in the box keep it waiting, each starting the pause again.
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Backspace}) {
        QTest::qWait(CTypingPause::kPauseMs / 2);
        QTest::keyClick(Box(), key);
        EXPECT_TRUE(pane->IsRecordPending());
    }
    EXPECT_TRUE(host.shown.empty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pane->IsRecordPending(); }, 2000));
    EXPECT_EQ(host.shown, std::vector<CUID>{pane->GetCurrentRecord()}) << "shown once, after the pause";
    EXPECT_EQ(pane->CategoryCombo()->itemText(0), QStringLiteral("All Categories (2)")) << "\"ferr\": two records";
    EXPECT_EQ(QApplication::focusWidget(), Box()) << "the pause leaves the focus in the box";

    // Cleared by typing: the full list's record and counts follow alike.
    TypeQuickly(QStringLiteral("f"));
    QTest::keyClick(Box(), Qt::Key_Backspace);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !pane->IsRecordPending(); }, 2000));
    EXPECT_EQ(host.LastShown(), pane->GetCurrentRecord());
    EXPECT_EQ(pane->CategoryCombo()->itemText(0), countsBefore);
}

TEST_F(TypingPauseTest, WhatMayActOnTheShownRecordShowsTheListsRecordFirst)
{
    struct Trigger
    {
        const char* name;
        std::function<void()> fire;
    };
    const Trigger triggers[] = {
        {"a click anywhere", [this] { QTest::mousePress(button, Qt::LeftButton); }},
        {"a key in another control", [this] { QTest::keyClick(other, Qt::Key_A); }},
        {"a shortcut typed in the box",
         [this] { QTest::keyClick(Box(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"a function key in the box", [this] { QTest::keyClick(Box(), Qt::Key_F5); }},
        {"Return in the box", [this] { QTest::keyClick(Box(), Qt::Key_Return); }},
        {"Down in the box", [this] { QTest::keyClick(Box(), Qt::Key_Down); }},
        {"Tab out of the box", [this] { QTest::keyClick(Box(), Qt::Key_Tab); }},
        {"the focus given to another control", [this] { other->setFocus(); }},
        {"a drag entering a control",
         [this] {
             QMimeData data;
             data.setText(QStringLiteral("dragged"));
             QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(other, &enter);
         }},
        {"a context menu asked for",
         [this] {
             QWidget* viewport = pane->ListCtrl()->viewport();
             QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 2), viewport->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(viewport, &menu);
         }},
        {"a question shown", [] {
             QDialog question;
             question.show();
         }},
    };
    for (const Trigger& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        if (pane->IsCheckMode())
            pane->ToggleCheckMode();
        TypeQuickly(QStringLiteral("pass"));
        ASSERT_TRUE(pane->IsRecordPending());
        ASSERT_TRUE(host.shown.empty());
        const CUID listed = pane->GetCurrentRecord();
        ASSERT_EQ(Find(listed)->GetValueText(0), QStringLiteral("Ferry Pass"));
        trigger.fire();
        // Shown at once, before anything the event led to.
        ASSERT_FALSE(host.shown.empty());
        EXPECT_EQ(host.shown.front(), listed);
        EXPECT_FALSE(pane->IsRecordPending());
        Box()->setFocus();
        QApplication::processEvents();
    }
}

} // namespace
