// The record form's text control: links, growth, edit mode, keys, wheel.
#include "support/QtTestApp.h"

#include "controls/LinkPolicy.h"
#include "controls/VellEditCtrl.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <functional>

namespace {

// A shown control with a given text, wide enough for one line of it.
struct Field {
    // The control starts 4 pixels high and is left to grow to its text, so a test that measures
    // heights sees the control's own sizing. The wait for exposure comes last, because the click
    // positions below are taken from the laid-out, visible control.
    explicit Field(const QString& text, int width = 320)
    {
        ctrl.EnableLinkEvents();
        ctrl.resize(width, 4); // grows to its text
        ctrl.SetText(text);
        ctrl.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
    }
    // Centre of the character at `pos` in viewport coordinates.
    QPoint PointAt(int pos)
    {
        // A cursor of its own on the document, so asking for a point never moves the control's
        // caret.
        QTextCursor c(ctrl.document());
        c.setPosition(pos);
        // The caret rectangle stands at the left edge of the character, so its centre lies on the
        // border with the one before. Three pixels to the right puts the point inside the
        // character at `pos`.
        return ctrl.cursorRect(c).center() + QPoint(3, 0);
    }
    CVellEditCtrl ctrl;
};

TEST(LinkPolicy, OnlyWebAndMailLinksOpen)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/a", "http://example.com/a"},
        {"https://example.com", "https://example.com"},
        {"HTTPS://Example.com", "https://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"WWW.example.com/x", "http://www.example.com/x"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.com", nullptr},
        {"news:comp.lang", nullptr},
        {"telnet://host", nullptr},
        {"javascript:alert(1)", nullptr},
        {"http://", nullptr},
        {"mailto:", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        const auto url = vk::SafeLinkUrl(QString::fromLatin1(text));
        if (expected) {
            // Stops the test here, since the next line reads through the optional.
            ASSERT_TRUE(url.has_value()) << text;
            EXPECT_EQ(url->toString(), QString::fromLatin1(expected)) << text;
        } else {
            EXPECT_FALSE(url.has_value()) << text;
        }
    }
}

TEST(VellEditCtrl, ClickOnAnAllowedLinkOpensItAndDoesNotEnterEditMode)
{
    Field f(QStringLiteral("see www.example.com/page today"));
    QSignalSpy open(&f.ctrl, &CVellEditCtrl::openLink);
    QSignalSpy clicked(&f.ctrl, &CVellEditCtrl::fieldClicked);
    // The link covers positions 4 to 23 of the text; 8 is the "e" of "example".
    QTest::mouseClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(8));
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0][0].toUrl(), QUrl(QStringLiteral("http://www.example.com/page")));
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_FALSE(g_bRecordEditMode);
}

TEST(VellEditCtrl, ClickOnAnyOtherLinkOpensNothing)
{
    Field f(QStringLiteral("file:///etc/passwd and more"));
    QSignalSpy open(&f.ctrl, &CVellEditCtrl::openLink);
    QSignalSpy clicked(&f.ctrl, &CVellEditCtrl::fieldClicked);
    // Shows that the text at this point is recognised as a link. Without it, the zero counts below
    // could just mean that the click missed.
    ASSERT_TRUE(f.ctrl.LinkAt(f.PointAt(4)).has_value());
    QTest::mouseClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(4));
    EXPECT_EQ(open.size(), 0);
    // The refused link still swallows the click: it does not fall through to asking the form for
    // edit mode.
    EXPECT_EQ(clicked.size(), 0);
}

TEST(VellEditCtrl, RecordTextIsShownAsPlainText)
{
    Field f(QStringLiteral("<b>bold</b> <a href='http://x'>x</a>"));
    EXPECT_EQ(f.ctrl.GetText(), QStringLiteral("<b>bold</b> <a href='http://x'>x</a>"));
    EXPECT_FALSE(f.ctrl.document()->begin().charFormat().font().bold());
}

