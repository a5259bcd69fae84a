// CUtilities: the change of the master password, the password verifier and
// the "passwordChanged" value of cloud requests.
#include <QByteArray>

#include <mutex>

#include "core/AppPrefMgr.h"
#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/Bytes.h"
#include "core/CloudAccountService.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/GuiServices.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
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

std::mutex g_stopLock;
std::function<bool(CUtilities::EPasswordChangeStep)> g_stop;

// False when the change is to stop after the step, as a program ended there
// would.
bool GoOnAfter(CUtilities::EPasswordChangeStep step)
{
    std::lock_guard guard(g_stopLock);
    return !g_stop || g_stop(step);
}

QString VerifierHex(const QString& password)
{
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(verifier.Data()), verifier.Length()).toHex());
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

QString CUtilities::SettingsNotWritableMessage()
{
    return QStringLiteral(
        "The master password was not changed: the settings on this computer cannot be written.");
}

int CUtilities::IsPasswordChanged() const
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (prefs->GetSyncTime(true) == 0) {
        const int method = prefs->GetSyncMethod();
        if (method == kSyncCloud || method == kSyncNotChosen)
            return 1;
    }
    // The items under the new password travel with it.
    return prefs->GetPasswordChanged() != 0 || prefs->GetRekeyedUploadOwed() ? 1 : 0;
}

void CUtilities::SetPasswordChangeStop(std::function<bool(EPasswordChangeStep)> goOn)
{
    std::lock_guard guard(g_stopLock);
    g_stop = std::move(goOn);
}

bool CUtilities::IsOwnPasswordChange(const QString& newPassword) const
{
    const QString started = CAppPrefMgr::GetInstance()->GetPrefs()->GetOwnPasswordChange();
    return !started.isEmpty() && !newPassword.isEmpty() && started == VerifierHex(newPassword);
}

bool CUtilities::NoteOwnChangeRekeyed() const
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (!prefs->SetRekeyedUploadOwed(true))
        return false;
    // The wallet has the account's password now: nothing is left for the
    // update-password dialog, and the upload reports the change.
    prefs->SetPasswordChanged(0);
    return prefs->SetOwnPasswordChange(QString());
}

bool CUtilities::IsRekeyedUploadOwed() const
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (prefs->GetRekeyedUploadOwed())
        return true;
    // A change that stopped after the wallet took the new password (and
    // cleared every item's synced mark with it) but before it noted so.
    const QString started = prefs->GetOwnPasswordChange();
    if (started.isEmpty())
        return false;
    const auto wallet = CDatabaseObj::GetInstance();
    Bytes verifier;
    const QByteArray bytes = QByteArray::fromHex(started.toLatin1());
    verifier.SetBytes(bytes.constData(), static_cast<int>(bytes.size()));
    if (!wallet || !wallet->IsVerifierEqual(verifier))
        return false;
    NoteOwnChangeRekeyed();
    return true;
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
    if (CHandheldConversationMark::IsOpen()) {
        Tell(HandheldSyncRunningMessage());
        return false;
    }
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
    // Noted before the account hears of it: whichever step the program
    // stops in, the next unlock finishes this computer's own change (the
    // update-password dialog re-keys and resends everything when the wallet
    // is still under the old password). A refused change leaves the note,
    // which only ever matches the password the account took.
    if (!prefs->SetOwnPasswordChange(VerifierHex(newPassword))) {
        turn.unlock();
        Tell(SettingsNotWritableMessage());
        return false;
    }
    // Only a positive answer is an acceptance: a failed request answers 0 or
    // less.
    const int accepted = cloudSync ? cloud->SavePassword(current, newPassword, hint)
                                   : cloud->SavePasswordOffline(current, newPassword, hint);
    if (accepted <= 0)
        return false;
    // Until the wallet follows, the account has a password the wallet does
    // not: a start in between asks for both and finishes the change.
    prefs->SetPasswordChanged(1);
    if (!GoOnAfter(EPasswordChangeStep::AccountTook))
        return false;

    // The items are re-encrypted and lose their synced marks in one
    // transaction.
    if (!wallet->ChangePassword(newPassword, CDatabaseObj::EResync::MarkAllUnsynced)) {
        // The account already has the new password; key39 makes the next
        // start ask for it and finish the change here.
        turn.unlock();  // no message is shown under the turn
        Tell(PasswordNotChangedHereMessage());
        return false;
    }
    if (!GoOnAfter(EPasswordChangeStep::WalletRekeyed))
        return false;
    // Every item now waits to go up under the new key, and every sync
    // uploads before it downloads until they have, whatever the sync method
    // is by then: the service's copies are under the old key. key39 goes:
    // the next start unlocks as usual.
    if (!NoteOwnChangeRekeyed())
        WriteLog("The note that the items under the new master password are still to be sent could not be stored");
    turn.unlock();
    if (!GoOnAfter(EPasswordChangeStep::Noted))
        return false;
    if (cloudSync) {
        cloud->UploadChanges();
        cloud->DownloadChanges();
    }
    return true;
}
