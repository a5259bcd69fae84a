// The frame as host of the record views: what the list pane, the details
// form and the toolbar ask of it.
#include "shell/MainFrame.h"

#include "controls/GuiCall.h"
#include "controls/IconListCtrl.h"
#include "controls/ProgressDlg.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "res/Prompts.h"
#include "shell/RecordsFrameView.h"
#include "shell/VellkeeperApp.h"
#include "shell/WebLoginFiller.h"
#include "views/BrandIconTable.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"

#include <QDateTime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

std::int32_t NowSeconds()
{
    return static_cast<std::int32_t>(QDateTime::currentSecsSinceEpoch());
}

// The built-in "Web Logins" type.
const CUID kWebLoginsType = [] {
    const std::uint8_t b[8] = {0, 0, 0, 0, 0, 0, 0, 0x12};
    return CUID(b);
}();

CRecord* FindRecord(CDatabaseObj& wallet, const CUID& uid)
{
    return static_cast<CRecord*>(wallet.GetRecordList().FindByUID(uid));
}

// The titles of these records, for a question that names them: one entry
// per record still in the wallet. The question lists only its first few by
// name and counts the rest, so only those are decrypted.
QStringList TitlesOf(const std::vector<CUID>& records)
{
    QStringList titles;
    auto wallet = CDatabaseObj::GetInstance();
    auto lock = wallet->LockItems();
    for (const CBaseItem* item : wallet->GetRecordList().FindEachByUID(records))
        if (item)
            titles << (titles.size() < vk::kNamesListed ? static_cast<const CRecord*>(item)->GetValueText(0) : QString());
    return titles;
}

} // namespace

CRecordsFrameView* CMainFrame::RecordsView() const
{
    return GetActiveView() == kViewRecords ? dynamic_cast<CRecordsFrameView*>(m_view.get()) : nullptr;
}

const CResourceImageList* CMainFrame::RecordIcons(int size) const
{
    if (const CResourceImageList* given = size == 64 ? m_recordIcons64 : m_recordIcons)
        return given;
    CVellkeeperApp* app = CVellkeeperApp::GetInstance();
    if (!app)
        return nullptr;
    return size == 64 ? &app->IconList64() : &app->IconList48();
}

const CBrandIconTable* CMainFrame::GetBrandIconTable() const
{
    return m_brandIcons.get();
}

CUID CMainFrame::ShownRecord()
{
    // Never the list's selection: under an edit, or after a refill that
    // could not list what the form shows, it may name another record. A
    // show the list put off happens first, so that the form shows the
    // list's current record.
    ShowPendingRecord();
    CRecordsFrameView* view = RecordsView();
    const CUID uid = view ? view->Form()->GetShownRecord() : CUID();
    if (uid.IsNull())
        return uid;
    auto wallet = CDatabaseObj::GetInstance();
    auto lock = wallet->LockItems();
    const CRecord* record = FindRecord(*wallet, uid);
    return record && !record->IsDeleted() ? uid : CUID();
}

bool CMainFrame::ShowRecord(const CUID& record)
{
    CRecordsFrameView* view = RecordsView();
    return !view || view->Form()->ShowRecord(record, false);
}

std::optional<CUID> CMainFrame::ListCurrentRecord() const
{
    if (CRecordsFrameView* view = RecordsView())
        return view->ListPane()->GetCurrentRecord();
    return std::nullopt;
}

bool CMainFrame::IsFormEditing() const
{
    CRecordsFrameView* view = RecordsView();
    return view && view->Form()->IsEditMode();
}

void CMainFrame::ShowPendingRecord()
{
    if (CRecordsFrameView* view = RecordsView())
        view->ListPane()->ShowPendingRecord();
}

