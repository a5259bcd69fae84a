#include "shell/TypesFrameView.h"

#include "controls/IconListCtrl.h"
#include "core/DatabaseObj.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "shell/MainFrame.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

#include <algorithm>

CTypesFrameView::CTypesFrameView(CMainFrame& frame, std::shared_ptr<CDatabaseObj> wallet)
    : m_frame(frame)
    , m_wallet(wallet)
    , m_list(new CTypesListPane(wallet))
    , m_details(new CTypesDetailsPane(frame, wallet))
{
    m_list->setObjectName(QStringLiteral("TypesListPane"));
    m_details->setObjectName(QStringLiteral("TypesDetailsPane"));
    m_list->SetIcons(frame.RecordIcons(48));
    m_details->SetIcons(frame.RecordIcons(64));
    QObject::connect(m_list, &CTypesListPane::typeChosen, m_details, [this](const CUID& type) {
        // The type being edited is asked for again (a click on its row):
        // the edit goes on as typed.
        if (!(m_details->IsEditMode() && !m_details->IsNewType() && type == m_details->ShownType()))
            m_details->ShowType(type, type.IsNull());
        FollowDetails();
    });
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
    // Whatever a key or click did to the list's selection, the highlight
    // stays with the type the details pane shows.
    QObject::connect(m_list->ListCtrl(), &CIconListCtrl::inputHandled, m_list, [this] { FollowDetails(); });
}

void CTypesFrameView::FollowDetails()
{
    // A new type is in no row: the list stays on the type Cancel goes back to.
    if (!m_details->IsNewType())
        m_list->HighlightType(m_details->ShownType());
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
    case EFrameCommand::Trash: {
        // The type the details pane shows, read-only: an edit (new or not)
        // is ended by Save or Cancel first.
        const CUID type = m_details->ShownType();
        if (m_details->IsEditMode() || m_details->IsNewType() || type.IsNull())
            return true;
        QString name;
        {
            const auto lock = m_wallet->LockItems();
            const auto* item = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(type));
            if (!item || item->IsDeleted())
                return true;
            name = item->GetNameText();
        }
        if (vk::ShowMessageNaming(14, {name}) == kPromptYes && m_details->ShownType() == type &&
            m_list->DeleteType(type) && m_details->ShownType() == type)
            m_details->ShowType(type, false); // a search lists no other type: the pane shows none
        return true;
    }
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
    // A sync changed the wallet (the frame's refill waits for an open
    // question). The rows are made anew, the highlight kept.
    const CUID shown = m_details->ShownType();
    m_list->RefreshRows();
    const auto& rows = m_list->Rows();
    if (m_details->IsEditMode()) {
        // An open edit keeps what the user typed; a type changed or
        // deleted under it is asked about.
        m_details->SettleChangedUnderneath();
    } else if (!shown.IsNull() && std::find(rows.begin(), rows.end(), shown) != rows.end()) {
        // The type shown stays, as it is now; the focus stays where the
        // user is (typing a search, say).
        m_details->Redisplay();
    } else {
        // It went, or the search no longer finds it: another is shown, as
        // after a deletion.
        m_list->RefillAndSelect(CUID());
        bool live = false;
        {
            const auto lock = m_wallet->LockItems();
            const CBaseItem* type = m_wallet->GetTypesList().FindByUID(shown);
            live = type && !type->IsDeleted();
        }
        if (!live && !m_details->IsNewType() && m_details->ShownType() == shown)
            m_details->ShowType(shown, false); // nothing else listed: the pane shows none
    }
    FollowDetails();
}

void CTypesFrameView::Register()
{
    RegisterFrameView(kViewTypes, {[](CMainFrame& frame, int) -> std::unique_ptr<IFrameView> {
                                       return std::make_unique<CTypesFrameView>(frame, CDatabaseObj::GetInstance());
                                   },
                                   {}, QStringLiteral("  Add Type ")});
}