// Every record shown sets each control's text again, the text it has or
// another: whatever was done to the control since, it ends as a fresh set
// leaves it.
TEST(VellEditCtrl, SettingItsTextAgainLeavesItAsAFreshSetDoes)
{
    // Goes through a copy of the control's cursor, so the text enters the document with an undo
    // step, as typing would, without setting the control's caret.
    const auto type = [](CVellEditCtrl& c, const QString& text) {
        QTextCursor at = c.textCursor();
        at.movePosition(QTextCursor::End);
        at.insertText(text);
    };
    // Each action leaves a different trace. "Typed into and back" ends with the same text but with
    // undo steps, and "undone" ends with the same text but a redo step, so comparing texts alone
    // would not show that anything has to be reset.
    const std::pair<const char*, std::function<void(CVellEditCtrl&)>> cases[] = {
        {"left alone", [](CVellEditCtrl&) {}},
        {"typed into", [&](CVellEditCtrl& c) { type(c, QStringLiteral("x")); }},
        {"typed into and back",
         [](CVellEditCtrl& c) {
             QTextCursor at = c.textCursor();
             at.movePosition(QTextCursor::End);
             at.insertText(QStringLiteral("x"));
             at.deletePreviousChar();
         }},
        {"typed into and undone",
         [&](CVellEditCtrl& c) {
             type(c, QStringLiteral("x"));
             c.document()->undo();
         }},
        {"caret moved",
         [](CVellEditCtrl& c) {
             QTextCursor at = c.textCursor();
             at.setPosition(3);
             c.setTextCursor(at);
         }},
        {"all selected", [](CVellEditCtrl& c) { c.selectAll(); }},
        {"marked modified", [](CVellEditCtrl& c) { c.document()->setModified(true); }},
    };
    const QString value = QStringLiteral("a value\nof two lines");
    for (const auto& [what, act] : cases) {
        // The same text comes first, then texts that differ. A leading empty line puts the caret
        // in a block without characters, where the colour for typing cannot be taken from a
        // neighbouring character; the empty text has no characters at all.
        for (const QString& next :
             {value, QStringLiteral("another value"), QStringLiteral("\nafter an empty line"), QString()}) {
            SCOPED_TRACE(std::string(what) + " then \"" + next.toStdString() + "\"");
            Field f{QString()};
            f.ctrl.setTextColor(QColor(50, 50, 50));
            f.ctrl.SetText(value);
            act(f.ctrl);
            f.ctrl.SetText(next);
            EXPECT_EQ(f.ctrl.GetText(), next);
            const QTextCursor caret = f.ctrl.textCursor();
            EXPECT_EQ(caret.position(), 0);
            EXPECT_FALSE(caret.hasSelection());
            EXPECT_EQ(caret.charFormat().foreground().color(), QColor(50, 50, 50)) << "what is typed";
            EXPECT_FALSE(f.ctrl.document()->isUndoAvailable()) << "a refill is never undone";
            EXPECT_FALSE(f.ctrl.document()->isRedoAvailable());
            EXPECT_FALSE(f.ctrl.document()->isModified());
            QTextCursor last(f.ctrl.document());
            last.movePosition(QTextCursor::End);
            // At the end of the document the cursor reports the format of the character before it,
            // and an empty text has none.
            if (!next.isEmpty()) {
                EXPECT_EQ(last.charFormat().foreground().color(), QColor(50, 50, 50)) << "what is shown";
            }
        }
    }
}

TEST(VellEditCtrl, ClickInViewModeAsksTheFormWhichMayAcceptOrRefuse)
{
    for (bool accept : {true, false}) {
        Field f(QStringLiteral("plain value"));
        // Plays the form's part. The slot runs inside the mouse click, so the answer it leaves in
        // g_bRecordEditMode has already decided focus, frame and editability when the checks
        // follow.
        QObject::connect(&f.ctrl, &CVellEditCtrl::fieldClicked, [&](CVellEditCtrl* c) {
            EXPECT_EQ(c, &f.ctrl);
            EXPECT_TRUE(g_bRecordEditMode); // set before the form is asked
            g_bRecordEditMode = accept;
        });
        QTest::mouseClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(2));
        EXPECT_EQ(f.ctrl.IsFocusedFrame(), accept);
        EXPECT_EQ(f.ctrl.FrameColor(), accept ? QColor(0, 127, 255) : QColor(255, 255, 255));
        EXPECT_EQ(bool(f.ctrl.textInteractionFlags() & Qt::TextEditable), accept);
        // The flag is global and outlives the field; left on, it would start the next round or
        // test in edit mode.
        g_bRecordEditMode = false;
    }
}

