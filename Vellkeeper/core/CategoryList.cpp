/*
 * Appends two starter categories with constant identifiers, and sorts the list by name before
 * reporting the change.
 */
#include "core/CategoryList.h"

#include "core/CategoryItem.h"
#include "core/NameSort.h"

void CCategoryList::CreateDefaults()
{
    static const struct {
        const char* name;
        unsigned number;
    } kDefaults[] = {{"Business", 0x0033}, {"Personal", 0x0034}};

    for (const auto& entry : kDefaults) {
        auto* category = new CCategoryItem;
        category->SetUID(vk::DefaultItemUID(entry.number));
        // Encrypts under the open wallet's key, so that key must be in place first.
        category->SetNameText(QString::fromLatin1(entry.name));
        category->SetSynced(false);
        category->SetTimeStamp(1);
        AddItem(category);
    }
}

void CCategoryList::Sort()
{
    vk::SortItemsByName(m_items);
    vk::NoteItemsChanged();
}
