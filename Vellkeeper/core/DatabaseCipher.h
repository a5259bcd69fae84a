// The cached key schedule of the open wallet's master password.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class CBlowfish;

// The wallet object registers where the current master password is read from.
// Until one is registered the password reads as empty.
void SetDatabasePasswordSource(std::function<QString()> source);

// The schedule of the current master password, rebuilt only when the password
// differs from the one it was made from. The returned schedule stays valid for
// as long as the caller holds it, even when the password changes meanwhile.
std::shared_ptr<const CBlowfish> GetDatabaseCipher();
