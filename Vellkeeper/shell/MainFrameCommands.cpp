// The frame's commands: the application menu, the accelerators and the
// caption-bar button.
#include "shell/MainFrame.h"

#include "controls/DirectKey.h"
#include "core/AppState.h"
#include "res/Prompts.h"
#include "shell/AboutDlg.h"
#include "shell/AnchorPane.h"
#include "shell/VellSplitterWnd.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>

namespace {

// Text fields keep Delete and Ctrl+A for themselves.
bool FocusIsInTextField()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // A read-only line counts only while it has selected text; without a selection Delete and
    // Ctrl+A go on to the records, as they do from a read-only text box.
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly() || line->hasSelectedText();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    // A spin box holds the focus itself, on behalf of its inner line edit, so the casts above miss
    // it.
    return qobject_cast<QAbstractSpinBox*>(focus) != nullptr;
}

// The first control of the pane that takes the focus with Tab, else null.
QWidget* FirstFocusable(QWidget* pane)
{
    auto takes = [](QWidget* w) {
        // The mask is compared with TabFocus, so StrongFocus, which includes that bit, passes and
        // ClickFocus does not.
        return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    };
    if (takes(pane))
        return pane;
    // The focus chain runs through the whole window; walk it once.
    QWidget* w = pane->nextInFocusChain();
    // The chain is a ring, so coming back to the pane ends the walk; the step limit is a second
    // stop. Controls of other panes are met on the way and skipped.
    for (int steps = 0; w && w != pane && steps < 10000; ++steps, w = w->nextInFocusChain())
        if (pane->isAncestorOf(w) && takes(w))
            return w;
    return nullptr;
}

} // namespace