void CMainFrame::RefreshRecordList(const CUID& select)
{
    GetAppState()->m_bRefillFormCombos = true;
    // A refill that comes while a question is open (a sync ending in its
    // event loop) waits for the answer: it could ask a question of its own
    // inside that one, or move the list away from the record it is about.
    if (vk::IsPromptOpen()) {
        m_refillSelect = select;
        if (!std::exchange(m_bRefillWaiting, true))
            vk::WhenNoPromptOpen(this, [this] {
                m_bRefillWaiting = false;
                RefreshRecordList(std::exchange(m_refillSelect, CUID()));
            });
        return;
    }
    if (!m_view)
        return;
    // The types view follows the wallet too; its edit outlives the refill
    // as the form's does.
    if (GetActiveView() == kViewTypes) {
        m_view->RefreshContents();
        return;
    }
    if (GetActiveView() != kViewRecords)
        return;
    CRecordsFrameView* view = RecordsView();
    if (!view) {
        m_view->RefreshContents();
        return;
    }
    CRecordListPane* list = view->ListPane();
    CRecordDetailsForm* form = view->Form();
    const bool editing = form->IsEditMode();
    // The list stays on the record being edited, so that what the toolbar
    // and the keys act on is the record the form shows.
    const CUID follow = select.IsNull() && editing ? form->GetShownRecord() : select;
    // The keys typed next go on into the field being edited: the window's
    // focus (also while it is hidden by a lock) stays there.
    QWidget* focus = focusWidget();
    list->SetFocusStays(editing && focus && form->isAncestorOf(focus));
    // A refill that cannot list the edited record (or, under a new record,
    // the one shown before it) leaves the list on none, not on another.
    list->SetNoStandIn(editing);
    // An open edit outlives the refill with what was typed.
    form->KeepEditThrough([list, &follow] {
        if (list->GetSecurityFilter() != 0)
            list->LoadSecurityList();
        else
            list->RefillAndSelect(follow);
    });
    list->SetNoStandIn(false);
    list->SetFocusStays(false);
    // The edit ended with it (the user took the stored record, or it went):
    // the form shows what the list shows.
    if (editing && !form->IsEditMode())
        form->ShowRecord(list->GetCurrentRecord(), false);
}

void CMainFrame::DeleteCheckedRecords()
{
    if (IsRecordsReadOnly())
        return;
    CRecordsFrameView* view = RecordsView();
    if (!view)
        return;
    // As Trash: an edit (new or not) is ended by Save or Cancel first, and
    // the record being edited is not deleted under it.
    if (view->Form()->IsEditMode())
        return;
    CRecordListPane* pane = view->ListPane();
    if (!pane->IsCheckMode())
        return;
    std::vector<CUID> named;
    for (const int row : pane->ListCtrl()->CheckedRows())
        named.push_back(pane->Model()->UIDAt(row));
    if (named.empty())
        return;
    // No keeps the check marks.
    if (vk::ShowMessageNaming(15, TitlesOf(named)) != kPromptYes)
        return;
    const std::vector<CUID> checked = view->ListPane()->GetCheckedRecords();
    if (checked.empty() || m_bDeletingChecked.exchange(true))
        return;
    // Written on a worker, with progress shown: at 100,000 records the write
    // takes seconds, and the window goes on meanwhile (no lock of the program
    // while it runs). One transaction: every checked record is deleted or
    // none is, so a kill before its commit leaves the file as it was.
    OnSetBusy(true);
    StartWorker([this, checked] {
        bool written = false;
        {
            auto progress = CProgressHandle::Start(this);
            progress->SetText(QStringLiteral("Deleting the selected records..."));
            // The list leaves them out once they are marked, before the write.
            written = MarkDeleted(checked, [this] { vk::PostToGui(this, [this] { RefreshRecordList(CUID()); }); });
        }
        m_bDeletingChecked = false;
        vk::PostToGui(this, [this, written] {
            if (written) {
                StartBackgroundSync();
            } else {
                RefreshRecordList(CUID());
                vk::ShowText(QStringLiteral("Failed to delete the selected records. Please try again."),
                             EPromptButtons::Ok, EPromptIcon::Warning);
            }
        });
        OnSetBusy(false);
    });
}

bool CMainFrame::MarkDeleted(const std::vector<CUID>& checked, const std::function<void()>& marked)
{
    auto wallet = CDatabaseObj::GetInstance();
    // Not between a cloud download's merge and its write, nor inside an
    // upload's collecting, whose answers would mark the records synced over
    // the deletion; none while a handheld sync holds the file.
    const auto turn = wallet->WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    // The item lock is held only while the records are marked: the list, the
    // search and the form go on during the write.
    return wallet->MarkRecordsDeleted(checked, NowSeconds(), marked);
}

