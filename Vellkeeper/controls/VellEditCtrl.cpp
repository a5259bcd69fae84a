#include "controls/VellEditCtrl.h"

#include "controls/SecretClipboard.h"

#include "controls/LinkPolicy.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include <cmath>

bool g_bRecordEditMode = false;

namespace {

// What a rich text control of the platform would take for a link.
const QRegularExpression& LinkPattern()
{
    static const QRegularExpression re(
        QStringLiteral(
            "(?:\\b(?:https?|ftp|file|news|telnet|gopher|nntp)://|\\bmailto:|\\bwww\\.)[^\\s<>\"]+"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

// Shows detected links underlined in the accent colour; the text itself
// stays plain (no markup from record data is ever interpreted).
class CLinkHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        QTextCharFormat link;
        link.setForeground(QColor(0, 102, 204));
        link.setFontUnderline(true);
        auto it = LinkPattern().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), link);
        }
    }
};

CVellEditCtrl::CVellEditCtrl(QWidget* parent) : QTextEdit(parent)
{
    g_bRecordEditMode = false;
    setAcceptRichText(false);
    setFrameStyle(QFrame::NoFrame);
    // The text keeps a little room from the frame at its sides.
    setViewportMargins(4, 1, 4, 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::StrongFocus);
    document()->setDocumentMargin(2);
    SetEditable(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { GrowToContents(); });
    // Any change to the document but SetText's own (typing, undo, a paste, a
    // text set by other means) means it may no longer hold the text set.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_bSettingText)
            m_bHoldsSetText = false;
    });
}

void CVellEditCtrl::EnableLinkEvents()
{
    if (m_bLinks)
        return;
    m_bLinks = true;
    m_highlighter = new CLinkHighlighter(document());
    viewport()->setMouseTracking(true);
}

void CVellEditCtrl::SetText(const QString& text)
{
    // The form is refilled at every record shown, and most of a refill is
    // making and laying out each control's document anew: a control that
    // already holds this very text, untouched since it was set, with the
    // caret at its start and nothing selected, is left as setPlainText would
    // leave it. Its undo history is empty then (nothing changed since the
    // last set, which clears it), so no refill can be undone.
    const QTextCursor caret = textCursor();
    if (m_bHoldsSetText && text == m_setText && caret.position() == 0 && !caret.hasSelection() &&
        !document()->isModified() && verticalScrollBar()->value() == 0)
        return;
    m_bSettingText = true;
    if (!text.isEmpty() && !document()->isEmpty() && m_replacedUnits < kReplacedUnitsKept)
        ReplaceText(text);
    else {
        setPlainText(text);
        m_replacedUnits = 0;
    }
    m_bSettingText = false;
    m_setText = text;
    m_bHoldsSetText = true;
}

void CVellEditCtrl::ForgetEarlierTexts()
{
    QTextDocument* doc = document();
    if (m_replacedUnits == 0 && !doc->isUndoAvailable() && !doc->isRedoAvailable())
        return;
    const QTextCursor caret = textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    const bool modified = doc->isModified();
    const bool holds = m_bHoldsSetText;
    const int scrolled = verticalScrollBar()->value();
    m_bSettingText = true;
    setPlainText(toPlainText());
    m_bSettingText = false;
    m_replacedUnits = 0;
    m_bHoldsSetText = holds;
    doc->setModified(modified);
    if (anchor != 0 || position != 0) {
        QTextCursor kept(doc);
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(kept);
    }
    verticalScrollBar()->setValue(scrolled);
}

void CVellEditCtrl::ReplaceText(const QString& text)
{
    // One edit over the whole document instead of setPlainText's new
    // document, which is laid out once more while empty: the same text,
    // colour and caret, and nothing to undo. The document's store keeps what
    // it replaced, unreachable, until it is compacted; so after a thousand
    // units replaced, or for an empty text, setPlainText gives the store back
    // instead.
    QTextDocument* doc = document();
    m_replacedUnits += doc->characterCount();
    const QTextCursor caret = textCursor();
    const QTextCharFormat format = caret.charFormat();
    // The new text goes in after the old, which then goes: a caret at the
    // start of an edit not scrolled stays where setPlainText leaves it, and
    // is not set again, which would also bring it into view and repaint it.
    const bool caretStays = caret.position() == 0 && !caret.hasSelection() &&
                            verticalScrollBar()->value() == 0 && horizontalScrollBar()->value() == 0;
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false); // clears what there was to undo or redo
    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (caretStays) {
        edit.movePosition(QTextCursor::End);
        const int old = edit.position();
        edit.insertText(text, format);
        edit.setPosition(0);
        edit.setPosition(old, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    } else {
        edit.select(QTextCursor::Document);
        edit.insertText(text, format);
    }
    edit.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    // What is typed next takes the format of the text set.
    if (caretStays && textCursor().position() == 0 && textCursor().charFormat() == format)
        return;
    QTextCursor start(doc);
    start.setCharFormat(format);
    setTextCursor(start);
}

