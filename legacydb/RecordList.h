// The records of a version-7 wallet, in file order.
#pragma once

#include <cstdint>
#include <string>

#include "legacydb/ObjectList.h"
#include "legacydb/Record.h"

namespace VKDB7 {

class CTypeItem;

class VKDB7_API CRecordList : public CObjectList
{
    VKDB7_DECLARE_SERIAL(CRecordList)

public:
    CRecordList();
    ~CRecordList() override;

    int GetListType() const override;
    CBaseItem* CreateItem() const override;

    using CObjectList::GetCount;
    using CObjectList::GetRecord;
    using CObjectList::SetDeleted;
    // Records in view for the two filters (CUID::All() matches everything).
    int GetCount(const CUID& typeFilter, const CUID& categoryFilter) const;
    // The n-th record in view, from 0; null past the end.
    CRecord* GetRecord(const CUID& typeFilter, const CUID& categoryFilter, int n) const;
    // Marks the record deleted (it stays in the list); with a database path
    // its attachment file is deleted too.
    virtual void SetDeleted(CBaseItem* item, const std::string& databasePath);
    CRecord* GetRecordByID(std::uint32_t recordId) const;

    using CObjectList::Serialize;
    void Serialize(CArchive& ar, unsigned version);
    // 40 bytes into or from the buffer, then the list.
    void LegacySerialize(CArchive& ar, std::uint8_t crib[40]);
    // For every record of the type not marked deleted: clears the own labels
    // of the bits in labelsToClear, copies the type's mask bits of maskBits,
    // and the type's icon when asked; each such record then needs sync.
    void UpdateRecordsOnTypeChange(const CTypeItem& type, std::uint16_t labelsToClear, std::uint16_t maskBits,
                                   bool updateIcon);

protected:
    std::vector<const CRuntimeClass*> GetArchiveClasses(unsigned version) const override;
};

}  // namespace VKDB7
