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
    // Names compare as they stand: "BANK" is not "Bank". A restore brings
    // back the wallet's own names, which may differ only in case.
    void SetExactNames(bool exact) { m_exact = exact; }
    bool ExactNames() const { return m_exact; }
    // A restore's type line named "Unfiled" at full length names a type of
    // that name (a sync or a handheld can bring one): the backup writes the
    // line that stands for no type shorter, and no category as an empty text.
    void SetUnfiledTypeIsItem(bool item) { m_unfiledTypeIsItem = item; }
    bool UnfiledTypeIsItem() const { return m_unfiledTypeIsItem; }
    // What list.FindByName(name) answers (with exact names: the first live
    // item of exactly that name).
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
    QString Key(const QString& name) const { return m_exact ? name : name.toCaseFolded(); }
    bool Matches(const QString& itemName, const QString& name) const
    {
        return m_exact ? itemName == name : itemName.compare(name, Qt::CaseInsensitive) == 0;
    }
    CBaseItem* FindInList(const CBaseList& list, const QString& name) const;

    bool m_exact = false;
    bool m_unfiledTypeIsItem = false;

    QHash<QString, SKnown> m_types;
    QHash<QString, SKnown> m_categories;
    QHash<QString, SKnown> m_others;
    std::unordered_set<CUID, CUIDHash> m_added;
};
