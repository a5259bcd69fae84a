// The frame's commands: the application menu, the accelerators and the
// caption-bar button.
#include "shell/MainFrame.h"

#include "core/AppState.h"
#include "res/Prompts.h"
#include "shell/AboutDlg.h"
#include "shell/AnchorPane.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Text fields keep Delete and Ctrl+A for themselves.
bool FocusIsInTextField()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly() || line->hasSelectedText();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(focus) != nullptr;
}

} // namespace

void CMainFrame::OnCommand(int id)
{
    using namespace vk::cmd;
    if (m_bLocked)
        return;
    switch (id) {
    case ID_NEW_RECORD: OnNewRecord(); break;
    case ID_CAPTION_BUTTON: OnCaptionBarButton(); break;
    case ID_DELETE: OnDeleteCommand(); break;
    case ID_FIND: OnFind(); break;
    case ID_SELECT_ALL: OnSelectAll(); break;
    case ID_SYNC_NOW: SyncNow(); break;
    case ID_SHOW_ALL_PASSWORDS: OnShowAllPasswords(); break;
    case ID_APP_ABOUT: OnAppAbout(); break;
    case ID_APP_EXIT: close(); break;
    default: OnFileCommand(id); break;
    }
}

void CMainFrame::OnNewRecord()
{
    if (GetActiveView() != kViewRecords && !ShowRecordsView(0))
        return;
    if (m_view)
        m_view->HandleCommand(EFrameCommand::CaptionButton);
}

void CMainFrame::OnCaptionBarButton()
{
    if (GetActiveView() == kViewTypes) {
        if (m_view)
            m_view->HandleCommand(EFrameCommand::CaptionButton);
        return;
    }
    OnNewRecord();
}

void CMainFrame::OnDeleteCommand()
{
    // Delete in a text field deletes text, never a record.
    if (FocusIsInTextField()) {
        if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
        }
        return;
    }
    const int view = GetActiveView();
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
        return;
    }
    if (GetActiveView() == kViewRecords && m_view)
        m_view->HandleCommand(EFrameCommand::SelectAll);
}

void CMainFrame::OnShowAllPasswords()
{
    CAppState* state = GetAppState();
    const bool show = !state->m_bShowAllPasswords.load();
    state->m_bShowAllPasswords = show;
    m_pShowAllItem->setText(show ? QStringLiteral("Hide All Passwords") : QStringLiteral("Show All Passwords"));
    if (GetActiveView() == kViewRecords && m_view)
        m_view->HandleCommand(EFrameCommand::Redisplay);
}

void CMainFrame::OnAppAbout()
{
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}
