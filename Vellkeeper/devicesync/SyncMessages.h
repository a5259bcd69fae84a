// The messages a handheld sync posts to the windows that follow it: their
// numbers, and how the parameters that carry values are packed. Parameters
// travel by value: a posted message runs later on the receiver's thread and
// must never point into the sync's memory, which may be gone by then.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>

namespace vk::msg {
// wParam, lParam: 0.
constexpr unsigned WM_SYNC_STARTED = 0x506;
// wParam: the sync's counts (SyncCountsParam); lParam: bit 0 set when the
// sync changed the desktop wallet, bit 1 when it wrote custom icons, bit 2
// when it completed, bit 3 when the handheld's last answer never came, bit 4
// when a handheld that stopped had its merge kept (the wallet changed after
// it), bit 5 when the data folder was put back as it was before the sync,
// bits 4 and 5 together when it was to be put back and could not be (the
// merge stayed), bit 6 when the desktop's records replaced the handheld's
// ("Desktop Overwrites Device": the counts are the handheld's changes); the
// rest says which sync it was (SyncEndParam).
constexpr unsigned WM_SYNC_FINISHED = 0x507;
constexpr qintptr kSyncWalletChanged = 1;
constexpr qintptr kSyncIconsWritten = 2;
constexpr qintptr kSyncCompleted = 4;
constexpr qintptr kSyncUnanswered = 8;
constexpr qintptr kSyncStopKept = 16;
constexpr qintptr kSyncPutBack = 32;
constexpr qintptr kSyncPutBackFailed = kSyncStopKept | kSyncPutBack;
constexpr qintptr kSyncHandheldReplaced = 64;
constexpr bool PutBackFailed(qintptr flags)
{
    return (flags & kSyncPutBackFailed) == kSyncPutBackFailed;
}
// Parameters not used.
constexpr unsigned WM_SYNC_PROGRESS_TEXT = 0x508;
// wParam: the new SyncStatus.
constexpr unsigned WM_SYNC_STATUS = 0x509;
// What became of the put-back of a handheld's own file asked for from the
// summary of a "Desktop Overwrites Device" (wParam: vk::EHandheldPutBack);
// lParam: which handheld and whose overwrite (SyncEndParam, no flags).
constexpr unsigned WM_HANDHELD_PUT_BACK = 0x50A;
// A file the handheld sent could not be taken whole (too large for its
// frame, or not stored), so the sync failed; posted before the sync's
// WM_SYNC_FINISHED. wParam: what the file was; lParam: which handheld
// (SyncEndParam, with kSyncWalletChanged when the merge stayed).
constexpr unsigned WM_HANDHELD_FILE_REFUSED = 0x50B;
constexpr qintptr kRefusedAttachment = 1;
constexpr qintptr kRefusedIcon = 2;

// What a handheld sync added, deleted and modified.
struct SSyncCounts
{
    std::uint32_t added = 0;
    std::uint32_t deleted = 0;
    std::uint32_t modified = 0;

    bool operator==(const SSyncCounts&) const = default;
};

// The counts in one message parameter: 21 bits each, a larger count kept
// at the largest that fits.
static_assert(sizeof(qintptr) >= 8, "the sync counts need a 64-bit message parameter");
inline constexpr std::uint32_t kMaxSyncCount = (1u << 21) - 1;

constexpr qintptr SyncCountsParam(const SSyncCounts& counts)
{
    const auto field = [](std::uint32_t n) { return static_cast<quint64>(std::min(n, kMaxSyncCount)); };
    return static_cast<qintptr>(field(counts.added) | field(counts.deleted) << 21 | field(counts.modified) << 42);
}

constexpr SSyncCounts SyncCountsOf(qintptr wParam)
{
    const auto bits = static_cast<quint64>(wParam);
    return {static_cast<std::uint32_t>(bits & kMaxSyncCount), static_cast<std::uint32_t>(bits >> 21 & kMaxSyncCount),
            static_cast<std::uint32_t>(bits >> 42 & kMaxSyncCount)};
}

// Which handheld a finished sync was with, and which merge it made.
struct SSyncOrigin
{
    enum EKind : std::uint8_t { kUnknown, kiPhone, kAndroid, kBlackBerry, kWindowsPhone };
    EKind kind = kUnknown;
    // The handheld's IPv4 address, the first byte of the dotted form in the
    // highest 8 bits; 0 when unknown.
    std::uint32_t address = 0;
    // The number of the merge the sync made, kept to its lowest 22 bits;
    // 0 when it made none.
    std::uint32_t merge = 0;

    bool operator==(const SSyncOrigin&) const = default;
};
inline constexpr std::uint32_t kSyncMergeMask = (1u << 22) - 1;

// The flags (the bits above) with the origin: the kind in bits 7-9, the
// address in bits 10-41, the merge in bits 42-63.
constexpr qintptr SyncEndParam(qintptr flags, const SSyncOrigin& origin)
{
    return static_cast<qintptr>((static_cast<quint64>(flags) & 0x7F) | (static_cast<quint64>(origin.kind) & 7) << 7 |
                                static_cast<quint64>(origin.address) << 10 |
                                static_cast<quint64>(origin.merge & kSyncMergeMask) << 42);
}

constexpr SSyncOrigin SyncOriginOf(qintptr lParam)
{
    const auto bits = static_cast<quint64>(lParam);
    return {static_cast<SSyncOrigin::EKind>(bits >> 7 & 7), static_cast<std::uint32_t>(bits >> 10 & 0xFFFFFFFFu),
            static_cast<std::uint32_t>(bits >> 42 & kSyncMergeMask)};
}
}  // namespace vk::msg
