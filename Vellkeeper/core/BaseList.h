// An owning list of wallet items, in list order, with look-ups by identifier
// and name. Look-ups are linear and take the first match.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/BaseItem.h"

class CBaseList
{
public:
    CBaseList() = default;
    virtual ~CBaseList();
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    virtual int GetListType() const = 0;
    // Takes the first item with this identifier out of the list, keeping the
    // order of the rest; the caller owns it then. None when no item has it.
    virtual CBaseItem* RemoveItem(const CUID& uid);
    // Every item, deleted ones included.
    virtual int GetCount() const;
    // None for an index outside the list.
    virtual CBaseItem* GetAt(int index) const;

    // Appends the item, which the list then owns; a null identifier is first
    // replaced by a new one.
    void AddItem(CBaseItem* item);
    // Appends the items in their order, which the list then owns, without
    // reading them: each already has an identifier that is not null (a load's
    // readers give a new one where AddItem would, on their own threads).
    void AppendItems(std::vector<std::unique_ptr<CBaseItem>>& items);
    // None for the null identifier.
    CBaseItem* FindByUID(const CUID& uid) const;
    // The null identifier included.
    CBaseItem* FindAnyByUID(const CUID& uid) const;
    // FindByUID for each identifier, in their order, in one pass over the
    // list (a look-up per identifier would be quadratic for a large choice).
    std::vector<CBaseItem*> FindEachByUID(std::span<const CUID> uids) const;
    // The first item not deleted whose decrypted name equals the text without
    // regard to case.
    CBaseItem* FindByName(const QString& name) const;
    // The decrypted name of that item, else "Unfiled".
    QString GetNameByUID(const CUID& uid) const;
    // The identifier of the n-th item not deleted; null past the last one.
    CUID GetUIDAt(int n) const;
    // changed clears every item's synced bit; otherwise sets it.
    void SetChangedMarks(bool changed);
    // Destroys every item.
    void DeleteAll();
    // Destroys every item for which drop holds, keeping the order of the rest.
    void DeleteIf(const std::function<bool(const CBaseItem&)>& drop);
    // Empties the list without destroying the items, whose owners are elsewhere.
    void DetachAll();

protected:
    // Told of every item that joins or leaves the list, so that a list can
    // keep an index of its own.
    virtual void OnItemAdded(const CBaseItem& /*item*/) {}
    virtual void OnItemRemoved(const CBaseItem& /*item*/) {}
    virtual void OnItemsCleared() {}

    std::vector<std::unique_ptr<CBaseItem>> m_items;
};
