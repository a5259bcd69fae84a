/*
 * Fills, orders and reads the list of record types. CreateDefaults walks a constant table and
 * builds one heap item per row for the list; Sort reorders the items and then notes the change;
 * GetTypeLabels looks a type up by its identifier and falls back to numbered labels, so the caller
 * gets ten strings either way.
 */
#include "core/TypesList.h"

#include "core/NameSort.h"
#include "core/TypeItem.h"

namespace {

struct DefaultType {
    const char* name;
    // The identifier is made from this number through DefaultItemUID, not from the row's place, so
    // rows can move but a changed number makes lookups by the old identifier miss the type.
    unsigned number;
    int iconId;
    // Bit i stands for label i, counted from 0: Bank Accounts has 0x04, bit 2, its PIN; Credit
    // Cards has 0x12, bits 1 and 4, its Card # and PIN.
    int mask;
    const char* labels[CTypeItem::kFieldCount];
};

// In this order; the numbers are not consecutive.
const DefaultType kDefaultTypes[] = {
    {"Bank Accounts", 0x0001, 2, 0x04,
     {"Description", "Account #", "PIN", "Name", "Branch", "Phone #", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Clothes Size", 0x0004, 29, 0,
     {"Description", "Shirt Size", "Pant Size", "Shoe Size", "Dress Size", "Ring Size", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Combinations", 0x0005, 22, 0x02,
     {"Description", "Code", "Field 3", "Field 4", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Credit Cards", 0x0006, 3, 0x12,
     {"Description", "Card #", "Expir Date", "Name", "PIN", "Bank", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Email Accounts", 0x0007, 18, 0x04,
     {"Description", "Username", "Password", "POP3 Host", "SMTP Host", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Files", 0x0013, 31, 0,
     {"Description", "Document Type", "Creator", "Date", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Frequent Flyer", 0x0009, 16, 0,
     {"Description", "Number", "Name", "Date", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Identification", 0x000A, 24, 0x02,
     {"Description", "Number", "Name", "Date", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Insurance", 0x000B, 34, 0x02,
     {"Description", "Policy #", "Group #", "Insured", "Date", "Phone #", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Memberships", 0x000C, 35, 0,
     {"Description", "Account #", "Name", "Date", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Phone Numbers", 0x000D, 32, 0,
     {"Description", "Phone #", "Field 3", "Field 4", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Prescriptions", 0x000E, 9, 0,
     {"Description", "RX#", "Name", "Doctor", "Pharmacy", "Phone #", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Serial Numbers", 0x000F, 10, 0,
     {"Description", "Serial #", "Date", "Reseller", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Servers", 0x0014, 21, 0x04,
     {"Description", "Username", "Password", "Address", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Vehicles", 0x0010, 14, 0,
     {"Make/Model", "Lic Plate #", "VIN #", "Insurance", "Year", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
    {"Web Logins", 0x0012, 21, 0x04,
     {"Description", "Username", "Password", "URL", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"}},
};

}  // namespace

void CTypesList::CreateDefaults()
{
    for (const auto& entry : kDefaultTypes) {
        // The raw pointer is handed to the list by AddItem below; nothing in this loop deletes it.
        auto* type = new CTypeItem;
        type->SetUID(vk::DefaultItemUID(entry.number));
        type->SetNameText(QString::fromLatin1(entry.name));
        type->SetIconID(entry.iconId);
        type->SetMask(entry.mask);
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            type->SetFieldLabelText(i, QString::fromLatin1(entry.labels[i]));
        type->SetSynced(false);
        // A fixed stamp instead of the current time, so defaults made at different moments carry
        // the same one.
        type->SetTimeStamp(1);
        AddItem(type);
    }
}

void CTypesList::Sort()
{
    vk::SortItemsByName(m_items);
    // Comes after the reordering, and runs even when the items were already in order.
    vk::NoteItemsChanged();
}

void CTypesList::GetTypeLabels(const CUID& uid, QStringList& labels) const
{
    // GetFieldLabels appends, so strings left in the caller's list would push the labels away from
    // indexes 0 to 9.
    labels.clear();
    // The cast gives null for a null result and also for an item that is no CTypeItem; both end in
    // the numbered labels below.
    if (const auto* type = dynamic_cast<const CTypeItem*>(FindAnyByUID(uid))) {
        type->GetFieldLabels(labels);
        return;
    }
    for (int i = 1; i <= CTypeItem::kFieldCount; ++i)
        labels.append(QStringLiteral("Custom %1").arg(i));
}
