// Whether the program is locked (only the unlock sheet shows). While it is,
// no decrypted copy of the wallet's texts is kept for later, whichever thread
// makes one: work that lands meanwhile (a sync's merge, an import) still
// sorts the records, but keeps none of the titles it decrypted for that.
// The unlock gate sets it with the interface's locked state; any thread may
// ask.
#pragma once

namespace vk {

void SetProgramLocked(bool locked);
bool IsProgramLocked();

}  // namespace vk
