// The unlock decision shared by the unlock sheet's text and pattern pages:
// the wallet file's own verifier (whenever the file holds one) and the cloud
// login unless offline or without a connection. Whether a try counts, and
// when the tries bring the block request and the wipe, is the one rule of
// CPasswordTries, shared with the update-password dialog.
//
// The wallet's own password opens whatever the service answers: not
// reached, blocked or an unknown address (told, the wallet opens unsynced),
// or refused (the account's password was changed on another device: the
// update-password dialog asks for it). A password the local check refuses
// and the service accepts is the account's current one on a computer that
// missed its change: the update dialog asks for the password this wallet
// still uses, or the wallet is set aside and refilled from the account.
// Without a verifier the login decides; an attempt nothing could check is
// reported and not counted. The candidate becomes the wallet's password only
// once it was accepted. The files are never deleted while the wallet file
// cannot be read, also when the damage is inside its tables and its verifier
// still reads.
#pragma once

#include <QString>

#include "core/PasswordTries.h"

#include <functional>

class QWidget;

enum class EUnlockResult {
    Unlocked,
    Empty,        // nothing typed: nothing happens
    WrongCounted, // checked and wrong; counted, the sheet stays
    NotCounted,   // could not be checked (service error, nothing to check against)
    Cancelled,    // the update-password dialog was cancelled: not counted, the sheet stays
    EndProgram,   // data wiped (blocked account or the tenth wrong try): the program ends now
    Restart,      // the wallet is open and is to be set aside: the program closes and starts again
};

class CUnlockAttempt {
public:
    static constexpr int kMaxAttempts = CPasswordTries::kMaxAttempts;
    static constexpr int kWarnAt = CPasswordTries::kWarnAt;

    // What the page shows for the outcome of a counted failure.
    struct SFeedback {
        QString attemptsLabel; // "<n> Attempts Left." or the limit text
        bool showLabel = false;
        bool limitReached = false;
    };

    // parent: the page the update-password dialog is shown over.
    CUnlockAttempt(QWidget* parent, bool patternPage);

    EUnlockResult Run(const QString& candidate);
    const SFeedback& Feedback() const { return m_feedback; }

    // The process-wide failed-attempt count of the unlock sheet (0 at start).
    static int FailedCount();
    // A new run: both counts and the passwords accepted in the run forgotten.
    static void ResetFailedCount();

    // The texts of the counted-failure label.
    static QString AttemptsLeftText(int attemptsLeft);
    static QString LimitReachedText();
    // Message 47 with the support address; filesKept: the variant for when
    // the local files were not deleted.
    static QString BlockedMessage(bool filesKept = false);
    // A blocked account after the wallet's own password: nothing deleted,
    // how to unblock it.
    static QString BlockedButProvenMessage();
    // The service knows no account by the address; opens: the wallet opens
    // (the local check passed the password).
    static QString AddressUnknownMessage(bool opens = true);
    // A blocked account after a password nothing here could prove: nothing
    // counted or deleted, and how to unblock it.
    static QString BlockedUncheckedMessage();
    // A password the service accepted earlier in this run, which the wallet
    // here does not open with and nothing could check now.
    static QString AcceptedEarlierMessage();

    // The wipe of the local data after the last allowed try or for a blocked
    // account, and message 47 that says so. While the wallet file cannot be
    // read (empty, not a wallet, damaged anywhere in its tables, a link to
    // nothing) the files are kept, and the message says so and what is wrong
    // with the wallet.
    static void WipeLocalDataAndTell();

    // Runs the update-password dialog; tests and the sheet may replace it.
    using UpdateDialogRunner = std::function<int(QWidget* parent)>;
    static void SetUpdateDialogRunner(UpdateDialogRunner runner);

private:
    EUnlockResult OwnPasswordAnswered(const QString& candidate, int code);
    void TellUncounted(EPasswordNews news, bool hasVerifier);
    EUnlockResult TakeOverAccountPassword(const QString& accountPassword);
    EUnlockResult SetAsideAndOpen(const QString& accountPassword);
    EUnlockResult UpdateCancelled(EUnlockResult result = EUnlockResult::Cancelled);
    EUnlockResult Fail(const SPasswordVerdict& verdict);
    EUnlockResult Succeed(const QString& candidate, bool passwordUpdated);

    QWidget* m_parent;
    bool m_patternPage;
    SFeedback m_feedback;
};
