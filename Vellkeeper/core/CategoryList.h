// The wallet's categories.
#pragma once

#include "core/BaseList.h"

class CCategoryItem;

class CCategoryList : public CBaseList
{
public:
    int GetListType() const override { return CBaseItem::kListCategories; }

    // Appends "Business" and "Personal" with their fixed identifiers.
    void CreateDefaults();
    // Destroys the first item without identifier (a stored "Unfiled" entry),
    // then sorts by name without regard to case; equal names keep their order.
    void Sort();
};
