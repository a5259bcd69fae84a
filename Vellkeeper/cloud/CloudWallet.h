// What the cloud client needs of the open wallet. The wallet object plugs an
// implementation in (CCloudManager::SetWallet); until then the client sees no
// wallet: an empty master password, and the account e-mail is not copied.
#pragma once

#include <QString>

#include <string>

class ICloudWallet
{
public:
    virtual ~ICloudWallet() = default;
    // A copy of the open wallet's master password.
    virtual QString GetPassword() const = 0;
    // Stores the account e-mail as KEY1 of the wallet (under the built-in key).
    virtual void SetKey1(const QString& email) = 0;
    // The account e-mail kept as KEY1 of the wallet, 8-bit text in the ANSI
    // code page; empty when none.
    virtual std::string GetKey1() const { return {}; }
};
