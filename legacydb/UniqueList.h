// A list kept sorted by name, whose items carry unique ids: the base of the
// types and categories lists.
#pragma once

#include "legacydb/ObjectList.h"

namespace VKDB7 {

class VKDB7_API CUniqueList : public CObjectList
{
    VKDB7_DECLARE_DYNAMIC(CUniqueList)

public:
    CUniqueList();
    ~CUniqueList() override;

    // Gives the item a new unique id when it has none, then InsertSorted.
    void AddWithNewID(CBaseItem* item);
    // Inserts before the first item whose name is equal or greater without
    // regard to case, or at the tail.
    void InsertSorted(CBaseItem* item);
    // Sorts by name as if every item were inserted again in turn, which puts
    // items of equal names in reverse order of their former places.
    void Resort();
};

}  // namespace VKDB7
