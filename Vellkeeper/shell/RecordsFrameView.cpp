/*
 * Joins the record list and the record form into one view and passes the frame's commands to
 * whichever of the two carries them out. Both work on the same wallet, and the form takes its
 * record from the list's current one. The constructor only makes the panes; Activated fills them.
 * HandleCommand answers true when the command is dealt with here and false when it is left to the
 * frame.
 */
#include "shell/RecordsFrameView.h"

#include "core/DatabaseObj.h"
#include "core/UID.h"
#include "shell/MainFrame.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListPane.h"

CRecordsFrameView::CRecordsFrameView(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, int securityMode,
                                     const CResourceImageList* icons, const CResourceImageList* formIcons)
    : m_list(new CRecordListPane(host, wallet))
    , m_form(new CRecordDetailsForm(host, wallet))
    , m_nSecurityMode(securityMode)
{
    m_list->setObjectName(QStringLiteral("RecordListPane"));
    m_form->setObjectName(QStringLiteral("RecordDetailsForm"));
    if (icons)
        m_list->SetIcons(icons);
    // Unlike the list, the form is also told when there are no icons, since its set is null by
    // default.
    m_form->SetIcons(formIcons);
}

QWidget* CRecordsFrameView::LeftPane() { return m_list; }

QWidget* CRecordsFrameView::RightPane() { return m_form; }

bool CRecordsFrameView::PromptSaveChanges() { return m_form->PromptSaveChanges(true); }

bool CRecordsFrameView::IsEditing() const { return m_form->IsEditMode(); }

bool CRecordsFrameView::HandleCommand(EFrameCommand command)
{
    // Every command acts on what the form shows: a keystroke's record it
    // has not shown yet is shown first.
    m_list->ShowPendingRecord();
    switch (command) {
    case EFrameCommand::Find:
        m_list->FocusSearchBox();
        return true;
    case EFrameCommand::Delete:
        // The frame routes Delete itself (search list, check mode, trash).
        return false;
    case EFrameCommand::SelectAll:
        // During an edit nothing gets checked, yet the command still counts as handled.
        if (!m_form->IsEditMode())
            m_list->CheckAll();
        return true;
    case EFrameCommand::Trash:
        m_list->DeleteCurrentRecord();
        return true;
    case EFrameCommand::CancelEdit:
        m_form->CancelEdit();
        return true;
    case EFrameCommand::CaptionButton:
        m_form->NewRecord();
        return true;
    case EFrameCommand::Save:
        m_form->OnSave();
        return true;
    case EFrameCommand::Redisplay:
        // Only a record shown read-only is shown again; an open edit keeps
        // what the user typed.
        if (!m_form->IsEditMode())
            m_form->ShowRecord(m_list->GetCurrentRecord(), false);
        return true;
    }
    return false;
}

void CRecordsFrameView::Activated()
{
    // The order matters: the filter is set on a list InitList has prepared, and the form comes
    // last so that it takes the record that is current after both.
    m_list->InitList();
    if (m_nSecurityMode != CRecordListPane::kNormal)
        m_list->SetSecurityFilter(m_nSecurityMode);
    m_form->ShowRecord(m_list->GetCurrentRecord(), false);
}

void CRecordsFrameView::RefreshContents()
{
    // The list is asked, not m_nSecurityMode, which only keeps the mode the view was made with.
    if (m_list->GetSecurityFilter() != 0) {
        m_list->LoadSecurityList();
        return;
    }
    m_list->RefillAndSelect(CUID());
}

void CRecordsFrameView::Register()
{
    // The wallet is looked up when the view is made, not at registration; `mode` becomes the
    // security mode.
    RegisterFrameView(kViewRecords, {[](CMainFrame& frame, int mode) -> std::unique_ptr<IFrameView> {
                                         return std::make_unique<CRecordsFrameView>(
                                             frame, CDatabaseObj::GetInstance(), mode, frame.RecordIcons(48),
                                             frame.RecordIcons(64));
                                     },
                                     {}, QStringLiteral("  Add Record ")});
}
