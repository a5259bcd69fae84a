// The wallet's record types.
#pragma once

#include <QStringList>

#include "core/BaseList.h"

class CTypeItem;

class CTypesList : public CBaseList
{
public:
    int GetListType() const override { return CBaseItem::kListTypes; }

    // Appends the sixteen default types with their fixed identifiers.
    void CreateDefaults();
    // As CCategoryList::Sort.
    void Sort();
    // Ten labels: the type's, or "Custom 1" to "Custom 10" when no type has
    // this identifier.
    void GetTypeLabels(const CUID& uid, QStringList& labels) const;
};
