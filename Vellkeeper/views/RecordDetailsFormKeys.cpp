// Keyboard order, the wheel and the edit menu of the record details form:
// Tab and Shift+Tab walk the form's own tab list in edit mode, a wheel over
// a combo scrolls the form, and a right click on the focused edit control
// offers Cut, Copy and Paste.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "views/AttachmentFieldWnd.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordViewHost.h"

void CRecordDetailsForm::RebuildTabList()
{
    m_tabList.clear();
    m_tabDownIn = nullptr;
    if (m_iconButton->isHidden())
        return;
    m_tabList.push_back(m_iconButton);
    if (!m_description->isHidden())
        m_tabList.push_back(m_description->ValueEdit());
    for (CFieldWnd* f : m_fields)
        if (!f->isHidden())
            m_tabList.push_back(f->ValueEdit());
    // The attachment row shows a link or its Attach File button, never its
    // value edit: it joins only if that edit is ever shown.
    if (!m_attachment->isHidden() && !m_attachment->ValueEdit()->isHidden())
        m_tabList.push_back(m_attachment->ValueEdit());
    if (!m_notes->isHidden())
        m_tabList.push_back(m_notes->ValueEdit());
}

QWidget* CRecordDetailsForm::FocusedWindow() const
{
    // The window's own focus child when the application has no active window
    // (it keeps its focus for when it is activated).
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        focused = focusWidget();
    return focused && (focused == this || isAncestorOf(focused)) ? focused : nullptr;
}

void CRecordDetailsForm::MoveFocus(bool previous)
{
    if (m_tabList.empty())
        return;
    const auto count = static_cast<std::ptrdiff_t>(m_tabList.size());
    const auto found = std::find(m_tabList.begin(), m_tabList.end(), FocusedWindow());
    // A focused window outside the list (a combo, a label) counts as just
    // before the first entry.
    const std::ptrdiff_t at = found == m_tabList.end() ? -1 : found - m_tabList.begin();
    const std::ptrdiff_t next = previous ? (at <= 0 ? count - 1 : at - 1) : (at + 1) % count;
    QWidget* target = m_tabList[static_cast<std::size_t>(next)];
    target->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<CVellEditCtrl*>(target)) {
        QTextCursor caret = edit->textCursor();
        caret.movePosition(QTextCursor::End);
        edit->setTextCursor(caret);
    }
    m_scroll->ensureWidgetVisible(target);
}

bool CRecordDetailsForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A key, a click or the focus reaching the form acts on the record the
    // list made current: a show of it the list put off happens first.
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::FocusIn) {
        m_host.ShowPendingRecord();
        // The show put off may have hidden the box or button the key or
        // press went to (the list now shows nothing): it does nothing.
        auto* window = qobject_cast<QWidget*>(watched);
        if (type != QEvent::FocusIn && window && window != this && window->isHidden())
            return true;
    }
    // A box getting the focus by the user (Tab, a click, a shortcut) starts
    // the edit before any pick, so that the pick is the edit's first change.
    if (type == QEvent::FocusIn && !m_bEditMode && (watched == m_categoryCombo || watched == m_typeCombo)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
            reason == Qt::ShortcutFocusReason) {
            if (!static_cast<QWidget*>(watched)->isHidden()) {
                EnterEditMode(nullptr);
                if (m_bEditMode)
                    g_bRecordEditMode = true;
            }
        }
    }
    // A wheel over a combo scrolls the form: it never picks another entry
    // behind the user's back.
    if (type == QEvent::Wheel && (watched == m_categoryCombo || watched == m_typeCombo)) {
        ScrollByWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    // Ctrl+S and Esc on a box or the icon button are the form's, as on its
    // edits: a box would take them for a search of its entries.
    if (type == QEvent::KeyPress && watched != this &&
        (watched == m_categoryCombo || watched == m_typeCombo || watched == m_iconButton)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool save = key->key() == Qt::Key_S && key->modifiers() == Qt::ControlModifier;
        const bool cancel = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
                            !static_cast<QComboBox*>(m_categoryCombo)->view()->isVisible() &&
                            !m_typeCombo->view()->isVisible();
        if (save || cancel) {
            keyPressEvent(key);
            return true;
        }
    }
    if (m_bEditMode && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // The key-down is taken so that no edit types a tab character and
            // Qt's own focus chain stays out; the focus moves on key-up.
            auto* window = qobject_cast<QWidget*>(watched);
            if (type == QEvent::KeyPress) {
                m_tabDownIn = window;
            } else if (m_tabDownIn == window) {
                m_tabDownIn = nullptr;
                MoveFocus(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::unique_ptr<QMenu> CRecordDetailsForm::MakeEditMenu(const QPoint& globalPos)
{
    if (!m_bEditMode)
        return nullptr;
    auto* edit = qobject_cast<CVellEditCtrl*>(FocusedWindow());
    if (!edit || !edit->rect().contains(edit->mapFromGlobal(globalPos)))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const QPointer<CVellEditCtrl> target(edit);
    menu->addAction(tr("Cu&t\tCtrl+X"), this, [target] {
        if (target)
            target->cut();
    });
    menu->addAction(tr("&Copy\tCtrl+C"), this, [target] {
        if (target)
            target->copy();
    });
    // The edits take plain text only, so a paste never brings formatting.
    menu->addAction(tr("&Paste\tCtrl+V"), this, [target] {
        if (target)
            target->paste();
    });
    return menu;
}

void CRecordDetailsForm::contextMenuEvent(QContextMenuEvent* event)
{
    if (auto menu = MakeEditMenu(event->globalPos())) {
        menu->exec(event->globalPos());
        event->accept();
        return;
    }
    event->ignore();
}
