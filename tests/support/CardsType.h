// A record type with a layout of its own ("Cards": two hidden values, its
// own icon and labels), and what a record that lost it must still show, for
// the tests of a deleted type on every road.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>

#include "core/Record.h"
#include "core/TypeItem.h"

namespace vktest {

inline constexpr std::int32_t kCardsMask = (1 << 1) | (1 << 4);
inline constexpr std::int32_t kCardsIcon = 3;

// A new "Cards" type of the given identifier, stamped 1000; the caller adds it.
inline CTypeItem* NewCardsType(const CUID& uid, bool deleted = false)
{
    auto* type = new CTypeItem();
    type->SetUID(uid);
    type->SetNameText("Cards");
    type->SetMask(kCardsMask);
    type->SetIconID(kCardsIcon);
    const QStringList labels = {"Description", "Card #", "Expires", "Name",    "PIN",
                                "Bank",        "Field 7", "Field 8", "Field 9", "Date Modified"};
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        type->SetFieldLabelText(i, labels[i]);
    type->SetTimeStamp(1000);
    type->SetDeleted(deleted);
    return type;
}

// The record has no type and keeps the type's layout: its mask, icon, and
// the two values the type hides hidden.
inline void ExpectKeptCardsLayout(const CRecord& record)
{
    EXPECT_TRUE(record.GetTypeUID().IsNull());
    EXPECT_TRUE(record.IsCustom());
    EXPECT_EQ(record.GetMask(), kCardsMask);
    EXPECT_EQ(record.GetIconID(), kCardsIcon);
    EXPECT_EQ(record.GetFieldDisplayText(1, true), "****");
    EXPECT_EQ(record.GetFieldDisplayText(4, true), "****");
}

}  // namespace vktest
