// CUtilities: the change of the master password, the password verifier and
// the "passwordChanged" value of cloud requests.
#include "core/AppPrefMgr.h"
#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/Bytes.h"
#include "core/CloudAccountService.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/GuiServices.h"
#include "core/INIAppPrefs.h"
#include "core/PasswordKey.h"
#include "core/Utilities.h"

namespace {

constexpr int kSyncCloud = 1;
constexpr int kSyncNotChosen = 0;

void Tell(const QString& text)
{
    if (auto gui = GetGuiServices())
        gui->ShowMessage(text);
}

} // namespace

QString CUtilities::UnusablePasswordMessage()
{
    return QStringLiteral("This password contains characters that cannot be used in a master password. "
                          "Please use letters, digits and symbols of Western European languages only.");
}

QString CUtilities::PasswordNotChangedHereMessage()
{
    return QStringLiteral(
        "Your account now uses the new master password, but the wallet on this computer could not be "
        "changed and still uses the old one. You will be asked to finish the change the next time "
        "Vellkeeper connects to your account.");
}

QString CUtilities::WalletNotWritableMessage()
{
    return QStringLiteral(
        "The master password was not changed: the wallet on this computer cannot be written.");
}

void CUtilities::MakePasswordVerifier(const QString& password, Bytes& verifier) const
{
    const std::string key = PasswordKeyBytes(password);
    const CBlowfish cipher(key.data(), key.size());
    verifier.SetBytes(cipher.EncryptString(std::string_view(vk::kBuiltinText, vk::kBuiltinTextLength)));
}

int CUtilities::IsPasswordChanged() const
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (prefs->GetSyncTime(true) == 0) {
        const int method = prefs->GetSyncMethod();
        if (method == kSyncCloud || method == kSyncNotChosen)
            return 1;
    }
    return prefs->GetPasswordChanged() != 0 ? 1 : 0;
}

bool CUtilities::ChangeMasterPassword(const QString& newPassword, const QString& hint)
{
    // Refused before the account hears of it, so the account and the wallet
    // never part over a password this computer cannot use.
    if (newPassword.isEmpty())
        return false;
    if (!IsPasswordKeyExact(newPassword)) {
        Tell(UnusablePasswordMessage());
        return false;
    }
    const auto wallet = CDatabaseObj::GetInstance();
    // The change re-encrypts every item: it is refused, not queued, while
    // another road has read the wallet to write it back, and it keeps the
    // turn until its own write, so no road starts meanwhile. The account
    // hears of it only once the turn is ours.
    auto turn = wallet->TryLockChanges(std::chrono::milliseconds(250));
    if (!turn.owns_lock()) {
        Tell(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage() : WalletBusyMessage());
        return false;
    }
    if (!wallet->CanSaveWhole()) {
        turn.unlock();  // no message is shown under the turn
        Tell(WalletNotWritableMessage());
        return false;
    }

    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const auto cloud = GetCloudAccountService();
    if (!cloud)
        return false;
    const QString current = wallet->GetPassword();
    const bool cloudSync = prefs->GetSyncMethod() == kSyncCloud;
    // Only a positive answer is an acceptance: a failed request answers 0 or
    // less.
    const int accepted = cloudSync ? cloud->SavePassword(current, newPassword, hint)
                                   : cloud->SavePasswordOffline(current, newPassword, hint);
    if (accepted <= 0)
        return false;

    if (!wallet->ChangePassword(newPassword, CDatabaseObj::EResync::MarkAllUnsynced)) {
        // The account already has the new password; key39 makes the next
        // start ask for it and finish the change here.
        prefs->SetPasswordChanged(1);
        turn.unlock();
        Tell(PasswordNotChangedHereMessage());
        return false;
    }
    // Every item now waits to go up under the new key. key39 stays set until
    // an upload has taken all of them (the upload clears it), and while it
    // is set every sync uploads before it downloads, whatever the sync
    // method is by then: the service's copies are under the old key.
    prefs->SetPasswordChanged(1);
    turn.unlock();
    if (cloudSync) {
        cloud->UploadChanges();
        cloud->DownloadChanges();
    }
    return true;
}
