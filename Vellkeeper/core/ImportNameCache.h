// The types and categories one import has found by name, so that a row
// takes no scan of a list with every name decrypted. Names compare without
// regard to case, as the lists compare them. A remembered item is taken
// again by its identifier and its name is checked, so one deleted, removed
// or renamed meanwhile is looked up afresh. The name is decrypted for that
// check only when the item's encrypted name or the name asked for differ
// from the last check that matched.
#pragma once

#include <QHash>
#include <QString>
#include <unordered_set>

#include "core/Bytes.h"
#include "core/UID.h"

class CBaseItem;
class CBaseList;

class CImportNameCache
{
public:
    // What list.FindByName(name) answers.
    CBaseItem* FindByName(const CBaseList& list, const QString& name);
    // An item just added to the list under that name.
    void Remember(const CBaseList& list, const QString& name, const CBaseItem& item);
    // The item is one Remember was told of: one this import added.
    bool WasAdded(const CBaseItem& item) const;

private:
    struct SKnown
    {
        CUID uid;
        QString checkedName;  // the name last found to match...
        Bytes checkedBytes;   // ...the item's encrypted name as it was then
    };
    QHash<QString, SKnown>& Names(const CBaseList& list);

    QHash<QString, SKnown> m_types;
    QHash<QString, SKnown> m_categories;
    QHash<QString, SKnown> m_others;
    std::unordered_set<CUID, CUIDHash> m_added;
};
