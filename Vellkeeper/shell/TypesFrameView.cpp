#include "shell/TypesFrameView.h"

#include "core/DatabaseObj.h"
#include "shell/MainFrame.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

CTypesFrameView::CTypesFrameView(CMainFrame& frame, std::shared_ptr<CDatabaseObj> wallet)
    : m_frame(frame)
    , m_list(new CTypesListPane(wallet))
    , m_details(new CTypesDetailsPane(frame, wallet))
{
    m_list->setObjectName(QStringLiteral("TypesListPane"));
    m_details->setObjectName(QStringLiteral("TypesDetailsPane"));
    m_list->SetIcons(frame.RecordIcons(48));
    m_details->SetIcons(frame.RecordIcons(64));
    QObject::connect(m_list, &CTypesListPane::typeChosen, m_details,
                     [this](const CUID& type) { m_details->ShowType(type, type.IsNull()); });
    QObject::connect(m_list, &CTypesListPane::changed, m_details, [this] { m_frame.StartBackgroundSync(); });
    QObject::connect(m_details, &CTypesDetailsPane::typeSaved, m_list, [this](const CUID& type, bool switching) {
        // Before another type is shown the list only takes the new name;
        // after Save it selects and shows the saved type.
        if (switching)
            m_list->RefreshRows();
        else
            m_list->RefillAndSelect(type);
    });
    QObject::connect(m_details, &CTypesDetailsPane::newTypeDropped, m_list,
                     [this] { ShowListed(m_list->SelectedType()); });
}

QWidget* CTypesFrameView::LeftPane() { return m_list; }

QWidget* CTypesFrameView::RightPane() { return m_details; }

bool CTypesFrameView::PromptSaveChanges() { return m_details->PromptSaveChanges(true); }

bool CTypesFrameView::IsEditing() const { return m_details->IsEditMode(); }

void CTypesFrameView::ShowListed(const CUID& type)
{
    if (!type.IsNull())
        m_details->ShowType(type, false);
}

bool CTypesFrameView::HandleCommand(EFrameCommand command)
{
    switch (command) {
    case EFrameCommand::Find:
        m_list->FocusSearchBox();
        return true;
    case EFrameCommand::Trash:
        if (!m_details->IsEditMode())
            m_list->DeleteSelectedType();
        return true;
    case EFrameCommand::CancelEdit:
        m_details->CancelEdit();
        return true;
    case EFrameCommand::CaptionButton:
        m_details->ShowType(CUID(), true);
        return true;
    case EFrameCommand::Save:
        m_details->Save();
        return true;
    case EFrameCommand::Redisplay:
        if (!m_details->IsEditMode())
            ShowListed(m_list->SelectedType());
        return true;
    case EFrameCommand::Delete:
    case EFrameCommand::SelectAll:
        return false;
    }
    return false;
}

void CTypesFrameView::Activated() { m_list->ResetList(); }

void CTypesFrameView::RefreshContents()
{
    // A sync changed the types: an open edit keeps what the user typed.
    if (m_details->IsEditMode()) {
        m_list->RefreshRows();
        return;
    }
    m_list->RefillAndSelect(m_list->SelectedType());
}

void CTypesFrameView::Register()
{
    RegisterFrameView(kViewTypes, {[](CMainFrame& frame, int) -> std::unique_ptr<IFrameView> {
                                       return std::make_unique<CTypesFrameView>(frame, CDatabaseObj::GetInstance());
                                   },
                                   {}, QStringLiteral("  Add Type ")});
}
