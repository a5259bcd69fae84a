/*
 * Copies a type's or another record's labels, mask and icon into the record's own fields, then
 * sets the flag that puts them in force.
 */
#include "core/RecordLayout.h"

#include "core/Record.h"
#include "core/TypeItem.h"

namespace vk {

void LeaveType(CRecord& record, const CTypeItem* lost)
{
    if (!record.IsCustom() && lost) {
        for (int i = 0; i < CRecord::kValueCount && i < CTypeItem::kFieldCount; ++i)
            record.SetOwnLabel(i, lost->GetFieldLabel(i));
        record.SetMask(lost->GetMask());
        record.SetIconID(lost->GetIconID());
        // Without this flag GetMask would give 0 once the type link is null.
        record.SetCustom(1);
    }
    record.SetTypeUID(CUID());
    record.SetTypeLink(nullptr);
}

void TakeOwnLayout(CRecord& record, const CRecord& from)
{
    for (int i = 0; i < CRecord::kValueCount; ++i)
        record.SetOwnLabel(i, from.GetOwnLabel(i));
    // Forced, as a `from` that is not custom would otherwise give its type's mask.
    record.SetMask(from.GetMask(true));
    record.SetIconID(from.GetIconID(true));
    record.SetCustom(1);
}

} // namespace vk
