// The messages that tell the user why the wallet cannot be used, and the way
// back where there is one.
#pragma once

#include <QString>

#include "core/WalletFileState.h"

class CDatabaseObj;

namespace vk {

// For a file that is empty, not a wallet, damaged, or could not be opened.
QString WalletFileProblemText(EWalletFile state, const QString& path);
// For a load result other than 0 (CDatabaseObj::kLoad...).
QString WalletLoadFailureText(int loadResult, const CDatabaseObj& wallet);

} // namespace vk
