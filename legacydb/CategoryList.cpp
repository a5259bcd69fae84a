/*
 * Finds categories by id, name or position and tells the list base which class to create and
 * accept. Lookups scan m_items from the front and return the first match as a plain pointer that
 * the list still owns.
 */
#include "legacydb/CategoryList.h"

#include "legacydb/AnsiText.h"
#include "legacydb/Archive.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CCategoryList, CUniqueList)

CCategoryList::CCategoryList() = default;
CCategoryList::~CCategoryList() = default;

int CCategoryList::GetListType() const
{
    return 2;
}

// The base match takes precedence; the unique id decides only when that finds nothing.
CBaseItem* CCategoryList::MatchItem(const CBaseItem* item) const
{
    if (CBaseItem* match = CObjectList::MatchItem(item))
        return match;
    return item ? GetCategory(item->GetUniqueID()) : nullptr;
}

CBaseItem* CCategoryList::CreateItem() const
{
    return new CCategoryItem;
}

// Finds categories marked deleted as well, unlike the lookups by name and by index.
CCategoryItem* CCategoryList::GetCategory(const CUID& id) const
{
    for (const auto& item : m_items)
        if (item->GetUniqueID() == id)
            return dynamic_cast<CCategoryItem*>(item.get());
    return nullptr;
}

CCategoryItem* CCategoryList::GetCategoryByName(const std::string& name) const
{
    for (const auto& item : m_items)
        if (!item->IsDeleted() && detail::EqualsNoCase(item->GetName(), name))
            return dynamic_cast<CCategoryItem*>(item.get());
    return nullptr;
}

CUID CCategoryList::GetCategoryIDByIndex(int n) const
{
    for (const auto& item : m_items)
        if (!item->IsDeleted() && n-- == 0)
            return item->GetUniqueID();
    return CUID();
}

std::string CCategoryList::GetCategoryName(const CUID& id) const
{
    const CCategoryItem* category = GetCategory(id);
    return category ? category->GetName() : "Unfiled";
}

void CCategoryList::CreateDefaults() {}

std::vector<const CRuntimeClass*> CCategoryList::GetArchiveClasses(unsigned) const
{
    return {&CCategoryItem::classCCategoryItem};
}

void CCategoryList::Serialize(CArchive& ar, unsigned version)
{
    // Returns before reading anything, so the archive stays at the same position for whatever
    // follows.
    if (ar.IsLoading() && version < 5)
        return;
    const auto allowed = GetArchiveClasses(version);
    SerializeItems(ar, allowed);
}

}  // namespace VKDB7