// Moves the focus to the next or previous pane, wrapping at the ends. The pane being left has its
// focused control noted in m_paneFocus, so that coming back lands on the same control.
void CMainFrame::CyclePane(bool forward)
{
    // The navigation pane goes in without a visibility test; when hidden it offers no visible
    // control and is passed over below.
    std::vector<QWidget*> panes{m_pNavigationPane};
    for (int i = 0; i < m_wndInnerSplitter->count(); ++i)
        if (QWidget* column = m_wndInnerSplitter->widget(i); column && column->isVisible())
            panes.push_back(column);
    const int count = static_cast<int>(panes.size());
    QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (focus && (panes[i] == focus || panes[i]->isAncestorOf(focus)))
            at = i;
    if (at >= 0) {
        // The pane's old entry goes before the new one is added, so a pane has at most one;
        // entries with a null pane are cleared out too.
        std::erase_if(m_paneFocus,
                      [&](const auto& entry) { return !entry.first || entry.first == panes[at]; });
        m_paneFocus.emplace_back(panes[at], focus);
    }
    // Going back adds count - 1 rather than subtracting 1, which keeps the remainder from turning
    // negative: with three panes, back from 0 is (0 + 2) % 3 = 2.
    const int step = forward ? 1 : count - 1;
    // With the focus outside the panes, forward starts at the first and backward at the last.
    int next = at < 0 ? (forward ? 0 : count - 1) : (at + step) % count;
    // A pane without a control to focus is passed over.
    for (int tries = 0; tries < count; ++tries, next = (next + step) % count) {
        // The pane left is tried last: from 0 of three, forward tries 1, 2, then 0.
        QWidget* pane = panes[next];
        QWidget* target = nullptr;
        // A remembered control counts only while it is still inside this pane, visible and
        // enabled; otherwise the pane's first focusable control is taken.
        for (const auto& [remembered, control] : m_paneFocus)
            if (remembered == pane && control && pane->isAncestorOf(control) && control->isVisible() &&
                control->isEnabled())
                target = control;
        if (!target)
            target = FirstFocusable(pane);
        if (target) {
            target->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void CMainFrame::OnUndo()
{
    // Without a focused widget each cast gives null, and nothing is undone.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus); line && !line->isReadOnly())
        line->undo();
    else if (auto* text = qobject_cast<QTextEdit*>(focus); text && !text->isReadOnly())
        text->undo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus); plain && !plain->isReadOnly())
        plain->undo();
}

void CMainFrame::OnCommand(int id)
{
    using namespace vk::cmd;
    // While locked, every command arriving here is dropped, exit included.
    if (m_bLocked)
        return;
    switch (id) {
    case ID_NEW_RECORD:
        OnNewRecord();
        break;
    case ID_CAPTION_BUTTON:
        OnCaptionBarButton();
        break;
    case ID_DELETE:
        OnDeleteCommand();
        break;
    case ID_FIND:
        OnFind();
        break;
    case ID_SELECT_ALL:
        OnSelectAll();
        break;
    case ID_SYNC_NOW:
        SyncNow();
        break;
    case ID_SHOW_ALL_PASSWORDS:
        OnShowAllPasswords();
        break;
    case ID_APP_ABOUT:
        OnAppAbout();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_NEXT_PANE:
        CyclePane(true);
        break;
    case ID_PREV_PANE:
        CyclePane(false);
        break;
    case ID_EDIT_UNDO:
        OnUndo();
        break;
    default:
        // Other identifiers go to the file commands, which ignore those they do not know.
        OnFileCommand(id);
        break;
    }
}

void CMainFrame::OnNewRecord()
{
    if (IsRecordsReadOnly())
        return;
    // A new record needs the records view, so another view is left first; if the switch fails,
    // nothing is created.
    if (GetActiveView() != kViewRecords && !ShowRecordsView(0))
        return;
    if (m_view)
        m_view->HandleCommand(EFrameCommand::CaptionButton);
}

void CMainFrame::OnCaptionBarButton()
{
    if (IsRecordsReadOnly())
        return;
    // In the types view the button belongs to that view; from any other it makes a new record.
    if (GetActiveView() == kViewTypes) {
        if (m_view)
            m_view->HandleCommand(EFrameCommand::CaptionButton);
        return;
    }
    OnNewRecord();
}

void CMainFrame::OnDeleteCommand()
{
    // The key this command passes on reaches only the control it is given
    // to; should it come back to the window's shortcut all the same, it is
    // dropped, not run again.
    if (m_bPassingDeleteKey)
        return;
    m_bPassingDeleteKey = true;
    // The guard clears the flag on every return below; left set, it would block all later deletes.
    const auto passed = qScopeGuard([this] { m_bPassingDeleteKey = false; });
    // Delete in a text field deletes text, never a record.
    if (FocusIsInTextField()) {
        if (QWidget* focus = QApplication::focusWidget())
            vk::DeliverDeleteKey(focus);
        return;
    }
    // Tested after the text field case, so text can still be deleted while records are read-only.
    if (IsRecordsReadOnly())
        return;
    const int view = GetActiveView();
    // A true result means the delete has been dealt with, so the view is not asked as well.
    if (view == kViewRecords && RouteRecordDelete())
        return;
    if ((view == kViewRecords || view == kViewTypes) && m_view)
        m_view->HandleCommand(EFrameCommand::Delete);
}

void CMainFrame::OnFind()
{
    const int view = GetActiveView();
    if ((view == kViewRecords || view == kViewTypes) && m_view)
        m_view->HandleCommand(EFrameCommand::Find);
}

void CMainFrame::OnSelectAll()
{
    if (FocusIsInTextField()) {
        if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            line->selectAll();
        else if (auto* text = qobject_cast<QTextEdit*>(QApplication::focusWidget()))
            text->selectAll();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()))
            plain->selectAll();
        // Returns for a spin box too, so records are not selected while one has the focus.
        return;
    }
    if (GetActiveView() == kViewRecords && m_view)
        m_view->HandleCommand(EFrameCommand::SelectAll);
}

void CMainFrame::OnShowAllPasswords()
{
    CAppState* state = GetAppState();
    const bool show = !state->m_bShowAllPasswords.load();
    // Stored before the Redisplay command below, so the view redraws with the new setting.
    state->m_bShowAllPasswords = show;
    // The item names what the next click does: once passwords are shown it reads Hide.
    m_pShowAllItem->setText(
        MenuText(show ? QStringLiteral("Hide All Passwords") : QStringLiteral("Show All Passwords"),
                 QKeySequence(Qt::CTRL | Qt::Key_H)));
    if (GetActiveView() == kViewRecords && m_view)
        m_view->HandleCommand(EFrameCommand::Redisplay);
}

void CMainFrame::OnAppAbout()
{
    auto* about = new CAboutDlg(this);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}
