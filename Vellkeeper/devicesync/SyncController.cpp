#include "devicesync/SyncController.h"

#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "core/HandheldSyncTurn.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/SyncSession.h"
#include "platform/AtomicFile.h"
#include "core/UnfiledName.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kVerifierLength = 40;

// The program's wallet when a sync last wrote the file, and how many loads
// it had begun then.
std::mutex g_writtenLock;
std::weak_ptr<CDatabaseObj> g_walletAtWrite;
std::uint64_t g_loadsAtWrite = 0;

} // namespace

void CSyncController::NoteDesktopWalletWritten()
{
    const auto wallet = CDatabaseObj::GetInstance();
    const std::uint64_t loads = wallet ? wallet->GetLoadCount() : 0;
    std::lock_guard guard(g_writtenLock);
    g_walletAtWrite = wallet;
    g_loadsAtWrite = loads;
}

bool CSyncController::IsProgramWalletBehindTheFile()
{
    const auto wallet = CDatabaseObj::GetInstance();
    if (!wallet)
        return false;
    const std::uint64_t loads = wallet->GetLoadCount();
    std::lock_guard guard(g_writtenLock);
    return g_walletAtWrite.lock() == wallet && loads == g_loadsAtWrite;
}

bool CSyncController::BackupDataFolder(const QString& folder)
{
    // What a sync writes and a put-back puts back: the wallet file, "Files"
    // and "Icons". The preferences and the backups beside them in the data
    // root are no part of it: put back, they would undo what was set or
    // saved since.
    const QString data = CAppPrefMgr::GetInstance()->GetDataFolder();
    if (data.isEmpty() || CreateFolderPath(folder) != 0)
        return false;
    const QString wallet = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    if (PathExists(data + u'/' + wallet) &&
        !platform::CopyFileAtomically(QFile::encodeName(data + u'/' + wallet).toStdString(),
                                      QFile::encodeName(folder + u'/' + wallet).toStdString(), false))
        return false;
    for (const char* name : {"Files", "Icons"}) {
        const QString from = data + u'/' + QString::fromLatin1(name);
        if (PathExists(from) && CopyFolderTree(from, folder + u'/' + QString::fromLatin1(name)) != 0)
            return false;
    }
    return true;
}

void CSyncController::SetProgressWindowFactory(ProgressWindowFactory factory)
{
    std::lock_guard guard(m_factoryLock);
    m_progressFactory = std::move(factory);
}

CSyncController::CProgressWindowScope::CProgressWindowScope(CSyncController& controller) : m_controller(controller)
{
    ProgressWindowFactory factory;
    {
        std::lock_guard guard(controller.m_factoryLock);
        factory = controller.m_progressFactory;
    }
    if (factory)
        m_window = factory();
    controller.SetNotifyWindow(m_window.get());
}

CSyncController::CProgressWindowScope::~CProgressWindowScope()
{
    m_controller.RemoveNotifyWindow(m_window.get());
}

bool CSyncController::LoadDesktopWallet(CDatabaseObj& wallet)
{
    return wallet.Load() == 0 && wallet.IsLoaded();
}

bool CSyncController::SaveDesktopWallet(CDatabaseObj& wallet)
{
    return wallet.Save();
}

QString CSyncController::DesktopWalletPath()
{
    return CAppPrefMgr::GetInstance()->GetDataFolder() + u'/' + QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
}

bool CSyncController::TakeWalletTurn(std::optional<CHandheldSyncTurn>& turn,
                                     std::chrono::steady_clock::time_point until) const
{
    const auto wallet = CDatabaseObj::GetInstance();
    while (!StopRequested()) {
        turn.emplace(wallet, std::chrono::milliseconds(50));
        if (turn->Held())
            return true;
        turn.reset();
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    return false;
}

bool CSyncController::HasFullVerifier(const CSyncSession& session)
{
    const Bytes* verifier = session.GetVerifier();
    return verifier && verifier->Length() == kVerifierLength;
}

void CSyncController::RelinkRecords(CDatabaseObj& wallet)
{
    CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        record->SetCategoryLink(nullptr);
        record->SetTypeLink(nullptr);
        wallet.LinkRecordCategory(record);
        wallet.LinkRecordType(record);
    }
}

void CSyncController::MergeInMode(CHandheldSync& policy, int mode, bool records, ItemVec& desktop, ItemVec& device,
                                  vk::msg::SSyncCounts& counts)
{
    switch (mode) {
    case 0: {
        // The desktop's records replace the handheld's: what that added,
        // removed and changed there is what the summary shows.
        const ItemVec before = device;
        policy.OverrideWith(desktop, device, 1);
        if (records)
            policy.CountReplacement(before, device, counts);
        break;
    }
    case 1: {
        // The handheld's records replace the desktop's: what that added,
        // removed and changed here is counted as a two-way sync's changes.
        const ItemVec before = desktop;
        policy.OverrideWith(device, desktop, 0);
        if (records)
            policy.CountReplacement(before, desktop, counts);
        break;
    }
    default:
        if (records) {
            policy.Synchronize(device, desktop, &desktop);
            policy.CountChanges(desktop, counts);
        } else {
            policy.Synchronize(desktop, device, &desktop);
        }
        break;
    }
    for (CBaseItem* item : desktop)
        if (item)
            item->SetSynced(true);
}

