// The main frame's private messages: their numbers, and how the parameters of
// those that carry values are packed, in one place for the senders and the
// frame alike. Parameters travel by value: a posted message runs later on the
// interface thread and must never point into its sender's memory.
#pragma once

#include "devicesync/SyncMessages.h"

namespace vk::msg {
// WM_SYNC_STARTED and WM_SYNC_FINISHED, with the counts' packing, come from
// the handheld sync.
constexpr unsigned WM_CLOUD_SYNC_DONE = 0x512;
constexpr unsigned WM_RECORDS_CHANGED = 0x513;
constexpr unsigned WM_ACCOUNT_CHECKED = 0x517;
constexpr unsigned WM_SET_BUSY = 0x51B;
constexpr unsigned WM_ACCOUNT_INFO_CHANGED = 0x520;
}  // namespace vk::msg
