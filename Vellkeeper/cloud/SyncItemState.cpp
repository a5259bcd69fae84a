/*
 * Compares a wallet item with the copy made for its upload, field by field, and stops at the first
 * difference. The three overloads share SameBase for ids, time stamp and flags, then compare the
 * contents their own kind of item has. A field added to an item needs a comparison here, or an
 * edit to it alone could go unnoticed.
 */
#include "cloud/SyncItemState.h"

#include <cstring>

#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/TypeItem.h"

namespace cloud {
namespace {

bool SameBase(const CBaseItem& wallet, const CBaseItem& sent, std::uint32_t addedToCopy)
{
    // The extra flag is merged into the wallet side only. A kept-local record without the deleted
    // flag therefore matches a copy that has it, and differs from a copy that lacks it.
    const std::uint32_t ignore = CBaseItem::kFlagSynced;
    return wallet.GetUID() == sent.GetUID() && wallet.GetDUID() == sent.GetDUID() &&
           wallet.GetTimeStamp() == sent.GetTimeStamp() &&
           ((wallet.GetFlags() | addedToCopy) & ~ignore) == (sent.GetFlags() & ~ignore);
}

}  // namespace

bool SameBytes(const Bytes& a, const Bytes& b)
{
    // Equal lengths of zero settle the matter before memcmp, which must not be handed a null
    // pointer even for no bytes.
    return a.Length() == b.Length() && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), a.Length()) == 0);
}

bool StillAsSent(const CRecord& wallet, const CRecord& sent)
{
    const std::uint32_t added = wallet.IsLocal() ? CBaseItem::kFlagDeleted : 0;
    if (!SameBase(wallet, sent, added) || wallet.GetCategoryUID() != sent.GetCategoryUID() ||
        wallet.GetTypeUID() != sent.GetTypeUID() || wallet.GetCustom() != sent.GetCustom() ||
        !SameBytes(wallet.GetNotes(), sent.GetNotes()) ||
        !SameBytes(wallet.GetAttachmentName(), sent.GetAttachmentName()) ||
        !SameBytes(wallet.GetAttachmentKey(), sent.GetAttachmentKey()))
        return false;
    for (int i = 0; i < CRecord::kValueCount; ++i)
        if (!SameBytes(wallet.GetValue(i), sent.GetValue(i)))
            return false;
    // Own icon, mask and labels are compared for custom records only, so in other records a
    // difference there does not count as an edit.
    if (wallet.IsCustom()) {
        if (wallet.GetIconID(true) != sent.GetIconID(true) || wallet.GetMask(true) != sent.GetMask(true))
            return false;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            if (!SameBytes(wallet.GetOwnLabel(i), sent.GetOwnLabel(i)))
                return false;
    }
    return true;
}

bool StillAsSent(const CTypeItem& wallet, const CTypeItem& sent)
{
    if (!SameBase(wallet, sent, 0) || !SameBytes(wallet.GetName(), sent.GetName()) ||
        wallet.GetMask() != sent.GetMask() || wallet.GetIconID() != sent.GetIconID())
        return false;
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        if (!SameBytes(wallet.GetFieldLabel(i), sent.GetFieldLabel(i)))
            return false;
    return true;
}

bool StillAsSent(const CCategoryItem& wallet, const CCategoryItem& sent)
{
    return SameBase(wallet, sent, 0) && SameBytes(wallet.GetName(), sent.GetName());
}

}  // namespace cloud