void CMainFrame::FocusRecordList()
{
    if (CRecordsFrameView* view = RecordsView())
        view->ListPane()->FocusList();
}

void CMainFrame::OnToggleMakeLocal()
{
    if (IsRecordsReadOnly())
        return;
    CRecordsFrameView* view = RecordsView();
    if (!view)
        return;
    auto wallet = CDatabaseObj::GetInstance();
    const CUID uid = ShownRecord();
    bool written = false;
    {
        auto lock = wallet->LockItems();
        CRecord* record = FindRecord(*wallet, uid);
        if (!record)
            return;
        const std::uint32_t flags = record->GetFlags();
        const std::int32_t stamp = record->GetTimeStamp();
        record->SetLocal(!record->IsLocal());
        record->SetSynced(false);
        record->SetTimeStamp(NowSeconds());
        written = wallet->UpdateRecord(record);
        if (!written) {
            record->SetFlags(flags);
            record->SetTimeStamp(stamp);
        }
    }
    // The message waits for the user: the wallet's lock is not held meanwhile.
    if (!written) {
        vk::ShowMessage(27, EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    }
    StartBackgroundSync();
    view->Form()->ShowRecord(uid, false);
}

void CMainFrame::OnDuplicateRecord()
{
    if (IsRecordsReadOnly())
        return;
    if (CRecordsFrameView* view = RecordsView()) {
        const CUID uid = ShownRecord();
        if (!uid.IsNull())
            view->Form()->DuplicateRecord(uid);
    }
}

void CMainFrame::OnTrash()
{
    if (IsRecordsReadOnly())
        return;
    const int active = GetActiveView();
    if (active == kViewRecords) {
        // The record the form shows read-only: an edit (new or not) is
        // ended by Save or Cancel first.
        CRecordsFrameView* view = RecordsView();
        const CUID uid = ShownRecord();
        if (view && !uid.IsNull() && !view->Form()->IsEditMode() &&
            vk::ShowMessageNaming(13, TitlesOf({uid})) == kPromptYes)
            view->ListPane()->DeleteRecord(uid);
    } else if (active == kViewTypes && m_view) {
        // The view asks, naming the type its details pane shows.
        m_view->HandleCommand(EFrameCommand::Trash);
    }
}

void CMainFrame::OnCancelEdit()
{
    if (m_view)
        m_view->HandleCommand(EFrameCommand::CancelEdit);
}

void CMainFrame::OnToolbarSave()
{
    if (CRecordsFrameView* view = RecordsView())
        view->Form()->OnSave();
    else if (m_view)
        m_view->HandleCommand(EFrameCommand::Save);
}

void CMainFrame::AutofillWebLogin()
{
    // The stored record the form shows, when it is a web login: user name,
    // password and address are its values 1 to 3. A new record has none
    // stored, and no other record's login is handed out for it.
    const CUID current = ShownRecord();
    if (current.IsNull())
        return;
    QString userName;
    QString password;
    QString address;
    {
        auto wallet = CDatabaseObj::GetInstance();
        auto lock = wallet->LockItems();
        const CRecord* record = FindRecord(*wallet, current);
        if (!record || record->IsDeleted() || record->GetTypeUID() != kWebLoginsType)
            return;
        userName = record->GetValueText(1);
        password = record->GetValueText(2);
        address = record->GetValueText(3);
    }
    if (const vk::WebLoginFiller& fill = vk::GetWebLoginFiller())
        fill(this, userName, password, address,
             CAppPrefMgr::GetInstance()->GetPrefs()->GetAutoSubmitWebLogins());
    userName.fill(QChar(0));
    password.fill(QChar(0));
}

void CMainFrame::OpenLink(const QString& url)
{
    OnOpenLink(url);
}

bool CMainFrame::RouteRecordDelete()
{
    CRecordsFrameView* view = RecordsView();
    if (!view)
        return false;
    CRecordListPane* list = view->ListPane();
    if (list->IsSearchActive()) {
        // Delete edits the search text, wherever the focus is.
        list->SendDeleteKey();
    } else if (list->IsCheckMode()) {
        DeleteCheckedRecords();
    } else if (!view->Form()->IsEditMode()) {
        OnTrash();
    }
    return true;
}
