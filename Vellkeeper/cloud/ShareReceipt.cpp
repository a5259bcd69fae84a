/*
 * Brings an accepted share into the wallet. ReceiveShare fetches the reply, has it parsed into
 * records and types, passes both to StoreReceivedRecords and asks the service to drop the share
 * after a successful store. StoreReceivedRecords first links and numbers everything in memory,
 * then writes the rows through one WriteBatch call, whose second callback hands the items to the
 * wallet's lists. Until new ids are given out, a received DUID is what ties a record to its type,
 * so types are matched before records are numbered.
 */
#include "cloud/ShareReceipt.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "cloud/CloudManager.h"
#include "cloud/SharePayload.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/SQLiteDBSession.h"

namespace share {
namespace {

const QString kSharedCategory = QStringLiteral("Shared");

// Deleted items are passed over, so a deleted "Shared" category is not reused and a new one is
// made. The cast is unchecked: Item has to be the type the list really holds. The list keeps
// ownership of the result.
template <typename Item> Item* FindLiveByName(CBaseList& list, const QString& name)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        auto* item = static_cast<Item*>(list.GetAt(i));
        if (!item->IsDeleted() && item->GetNameText().compare(name, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// BuildSyncDiff leaves out records marked as synced, so clearing the mark is what lets a received
// record go up.
void Stamp(CBaseItem& item, std::int32_t now)
{
    item.SetTimeStamp(now);
    item.SetSynced(false);
}

}  // namespace

EReceipt StoreReceivedRecords(CDatabaseObj& wallet, std::vector<std::unique_ptr<CRecord>>& records,
                              std::vector<std::unique_ptr<CTypeItem>>& types)
{
    // Not between an import's merge and its write: its types are in memory
    // only until then. A handheld sync that holds the wallet waits for the
    // interface thread to reread it, so this is refused rather than wait.
    const auto changes = wallet.WaitForWriteTurn();
    if (!changes.owns_lock())
        return CHandheldSyncTurn::IsTakenElsewhere(wallet.GetPath()) ? EReceipt::HandheldSyncRunning
                                                                      : EReceipt::NotSaved;
    // Held until the function returns, because category and the matched types are plain pointers
    // into the wallet's lists.
    auto lock = wallet.LockItems();
    const auto now = static_cast<std::int32_t>(std::time(nullptr));

    CCategoryItem* category = FindLiveByName<CCategoryItem>(wallet.GetCategoryList(), kSharedCategory);
    // Owns a category made here until the batch hands it over; category points either to it or to
    // the wallet's own.
    std::unique_ptr<CCategoryItem> newCategory;
    if (!category) {
        newCategory = std::make_unique<CCategoryItem>();
        newCategory->SetNameText(kSharedCategory);
        newCategory->SetUID(CUID::New());
        Stamp(*newCategory, now);
        category = newCategory.get();
    }

    // Which received types the wallet takes in as new types.
    std::vector<CTypeItem*> newTypes;
    for (const auto& received : types) {
        CTypeItem* existing = FindLiveByName<CTypeItem>(wallet.GetTypesList(), received->GetNameText());
        // Each shared record brings its own copy of its type: the second
        // copy of a new type finds the first.
        for (CTypeItem* added : newTypes)
            if (!existing && added->GetNameText().compare(received->GetNameText(), Qt::CaseInsensitive) == 0)
                existing = added;
        const bool same = existing && existing->IsEqual(*received);
        CTypeItem* target = existing ? existing : received.get();
        if (!existing) {
            received->SetUID(CUID::New());
            Stamp(*received, now);
            newTypes.push_back(received.get());
        }
        // Has to run before the loop that gives out new record ids, since that loop overwrites the
        // DUID compared here.
        for (auto& record : records) {
            if (record->GetDUID() != received->GetDUID())
                continue;
            record->SetTypeUID(target->GetUID());
            record->SetTypeLink(target);
            if (same) {
                record->SetCustom(0);
            } else if (existing) {
                // The wallet's type has the same name but differs, so it stays untouched and the
                // record carries the received labels itself. With a wallet type "Login" and a
                // differing received "login", the record links to "Login" and is marked custom.
                for (int f = 0; f < 10; ++f)
                    record->SetOwnLabel(f, received->GetFieldLabel(f));
                record->SetCustom(1);
            }
            if (!same) {
                record->SetMask(received->GetMask());
                record->SetIconID(received->GetIconID());
            }
        }
    }

    // The new records are not in the wallet's list while ids are drawn, so this set keeps two of
    // them from sharing one. Draws of 7, 7 and 8 give the first record 7 and the second 8.
    std::set<std::int32_t> ids;
    for (auto& record : records) {
        std::int32_t id = wallet.GetRecordList().NewRecordID();
        while (!ids.insert(id).second)
            id = wallet.GetRecordList().NewRecordID();
        record->SetDUID(id);
        record->SetUID(CUID::New());
        record->SetCategoryUID(category->GetUID());
        record->SetCategoryLink(category);
        Stamp(*record, now);
    }

    const bool written = wallet.WriteBatch(
        [&](CSQLiteDBSession& session) {
            // The category and the types go in ahead of the records whose rows refer to them; the
            // first failed insert ends the batch with false.
            if (newCategory && !session.InsertCategoryRow(newCategory.get()))
                return false;
            for (CTypeItem* type : newTypes)
                if (!session.InsertTypeRow(type))
                    return false;
            for (auto& record : records)
                if (!session.InsertRecordRow(record.get()))
                    return false;
            return true;
        },
        [&] {
            if (newCategory)
                wallet.GetCategoryList().AddItem(newCategory.release());
            // Only types taken in as new change owner. One that matched by name stays in the
            // vector, as its records link to the wallet's type.
            for (auto& type : types) {
                if (std::find(newTypes.begin(), newTypes.end(), type.get()) != newTypes.end())
                    wallet.GetTypesList().AddItem(type.release());
            }
            for (auto& record : records)
                wallet.GetRecordList().InsertSorted(record.release());
        });
    if (!written) {
        // The records point at items that may never join the wallet.
        for (auto& record : records) {
            record->SetTypeLink(nullptr);
            record->SetCategoryLink(nullptr);
        }
        return EReceipt::NotSaved;
    }
    records.clear();
    // Frees the received types that were not taken in; the record entries cleared above were
    // already released to the wallet.
    types.clear();
    return EReceipt::Stored;
}

EReceipt ReceiveShare(int referenceId, const QString& password, CDatabaseObj& wallet)
{
    CCloudManager* cloud = CCloudManager::GetInstance();
    std::string reply;
    if (!cloud->ReceiveRecordDetails(referenceId, password, reply))
        return EReceipt::RequestFailed;
    std::vector<std::unique_ptr<CRecord>> records;
    std::vector<std::unique_ptr<CTypeItem>> types;
    if (CSharePayload::ParseReceivedDetails(password, reply, records, types) != CSharePayload::EDetails::Ok)
        return EReceipt::Unreadable;
    if (const EReceipt stored = StoreReceivedRecords(wallet, records, types); stored != EReceipt::Stored)
        return stored;
    // A failed delete does not undo the store. Receiving the same share again would add its
    // records a second time, because each store gives them fresh ids.
    return cloud->ReceiveRecordDelete(referenceId) ? EReceipt::Stored : EReceipt::StoredShareKept;
}

}  // namespace share
