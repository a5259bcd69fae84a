/*
 * Adds to the owning list what only records need: counting and picking by type and category,
 * deletion together with the attachment, and carrying a changed type over to its records. The
 * filtered GetCount and GetRecord share IsInView, so with the same filters valid positions run
 * from 0 to the count minus 1. Deletions and type changes only mark records for syncing; freeing
 * is left to the base list.
 */
#include "legacydb/RecordList.h"

#include "legacydb/Archive.h"
#include "legacydb/TypeItem.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CRecordList, CObjectList)

CRecordList::CRecordList() = default;
CRecordList::~CRecordList() = default;

int CRecordList::GetListType() const
{
    return 0;
}

CBaseItem* CRecordList::CreateItem() const
{
    return new CRecord;
}

int CRecordList::GetCount(const CUID& typeFilter, const CUID& categoryFilter) const
{
    int count = 0;
    for (const auto& item : m_items)
        if (const auto* record = dynamic_cast<const CRecord*>(item.get()))
            count += record->IsInView(typeFilter, categoryFilter) ? 1 : 0;
    return count;
}

CRecord* CRecordList::GetRecord(const CUID& typeFilter, const CUID& categoryFilter, int n) const
{
    for (const auto& item : m_items) {
        auto* record = dynamic_cast<CRecord*>(item.get());
        // The counter falls only for records in view, because && stops before it for the others.
        // With n = 1 the first match is passed over and the second returned; a negative n finds
        // nothing.
        if (record && record->IsInView(typeFilter, categoryFilter) && n-- == 0)
            return record;
    }
    return nullptr;
}

void CRecordList::SetDeleted(CBaseItem* item, const std::string& databasePath)
{
    auto* record = dynamic_cast<CRecord*>(item);
    if (!record)
        return;
    // Without a database path the attachment and its fields stay.
    if (record->HasAttachment() && !databasePath.empty())
        record->RemoveAttachment(databasePath);
    // Unlike the base list's three-argument SetDeleted, this one also keeps records that were
    // never synced, so the caller's pointer remains valid.
    record->SetNeedsSync(true);
    record->SetDeleted(true);
    record->setCloudSync(false);
}

CRecord* CRecordList::GetRecordByID(std::uint32_t recordId) const
{
    for (const auto& item : m_items)
        if (auto* record = dynamic_cast<CRecord*>(item.get()); record && record->GetRecordID() == recordId)
            return record;
    return nullptr;
}

std::vector<const CRuntimeClass*> CRecordList::GetArchiveClasses(unsigned) const
{
    return {&CRecord::classCRecord};
}

void CRecordList::Serialize(CArchive& ar, unsigned version)
{
    // The given version only selects the classes allowed on reading; stored objects are still
    // written with the archive's own version.
    const auto allowed = GetArchiveClasses(version);
    SerializeItems(ar, allowed);
}

void CRecordList::LegacySerialize(CArchive& ar, std::uint8_t crib[40])
{
    // The 40 bytes come before the list in the archive, so they must be moved first. Loading
    // overwrites the caller's buffer.
    if (ar.IsStoring())
        ar.Write(crib, 40);
    else
        ar.Read(crib, 40);
    CObjectList::Serialize(ar);
}

void CRecordList::UpdateRecordsOnTypeChange(const CTypeItem& type, std::uint16_t labelsToClear,
                                            std::uint16_t maskBits, bool updateIcon)
{
    const CUID typeId = type.GetUniqueID();
    for (const auto& item : m_items) {
        auto* record = dynamic_cast<CRecord*>(item.get());
        // IsInView also leaves out deleted records, which keep their labels and mask.
        if (!record || !record->IsInView(typeId, CUID::All()))
            continue;
        // labelsToClear 5 clears own labels 0 and 2, so the type's labels show again. maskBits
        // tells which mask bits to take over; whether they end up set depends on the type.
        for (int i = 0; i < kCustomCount; ++i) {
            if ((labelsToClear >> i) & 1)
                record->ClearFieldLabel(i);
            if ((maskBits >> i) & 1)
                record->SetMask(i, type.GetMask(i));
        }
        if (updateIcon)
            record->SetIconIndex(type.GetIconIndex());
        // Each record of the type is marked for syncing, even when no bit was given and the icon
        // is not updated.
        record->SetNeedsSync(true);
        record->renewTimeStamp();
        record->setCloudSync(false);
    }
}

}  // namespace VKDB7
