// The categories of a version-7 wallet, sorted by name.
#pragma once

#include <string>

#include "legacydb/CategoryItem.h"
#include "legacydb/UniqueList.h"

namespace VKDB7 {

class VKDB7_API CCategoryList : public CUniqueList
{
    VKDB7_DECLARE_SERIAL(CCategoryList)

public:
    CCategoryList();
    ~CCategoryList() override;

    int GetListType() const override;
    CBaseItem* MatchItem(const CBaseItem* item) const override;
    CBaseItem* CreateItem() const override;

    CCategoryItem* GetCategory(const CUID& id) const;
    // The first category not marked deleted with that name, without regard to case.
    CCategoryItem* GetCategoryByName(const std::string& name) const;
    // The unique id of the n-th category not marked deleted; null past the end.
    CUID GetCategoryIDByIndex(int n) const;
    // "Unfiled" when no category has the id.
    std::string GetCategoryName(const CUID& id) const;
    void CreateDefaults();

    using CObjectList::Serialize;
    // Files before version 5 have no categories list.
    void Serialize(CArchive& ar, unsigned version);

protected:
    std::vector<const CRuntimeClass*> GetArchiveClasses(unsigned version) const override;
};

}  // namespace VKDB7
