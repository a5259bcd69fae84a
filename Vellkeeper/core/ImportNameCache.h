// The types and categories one import has found by name, so that a row
// takes no scan of a list with every name decrypted. Names compare without
// regard to case, as the lists compare them. A remembered item is taken
// again by its identifier and its name is checked, so one deleted, removed
// or renamed meanwhile is looked up afresh.
#pragma once

#include <QHash>
#include <QString>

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

private:
    QHash<QString, CUID>& Names(const CBaseList& list);

    QHash<QString, CUID> m_types;
    QHash<QString, CUID> m_categories;
    QHash<QString, CUID> m_others;
};
