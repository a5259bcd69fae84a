/*
 * Answers name lookups from a hash of earlier hits and falls back to the list when an entry is
 * absent or no longer fits. An entry holds an identifier, not a pointer, so each hit goes through
 * the list again and can't return an item the list has dropped. The exactness setting has to be
 * chosen before the first lookup, because keys and checks already stored were made under the old
 * one.
 */
#include "core/ImportNameCache.h"

#include "core/BaseItem.h"
#include "core/BaseList.h"
#include "core/Bytes.h"

CBaseItem* CImportNameCache::FindByName(const CBaseList& list, const QString& name)
{
    QHash<QString, SKnown>& names = Names(list);
    const QString key = Key(name);
    if (const auto it = names.find(key); it != names.end()) {
        SKnown& known = it.value();
        CBaseItem* item = list.FindByUID(known.uid);
        const UserBytes* itemName = item ? item->GetNameBytes() : nullptr;
        if (item && !item->IsDeleted() && itemName) {
            // The same bytes read as the same name: no need to decrypt again.
            if (known.checkedName == name && itemName->Compare(known.checkedBytes) == 0)
                return item;
            if (Matches(itemName->GetWideText(), name)) {
                known.checkedName = name;
                known.checkedBytes.Assign(*itemName);
                return item;
            }
        }
        // The item is gone, deleted, nameless or renamed. The scan below may still find another
        // item of that name, and a miss stores nothing.
        names.erase(it);
    }
    CBaseItem* item = FindInList(list, name);
    if (item) {
        // The list found it by that name, so its bytes are checked for it.
        const UserBytes* itemName = item->GetNameBytes();
        names.insert(key, SKnown{item->GetUID(), name, itemName ? Bytes(*itemName) : Bytes()});
    }
    return item;
}

void CImportNameCache::Remember(const CBaseList& list, const QString& name, const CBaseItem& item)
{
    // With no name checked yet, the first lookup of a non-empty name decrypts the item's name once
    // and then fills in both fields.
    Names(list).insert(Key(name), SKnown{item.GetUID(), QString(), Bytes()});
    m_added.insert(item.GetUID());
}

bool CImportNameCache::WasAdded(const CBaseItem& item) const
{
    return m_added.count(item.GetUID()) != 0;
}

QHash<QString, CImportNameCache::SKnown>& CImportNameCache::Names(const CBaseList& list)
{
    // Separate maps keep a type and a category of the same name from replacing each other's entry.
    switch (list.GetListType()) {
    case CBaseItem::kListTypes:
        return m_types;
    case CBaseItem::kListCategories:
        return m_categories;
    default:
        return m_others;
    }
}

CBaseItem* CImportNameCache::FindInList(const CBaseList& list, const QString& name) const
{
    if (!m_exact)
        return list.FindByName(name);
    for (int i = 0; i < list.GetCount(); ++i) {
        CBaseItem* item = list.GetAt(i);
        const UserBytes* itemName = item ? item->GetNameBytes() : nullptr;
        if (item && !item->IsDeleted() && itemName && itemName->GetWideText() == name)
            return item;
    }
    return nullptr;
}
