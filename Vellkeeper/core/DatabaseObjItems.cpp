// CDatabaseObj: single-item writes and the links between records and their
// category and type. Each write opens its own session and reports SQLite's
// result; memory follows only a write that succeeded.
#include <algorithm>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/UnfiledName.h"

namespace {

std::int32_t Now()
{
    return static_cast<std::int32_t>(std::time(nullptr));
}

template <typename Write> bool WriteOne(const QString& path, Write&& write)
{
    CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
    return session.IsOpen() && write(session);
}

// Several rows as one transaction: all of them or none.
template <typename Item, typename Write>
bool WriteAll(const QString& path, const std::vector<Item*>& items, Write&& write)
{
    CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
    if (!session.IsOpen() || !session.BeginTransaction())
        return false;
    bool ok = true;
    for (Item* item : items) {
        if (!item || !write(session, item)) {
            ok = false;
            break;
        }
    }
    return session.EndTransaction(ok) && ok;
}

// A category or type keeps a missing uid only under the name "Unfiled".
void GiveUidUnlessUnfiled(CBaseItem& item, const QString& name)
{
    if (item.GetUID().IsNull() && !vk::IsUnfiledName(name))
        item.SetUID(CUID::New());
}

} // namespace

bool CDatabaseObj::AddCategory(CCategoryItem* category)
{
    if (!category)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    const CUID given = category->GetUID();
    GiveUidUnlessUnfiled(*category, category->GetNameText());
    if (!WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.InsertCategoryRow(category); })) {
        category->SetUID(given);
        return false;
    }
    m_categories.AddItem(category);
    return true;
}

bool CDatabaseObj::AddType(CTypeItem* type)
{
    if (!type)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    const CUID given = type->GetUID();
    GiveUidUnlessUnfiled(*type, type->GetNameText());
    if (!WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.InsertTypeRow(type); })) {
        type->SetUID(given);
        return false;
    }
    m_types.AddItem(type);
    return true;
}

bool CDatabaseObj::AddRecord(CRecord* record)
{
    if (!record)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    const CUID givenUid = record->GetUID();
    const std::int32_t givenId = record->GetDUID();
    if (givenId == 0) {
        record->SetDUID(m_records.NewRecordID());
        record->SetUID(CUID::New());
    }
    if (!WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.InsertRecordRow(record); })) {
        record->SetUID(givenUid);
        record->SetDUID(givenId);
        return false;
    }
    m_records.InsertSorted(record);
    return true;
}

bool CDatabaseObj::AddRecords(const std::vector<CRecord*>& records, bool append)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    if (!WriteAll(m_path, records, [](CSQLiteDBSession& s, CRecord* r) { return s.InsertRecordRow(r); }))
        return false;
    for (CRecord* record : records) {
        if (append)
            m_records.AddItem(record);
        else
            m_records.InsertSorted(record);
    }
    return true;
}

bool CDatabaseObj::UpdateCategory(CCategoryItem* category)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    return category && WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.ReplaceCategoryRow(category); });
}

bool CDatabaseObj::UpdateType(CTypeItem* type)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    return type && WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.ReplaceTypeRow(type); });
}

bool CDatabaseObj::UpdateRecord(CRecord* record)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    return record && WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.ReplaceRecordRow(record); });
}

bool CDatabaseObj::UpdateRecords(const std::vector<CRecord*>& records)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    return WriteAll(m_path, records, [](CSQLiteDBSession& s, CRecord* r) { return s.ReplaceRecordRow(r); });
}

bool CDatabaseObj::MarkRecordsDeleted(const std::vector<CUID>& records, std::int32_t now,
                                      const std::function<void()>& marked)
{
    // The set of identifiers and the room for the old values are made
    // before the item lock is taken: at 100,000 records making them under
    // it held the list's repaint for most of a second.
    const std::unordered_set<CUID, CUIDHash> wanted(records.begin(), records.end());
    // Each marked record's flags and stamp before, in list order (a copy
    // that shares its identifier is marked too).
    struct SOld
    {
        CUID uid;
        std::uint32_t flags;
        std::int32_t stamp;
    };
    std::vector<SOld> old;
    old.reserve(records.size());
    std::vector<CSQLiteDBSession::SRecordMark> marks;
    marks.reserve(records.size());
    QString path;
    {
        std::lock_guard guard(m_itemsLock);
        if (!MayWriteItems())
            return false;
        path = m_path;
        for (int i = 0, n = m_records.GetCount(); i < n; ++i) {
            auto* record = static_cast<CRecord*>(m_records.GetAt(i));
            if (!record || !wanted.count(record->GetUID()))
                continue;
            old.push_back({record->GetUID(), record->GetFlags(), record->GetTimeStamp()});
            record->SetDeleted(true);
            record->SetSynced(false);
            record->SetTimeStamp(now);
            // As a written row clears it.
            record->SetFlags(record->GetFlags() & ~CBaseItem::kFlagClearedOnWrite);
            marks.push_back({static_cast<std::uint32_t>(record->GetDUID()), record->GetFlags(), now});
        }
    }
    if (marks.empty())
        return false;
    if (marked)
        marked();
    bool written = false;
    {
        CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
        if (session.IsOpen() && session.BeginTransaction()) {
            const bool ok = session.WriteRecordMarks(marks);
            written = session.EndTransaction(ok) && ok;
        }
    }
    if (written)
        return true;
    // Put back as they were; the write turn kept every other road off them,
    // so the list holds them in the same order.
    std::lock_guard guard(m_itemsLock);
    std::size_t next = 0;
    for (int i = 0, n = m_records.GetCount(); i < n && next < old.size(); ++i) {
        CBaseItem* record = m_records.GetAt(i);
        if (!record || record->GetUID() != old[next].uid)
            continue;
        record->SetFlags(old[next].flags);
        record->SetTimeStamp(old[next].stamp);
        ++next;
    }
    return false;
}

