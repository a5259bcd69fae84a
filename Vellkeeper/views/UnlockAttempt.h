// The unlock decision shared by the unlock sheet's text and pattern pages:
// the local verifier first (when this computer has one), then the cloud login
// unless offline, without a connection or already refused locally; the
// failed-attempt count with its warning at 5 and, at 10, the wipe of the local
// data, the blocking of the account and the end of the program.
//
// Only a password that was checked and found wrong is counted. A login that
// did not reach the service, or an attempt nothing could verify, is reported
// and not counted. The wallet's own password, passed by the local verifier
// and refused by the service (whatever it answers to an earlier password),
// is no wrong try: the account's password was changed on another device, and
// the update-password dialog asks for it. The candidate becomes the wallet's password only once it
// was accepted. A wallet file that cannot be read is no verifier: the login
// decides, and the files are never deleted while it cannot be read, also when
// the damage is inside its tables and its verifier still reads.
#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class EUnlockResult {
    Unlocked,
    Empty,        // nothing typed: nothing happens
    WrongCounted, // checked and wrong; counted, the sheet stays
    NotCounted,   // could not be checked (service error, nothing to check against)
    Cancelled,    // the update-password dialog was cancelled: the sheet ends with cancel
    EndProgram,   // data wiped (blocked account or the tenth wrong try): the program ends now
};

class CUnlockAttempt {
public:
    static constexpr int kMaxAttempts = 10;
    static constexpr int kWarnAt = 5;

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
    static void ResetFailedCount();

    // The texts of the counted-failure label.
    static QString AttemptsLeftText(int attemptsLeft);
    static QString LimitReachedText();
    // Message 47 with the support address; filesKept: the variant for when
    // the local files were not deleted.
    static QString BlockedMessage(bool filesKept = false);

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
    EUnlockResult Fail();
    EUnlockResult Succeed(const QString& candidate, bool passwordUpdated);

    QWidget* m_parent;
    bool m_patternPage;
    SFeedback m_feedback;
};