CSyncController::SMergeLists::SMergeLists(CDatabaseObj& wallet, CBaseList& deviceCategories, CBaseList& deviceTypes,
                                          CBaseList& deviceRecords)
{
    pool.TakeFrom(wallet.GetCategoryList(), desktopCategories);
    pool.TakeFrom(wallet.GetTypesList(), desktopTypes);
    pool.TakeFrom(wallet.GetRecordList(), desktopRecords);
    pool.TakeFrom(deviceCategories, handheldCategories);
    pool.TakeFrom(deviceTypes, handheldTypes);
    pool.TakeFrom(deviceRecords, handheldRecords);
    TakeUnfiledAsNone();
    for (const ItemVec* side : {&desktopCategories, &handheldCategories})
        for (const CBaseItem* item : *side)
            if (item)
                heldCategories.insert(item->GetUID());
    for (const ItemVec* side : {&desktopTypes, &handheldTypes})
        for (const CBaseItem* item : *side)
            if (item)
                heldTypes.insert(item->GetUID());
}

void CSyncController::SMergeLists::TakeUnfiledAsNone()
{
    // The name "Unfiled" (any letter case) stands for no category or type:
    // the dialogs refuse it and the cloud sync never sends such an item to
    // another computer, where its records would point at nothing. A
    // handheld's live item of that name is none; its records keep the
    // type's labels, mask and icon as their own. An item without an
    // identifier, or one the desktop already holds, is left to the merge.
    const auto namedUnfiled = [](const CBaseItem* item, const ItemVec& desktop) {
        QString name;
        if (const auto* category = dynamic_cast<const CCategoryItem*>(item))
            name = category->GetNameText();
        else if (const auto* type = dynamic_cast<const CTypeItem*>(item))
            name = type->GetNameText();
        if (item->IsDeleted() || item->GetUID().IsNull() || !vk::IsUnfiledName(name))
            return false;
        return std::none_of(desktop.begin(), desktop.end(),
                            [&](const CBaseItem* held) { return held && held->GetUID() == item->GetUID(); });
    };
    std::unordered_map<CUID, const CTypeItem*, CUIDHash> types;
    std::unordered_set<CUID, CUIDHash> categories;
    // The pool still owns what leaves the lists.
    std::erase_if(handheldCategories, [&](const CBaseItem* item) {
        if (!item || !namedUnfiled(item, desktopCategories))
            return false;
        categories.insert(item->GetUID());
        return true;
    });
    std::erase_if(handheldTypes, [&](const CBaseItem* item) {
        if (!item || !namedUnfiled(item, desktopTypes))
            return false;
        types.emplace(item->GetUID(), static_cast<const CTypeItem*>(item));
        return true;
    });
    for (CBaseItem* item : handheldRecords) {
        auto* record = dynamic_cast<CRecord*>(item);
        if (!record)
            continue;
        if (categories.count(record->GetCategoryUID())) {
            record->SetCategoryUID(CUID());
            record->SetCategoryLink(nullptr);
        }
        if (const auto type = types.find(record->GetTypeUID()); type != types.end())
            vk::LeaveType(*record, type->second);
    }
}

void CSyncController::SMergeLists::GiveBack(CDatabaseObj& wallet)
{
    pool.GiveTo(desktopCategories, wallet.GetCategoryList());
    pool.GiveTo(desktopTypes, wallet.GetTypesList());
    pool.GiveTo(desktopRecords, wallet.GetRecordList());
    RelinkRecords(wallet);
}

void CSyncController::SMergeLists::DropLinksTheDesktopLoses()
{
    // A deletion the desktop keeps for the handhelds holds no record.
    const auto uidsOf = [](const ItemVec& items) {
        std::unordered_set<CUID, CUIDHash> uids;
        for (const CBaseItem* item : items)
            if (item && !item->IsDeleted())
                uids.insert(item->GetUID());
        return uids;
    };
    const auto categories = uidsOf(desktopCategories);
    const auto types = uidsOf(desktopTypes);
    // A type the desktop does not keep may still be the handheld's, or was
    // the desktop's until the handheld deleted it (the record still links
    // it, and the pool keeps it): its layout stays on the record, so that
    // what it hid stays hidden.
    const auto lostType = [this](const CRecord& record) -> const CTypeItem* {
        const CUID& uid = record.GetTypeUID();
        for (const CBaseItem* item : handheldTypes)
            if (item && item->GetUID() == uid)
                return dynamic_cast<const CTypeItem*>(item);
        const CTypeItem* linked = record.GetType();
        return linked && linked->GetUID() == uid ? linked : nullptr;
    };
    for (ItemVec* side : {&desktopRecords, &handheldRecords}) {
        for (CBaseItem* item : *side) {
            auto* record = dynamic_cast<CRecord*>(item);
            if (!record)
                continue;
            const CUID& category = record->GetCategoryUID();
            if (!category.IsNull() && !categories.count(category) && heldCategories.count(category)) {
                record->SetCategoryUID(CUID());
                record->SetCategoryLink(nullptr);
            }
            const CUID& type = record->GetTypeUID();
            if (!type.IsNull() && !types.count(type) && heldTypes.count(type))
                vk::LeaveType(*record, lostType(*record));
        }
    }
}