bool CDatabaseObj::RemoveCategory(CCategoryItem* category)
{
    if (!category)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    if (!WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.DeleteCategoryRow(category); }))
        return false;
    m_categories.RemoveItem(category->GetUID());
    return true;
}

bool CDatabaseObj::RemoveType(CTypeItem* type)
{
    if (!type)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    if (!WriteOne(m_path, [&](CSQLiteDBSession& s) { return s.DeleteTypeRow(type); }))
        return false;
    m_types.RemoveItem(type->GetUID());
    return true;
}

bool CDatabaseObj::RemoveRecords(const std::vector<CRecord*>& records)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    if (!WriteAll(m_path, records, [](CSQLiteDBSession& s, CRecord* r) { return s.DeleteRecordRow(r); }))
        return false;
    for (CRecord* record : records)
        m_records.DeleteRecord(record);
    return true;
}

bool CDatabaseObj::WriteBatch(const std::function<bool(CSQLiteDBSession&)>& work, const std::function<void()>& apply)
{
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems() || !WriteInOneTransaction(work))
        return false;
    if (apply)
        apply();
    return true;
}

void CDatabaseObj::LinkRecordCategory(CRecord* record)
{
    if (!record || record->GetCategoryUID().IsNull())
        return;
    std::lock_guard guard(m_itemsLock);
    if (auto* category = static_cast<CCategoryItem*>(m_categories.FindByUID(record->GetCategoryUID())))
        record->SetCategoryLink(category);
}

void CDatabaseObj::LinkRecordType(CRecord* record)
{
    if (!record || record->GetTypeUID().IsNull())
        return;
    std::lock_guard guard(m_itemsLock);
    if (auto* type = static_cast<CTypeItem*>(m_types.FindByUID(record->GetTypeUID())))
        record->SetTypeLink(type);
}

bool CDatabaseObj::UnlinkRecordsFrom(const CBaseItem* item)
{
    if (!item)
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!MayWriteItems())
        return false;
    const bool isType = item->GetListType() == CBaseItem::kListTypes;
    const CUID uid = item->GetUID();
    const std::int32_t now = Now();

    // The changed records are written as copies first; the records in the
    // list change only once every row is in.
    std::vector<CRecord*> affected;
    std::vector<std::unique_ptr<CRecord>> copies;
    for (int i = 0; i < m_records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(m_records.GetAt(i));
        if ((isType ? record->GetTypeUID() : record->GetCategoryUID()) != uid)
            continue;
        auto copy = std::make_unique<CRecord>(*record);
        if (isType) {
            // Without its type a record would fall back to "Field N" labels
            // and no mask, showing its hidden values in clear.
            vk::LeaveType(*copy, static_cast<const CTypeItem*>(item));
        } else {
            copy->SetCategoryUID(CUID());
            copy->SetCategoryLink(nullptr);
        }
        // A record deleted or kept here goes to the other computers as a
        // removal of its last change's time: the unlink is no change of it
        // there. Stamped anew, the removal would outrank edits others made
        // after it and take the record away again (one they had brought
        // back, or one a restore had).
        if (!record->IsDeleted() && !record->IsLocal()) {
            copy->SetSynced(false);
            // After the record's last change, whatever the clock says: a
            // stamp that went back would lose to older copies of the record.
            copy->SetTimeStamp(std::max(now, record->GetTimeStamp() + 1));
        }
        affected.push_back(record);
        copies.push_back(std::move(copy));
    }
    if (affected.empty())
        return true;
    std::vector<CRecord*> rows;
    for (auto& copy : copies)
        rows.push_back(copy.get());
    if (!WriteAll(m_path, rows, [](CSQLiteDBSession& s, CRecord* r) { return s.ReplaceRecordRow(r); }))
        return false;
    for (std::size_t i = 0; i < affected.size(); ++i) {
        CRecord* record = affected[i];
        if (isType) {
            vk::LeaveType(*record, static_cast<const CTypeItem*>(item));
        } else {
            record->SetCategoryUID(CUID());
            record->SetCategoryLink(nullptr);
        }
        record->SetFlags(copies[i]->GetFlags());
        record->SetTimeStamp(copies[i]->GetTimeStamp());
    }
    return true;
}