QString CVellEditCtrl::GetText() const
{
    return toPlainText();
}

void CVellEditCtrl::SetReadOnlyFlag(bool readOnly)
{
    m_bReadOnly = readOnly;
    setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    if (readOnly) {
        m_bFocused = false;
        SetEditable(false);
    }
    update();
}

void CVellEditCtrl::SetHighlight(bool highlight)
{
    // Every record shown sets it: a frame that stays is not painted again.
    if (highlight == m_bHighlight)
        return;
    m_bHighlight = highlight;
    update();
}

QColor CVellEditCtrl::FrameColor() const
{
    if (m_bFocused)
        return QColor(0, 127, 255);
    if (m_bHighlight)
        return QColor(200, 200, 200);
    return QColor(255, 255, 255);
}

void CVellEditCtrl::SetEditable(bool editable)
{
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
}

std::optional<QString> CVellEditCtrl::LinkAt(const QPoint& viewportPos) const
{
    if (!m_bLinks)
        return std::nullopt;
    const QPointF docPos(viewportPos.x() + horizontalScrollBar()->value(),
                         viewportPos.y() + verticalScrollBar()->value());
    const int pos = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
    if (pos < 0)
        return std::nullopt;
    const QTextBlock block = document()->findBlock(pos);
    const int inBlock = pos - block.position();
    auto it = LinkPattern().globalMatch(block.text());
    while (it.hasNext()) {
        const auto m = it.next();
        if (inBlock >= m.capturedStart() && inBlock < m.capturedEnd())
            return m.captured();
    }
    return std::nullopt;
}

bool CVellEditCtrl::event(QEvent* e)
{
    const bool handled = QTextEdit::event(e);
    if (e->type() == QEvent::Paint) {
        // The one-pixel frame around the viewport.
        QPainter p(this);
        p.setPen(FrameColor());
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    return handled;
}

void CVellEditCtrl::mousePressEvent(QMouseEvent* e)
{
    if (m_bReadOnly) {
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        // A click on a link opens it and never enters edit mode.
        if (auto link = LinkAt(e->position().toPoint())) {
            if (auto url = vk::SafeLinkUrl(*link))
                emit openLink(*url);
            e->accept();
            return;
        }
        g_bRecordEditMode = true;
        emit fieldClicked(this);
        if (!m_bReadOnly && g_bRecordEditMode) {
            m_bFocused = true;
            SetEditable(true);
            setFocus(Qt::MouseFocusReason);
            update();
            QTextEdit::mousePressEvent(e);
        } else {
            e->accept();
        }
        return;
    }
    QTextEdit::mousePressEvent(e);
}

void CVellEditCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (m_bReadOnly) {
        e->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(e);
}

void CVellEditCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bLinks)
        viewport()->setCursor(LinkAt(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(e);
}

void CVellEditCtrl::keyPressEvent(QKeyEvent* e)
{
    // Delete acts when the key comes up (the main window may take the key
    // press itself as its delete command).
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void CVellEditCtrl::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier && !e->isAutoRepeat()) {
        if (textInteractionFlags() & Qt::TextEditable) {
            QTextCursor c = textCursor();
            if (!c.hasSelection())
                c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            setTextCursor(c);
        }
        e->accept();
        return;
    }
    QTextEdit::keyReleaseEvent(e);
}

void CVellEditCtrl::focusInEvent(QFocusEvent* e)
{
    if (!m_bReadOnly && g_bRecordEditMode) {
        m_bFocused = true;
        SetEditable(true);
        update();
        QTextEdit::focusInEvent(e);
    }
    // Otherwise the control keeps no caret: view mode shows text only.
}

void CVellEditCtrl::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    emit fieldKillFocus();
    m_bFocused = false;
    // A context menu of the form still edits this control.
    if (e->reason() != Qt::PopupFocusReason)
        SetEditable(false);
    update();
}

void CVellEditCtrl::wheelEvent(QWheelEvent* e)
{
    SFieldWheel w;
    w.keyState = static_cast<quint32>(e->buttons()) | (static_cast<quint32>(e->modifiers()) >> 16);
    w.delta = static_cast<qint16>(e->angleDelta().y());
    w.x = static_cast<qint32>(e->globalPosition().x());
    w.y = static_cast<qint32>(e->globalPosition().y());
    emit fieldWheel(w);
    e->accept(); // the control itself never scrolls
}

void CVellEditCtrl::resizeEvent(QResizeEvent* e)
{
    QTextEdit::resizeEvent(e);
    GrowToContents();
}

void CVellEditCtrl::GrowToContents()
{
    const int needed = static_cast<int>(std::ceil(document()->size().height())) + 2;
    if (needed > height()) {
        resize(width(), needed);
        emit fieldResized(m_nId);
    }
}

QMimeData* CVellEditCtrl::createMimeDataFromSelection() const
{
    return vk::SecretMimeData(textCursor().selection().toPlainText());
}