TEST(VellEditCtrl, ReadOnlyControlIgnoresClicksAndFocusAndKeepsAPaleFrame)
{
    Field f(QStringLiteral("label"));
    f.ctrl.SetReadOnlyFlag(true);
    QSignalSpy clicked(&f.ctrl, &CVellEditCtrl::fieldClicked);
    // Edit mode is on, so only the read-only flag can be what keeps the control from reacting.
    g_bRecordEditMode = true;
    QTest::mouseClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(1));
    QTest::mouseDClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(1));
    f.ctrl.setFocus();
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_FALSE(f.ctrl.IsFocusedFrame());
    EXPECT_EQ(f.ctrl.FrameColor(), QColor(255, 255, 255));
    f.ctrl.SetHighlight(true);
    EXPECT_EQ(f.ctrl.FrameColor(), QColor(200, 200, 200));
    g_bRecordEditMode = false;
}

TEST(VellEditCtrl, GrowsWithItsTextAndNeverShrinks)
{
    Field f(QStringLiteral("one line"), 200);
    // Made after the field has grown to its first line, so it records only later growth.
    QSignalSpy resized(&f.ctrl, &CVellEditCtrl::fieldResized);
    f.ctrl.SetId(1053);
    const int oneLine = f.ctrl.height();
    f.ctrl.SetText(QStringLiteral("one line\ntwo lines"));
    const int twoLines = f.ctrl.height();
    const int lineHeight = f.ctrl.fontMetrics().lineSpacing();
    // One more line of text adds one line spacing; the two pixels allow for rounding in the
    // layout.
    EXPECT_NEAR(twoLines - oneLine, lineHeight, 2);
    ASSERT_GE(resized.size(), 1);
    EXPECT_EQ(resized.last()[0].toInt(), 1053);
    f.ctrl.SetText(QStringLiteral("x"));
    EXPECT_EQ(f.ctrl.height(), twoLines);
}

TEST(VellEditCtrl, DeleteRemovesTheNextCharacterOrTheSelection)
{
    Field f(QStringLiteral("abcdef"));
    g_bRecordEditMode = true;
    QTest::mouseClick(f.ctrl.viewport(), Qt::LeftButton, {}, f.PointAt(0));
    QTextCursor c = f.ctrl.textCursor();
    c.setPosition(2);
    // textCursor() hands out a copy, so a moved cursor has no effect on the control until it is
    // set back.
    f.ctrl.setTextCursor(c);
    QTest::keyClick(&f.ctrl, Qt::Key_Delete);
    EXPECT_EQ(f.ctrl.GetText(), QStringLiteral("abdef"));
    c.setPosition(1);
    // Anchor at 1 and position at 4 select "bde" of "abdef", which leaves "af".
    c.setPosition(4, QTextCursor::KeepAnchor);
    f.ctrl.setTextCursor(c);
    QTest::keyClick(&f.ctrl, Qt::Key_Delete);
    EXPECT_EQ(f.ctrl.GetText(), QStringLiteral("af"));
    g_bRecordEditMode = false;
}

TEST(VellEditCtrl, WheelIsReportedAndDoesNotScroll)
{
    Field f(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    QSignalSpy wheel(&f.ctrl, &CVellEditCtrl::fieldWheel);
    const int before = f.ctrl.verticalScrollBar()->value();
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent e(QPointF(5, 5), f.ctrl.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, where a scroll area receives its wheel events, and handled before the
    // call returns.
    QApplication::sendEvent(f.ctrl.viewport(), &e);
    ASSERT_EQ(wheel.size(), 1);
    EXPECT_EQ(wheel[0][0].value<SFieldWheel>().delta, -120);
    EXPECT_EQ(f.ctrl.verticalScrollBar()->value(), before);
}

} // namespace
