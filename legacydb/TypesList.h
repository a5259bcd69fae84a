// The record types of a version-7 wallet, sorted by name.
#pragma once

#include <string>
#include <vector>

#include "legacydb/TypeItem.h"
#include "legacydb/UniqueList.h"

namespace VKDB7 {

class VKDB7_API CTypesList : public CUniqueList
{
    VKDB7_DECLARE_SERIAL(CTypesList)

public:
    CTypesList();
    ~CTypesList() override;

    int GetListType() const override;
    CBaseItem* MatchItem(const CBaseItem* item) const override;
    CBaseItem* CreateItem() const override;

    CTypeItem* GetType(const CUID& id) const;
    // The first type not marked deleted with that name, without regard to case.
    CTypeItem* GetTypeByName(const std::string& name) const;
    // The unique id of the n-th type not marked deleted; null past the end.
    CUID GetTypeIDByIndex(int n) const;
    // "Unfiled" when no type has the id.
    std::string GetTypeName(const CUID& id) const;
    // The icon index plus 3000; 3024 without a type.
    std::uint32_t GetTypeIcon(const CUID& id) const;
    std::uint8_t GetTypeIconIndex(const CUID& id) const;
    std::uint32_t GetIcon(std::uint8_t iconIndex) const;
    std::uint16_t GetTypeMask(const CUID& id) const;
    // The type's labels as GetLabel gives them, or without a type "Field%d"
    // with the index from 0.
    std::vector<std::string> GetTypeLabels(const CUID& id) const;
    // Without a type "Field1" to "Field9", and "Field10" for 9 and beyond.
    std::string GetLabel(const CUID& id, int index) const;
    void CreateDefaults();

    using CObjectList::Serialize;
    // Files before version 5 hold "CCategory" entries: those with an id become
    // types at the same place, the others are dropped.
    void Serialize(CArchive& ar, unsigned version);

protected:
    std::vector<const CRuntimeClass*> GetArchiveClasses(unsigned version) const override;

private:
    void ConvertOldEntries();
};

}  // namespace VKDB7
