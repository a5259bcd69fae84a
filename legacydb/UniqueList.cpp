/*
 * Keeps items ordered by name without regard to case. InsertSorted finds a place by scanning and
 * relies on the list being sorted already; Resort orders the whole list at once.
 */
#include "legacydb/UniqueList.h"

#include <algorithm>

#include "legacydb/AnsiText.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_DYNAMIC(CUniqueList, CObjectList)

CUniqueList::CUniqueList() = default;
CUniqueList::~CUniqueList() = default;

void CUniqueList::AddWithNewID(CBaseItem* item)
{
    if (!item)
        return;
    // An id the item already has is kept.
    if (item->GetUniqueID().IsNull())
        item->SetUniqueID(CUID::Generate());
    InsertSorted(item);
}

void CUniqueList::InsertSorted(CBaseItem* item)
{
    if (!item)
        return;
    const std::string name = item->GetName();
    const auto at = std::find_if(m_items.begin(), m_items.end(), [&](const std::unique_ptr<CBaseItem>& other) {
        return detail::CompareNoCase(other->GetName(), name) >= 0;
    });
    // The list owns the item from here on; the caller must not delete it.
    m_items.insert(at, std::unique_ptr<CBaseItem>(item));
}

void CUniqueList::Resort()
{
    // Inserting one by one is quadratic; a stable sort of the reversed list
    // gives the same order.
    std::reverse(m_items.begin(), m_items.end());
    // "Bank", "Auto", "bank" is reversed to "bank", "Auto", "Bank" and sorts to "Auto", "bank",
    // "Bank". Stability keeps the reversed order of equal names.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const std::unique_ptr<CBaseItem>& a, const std::unique_ptr<CBaseItem>& b) {
                         return detail::CompareNoCase(a->GetName(), b->GetName()) < 0;
                     });
}

}  // namespace VKDB7
