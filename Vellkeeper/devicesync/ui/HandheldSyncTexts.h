// What the windows say of one handheld sync: which handheld it was with, what
// became of a sync that did not end as it should, and what a Restore of it
// did or why it did nothing.
#pragma once

#include "devicesync/HandheldSyncController.h"
#include "devicesync/HandheldWayBack.h"
#include "devicesync/SyncMessages.h"

#include <QString>

namespace vk {

// "the iPhone or iPad at 192.168.1.20", "the Android handheld at ...".
QString HandheldSyncName(const msg::SSyncOrigin& origin);
// For a finished sync whose flags carry kSyncUnanswered or kSyncStopKept
// (with kSyncPutBack: a put-back that could not be made); empty for any
// other.
QString HandheldSyncEndText(qintptr flags, const msg::SSyncOrigin& origin);
// A handheld whose wallet holds another master password than this
// computer's was refused: what the user does about it.
QString HandheldPasswordMismatchText();
// A file the handheld sent could not be taken whole (kRefusedAttachment or
// kRefusedIcon), so the sync failed; merged tells whether its records were
// kept all the same.
QString HandheldFileRefusedText(qintptr what, bool merged, const msg::SSyncOrigin& origin);
// A handheld's sync came while a question waited for the user's answer over
// an edit: it was refused.
QString HandheldSyncRefusedForQuestionText();
// What a Restore of that sync did, or why it changed nothing.
QString HandheldRestoreText(CHandheldSyncController::ERestoreResult result, const msg::SSyncOrigin& origin);
// What the Restore of a "Desktop Overwrites Device" did: the handheld's
// records go back at its next sync, or why they cannot.
QString HandheldAskText(EHandheldAsk result, const msg::SSyncOrigin& origin);
// What became of that put-back at a conversation of the handheld.
QString HandheldPutBackText(EHandheldPutBack outcome, const msg::SSyncOrigin& origin);

} // namespace vk
