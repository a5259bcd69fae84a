#include "core/ImportNameCache.h"

#include "core/BaseItem.h"
#include "core/BaseList.h"
#include "core/Bytes.h"

CBaseItem* CImportNameCache::FindByName(const CBaseList& list, const QString& name)
{
    QHash<QString, CUID>& names = Names(list);
    const QString key = name.toCaseFolded();
    if (const auto it = names.constFind(key); it != names.constEnd()) {
        CBaseItem* item = list.FindByUID(it.value());
        const UserBytes* itemName = item ? item->GetNameBytes() : nullptr;
        if (item && !item->IsDeleted() && itemName &&
            itemName->GetWideText().compare(name, Qt::CaseInsensitive) == 0)
            return item;
        names.erase(it);
    }
    CBaseItem* item = list.FindByName(name);
    if (item)
        names.insert(key, item->GetUID());
    return item;
}

void CImportNameCache::Remember(const CBaseList& list, const QString& name, const CBaseItem& item)
{
    Names(list).insert(name.toCaseFolded(), item.GetUID());
}

QHash<QString, CUID>& CImportNameCache::Names(const CBaseList& list)
{
    switch (list.GetListType()) {
    case CBaseItem::kListTypes:
        return m_types;
    case CBaseItem::kListCategories:
        return m_categories;
    default:
        return m_others;
    }
}
