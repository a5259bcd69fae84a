/*
 * Builds wallets whose records follow from their numbers alone, so the same range gives the same
 * texts and identifiers. Filling a wallet first makes sure types and categories exist, since each
 * record is then tied to one of both before it joins the record list.
 */
#include "support/BenchRecords.h"

#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

namespace vkbench {

CUID RecordUID(std::uint32_t n)
{
    // The number follows a fixed prefix, high byte first: 258 ends in 0, 0, 1, 2.
    const std::uint8_t id[8] = {0x42, 0x42, 0, 0, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    return CUID::FromBytes(id);
}

CRecord* MakeRecord(int n)
{
    auto* r = new CRecord;
    r->SetUID(RecordUID(static_cast<std::uint32_t>(n)));
    // Record ids start at 1, for number 0.
    r->SetDUID(n + 1);
    // 7919 and 100003 share no factor, so numbers 0 to 100002 get distinct spreads: 13 gives
    // 102947 - 100003 = 2944. The product is widened because it outgrows a 32-bit int past n =
    // 271181.
    const int spread = static_cast<int>(static_cast<long long>(n) * 7919 % 100003);
    r->SetValueText(0, QString("Site %1").arg(spread));
    r->SetValueText(1, QString("user%1@example.org").arg(n));
    r->SetValueText(2, QString("Pass%1word").arg(spread));
    r->SetValueText(3, QString("https://site%1.example.org/").arg(n));
    for (int v = 4; v < CRecord::kDateModifiedValue; ++v)
        r->SetValueText(v, QString("value %1 of record %2").arg(v).arg(n));
    if (n % 10 == 3)
        r->SetValueText(5, QString("Café Zürich, Straße %1").arg(n));
    r->SetValueText(CRecord::kDateModifiedValue, QStringLiteral("March 14, 2024"));
    r->SetNotesText(n % 50 == 7 ? QString("Σημειώσεις %1: a line or two of text that a person keeps.").arg(n)
                                : QString("Notes for site %1, a line or two of text that a person keeps.").arg(n));
    return r;
}

void AddWebLogins(CDatabaseObj& wallet, int count, int first)
{
    if (wallet.GetTypesList().GetCount() == 0)
        wallet.GetTypesList().CreateDefaults();
    if (wallet.GetCategoryList().GetCount() == 0)
        wallet.GetCategoryList().CreateDefaults();
    auto* logins = static_cast<CTypeItem*>(wallet.GetTypesList().FindByName("Web Logins"));
    const CCategoryList& categories = wallet.GetCategoryList();
    for (int n = first; n < first + count; ++n) {
        CRecord* r = MakeRecord(n);
        r->SetType(logins);
        // Categories take turns: with two, even numbers get the first and odd ones the second.
        r->SetCategoryUID(categories.GetAt(n % categories.GetCount())->GetUID());
        wallet.GetRecordList().AddItem(r);
    }
}

} // namespace vkbench
