// The one rule by which a typed master password counts as a wrong try, and
// when the tries bring the block request and the wipe of this computer's
// data. Every road that takes a password asks it: the unlock sheet's text and
// pattern pages (at start and at every lock) and the update-password dialog
// from every road that opens it.
//
// A password the wallet file's own verifier accepts, or the account's
// service accepts (or knows as one of the account's earlier passwords), is
// never counted; nor is one any check accepted earlier in this run. When the
// service judged no password (the account is blocked, or it knows no account
// by the address) nothing is counted. Without an answer (no connection, a
// timeout, a reply that cannot be read) the local check alone decides, as
// offline; with no local check either, nothing could judge the password and
// it is not counted. Only the tenth counted try sends the block request and
// wipes, and a counted try is by construction one no check accepted.
#pragma once

#include <QString>

// What the wallet file's own verifier said.
enum class ELocalCheck {
    Accepted,
    Refused,
    None, // no verifier to check with: no wallet file yet, or a file that cannot be read
};

// What the account's service said.
enum class EServiceCheck {
    Accepted,       // 1, 9, 10, 12, 13, 14, 16
    Earlier,        // 2 or 8: an earlier password of the account (changed on another computer)
    Refused,        // any other answer: not a password of the account
    Blocked,        // 3: judged no password
    AddressUnknown, // 7: judged no password
    NoAnswer,       // not asked, not reached, no answer in time, or a reply that cannot be read
};

// What the user is told of the service's answer, beside the count.
enum class EPasswordNews {
    None,
    Wrong,           // message 101 (and 25 at the fifth)
    LimitReached,    // the block request went and the data was wiped: message 47
    Blocked,         // the account is blocked: nothing was counted or deleted; how to unblock it
    AddressUnknown,  // the service knows no account by the address
    Earlier,         // an earlier password of the account, not the one asked for
    NotChecked,      // nothing could check the password
    AcceptedEarlier, // accepted by a check earlier in this run, not by one now
};

struct SPasswordTry {
    ELocalCheck local = ELocalCheck::None;
    EServiceCheck service = EServiceCheck::NoAnswer;
    // The account's password was proven on this road already (the update
    // dialog opened after the service accepted it).
    bool accountProven = false;
};

struct SPasswordVerdict {
    bool accepted = false;     // a check accepted this password (now or earlier in this run)
    bool counted = false;      // a wrong try
    int count = 0;             // the ledger's count after the try
    bool warn = false;         // the fifth wrong try
    bool blockAndWipe = false; // the tenth: block request, then the wipe
    EPasswordNews news = EPasswordNews::None;
};

class CPasswordTries {
public:
    static constexpr int kMaxAttempts = 10;
    static constexpr int kWarnAt = 5;

    // The unlock sheet's count and the update dialog's are kept apart.
    enum class ELedger { Sheet, UpdateDialog };

    static EServiceCheck FromLoginCode(int code);

    // The rule alone, for a count before the try.
    static SPasswordVerdict Decide(const SPasswordTry& attempt, bool acceptedEarlier, int countBefore);

    // The rule applied to the process-wide ledger: the count moves, an
    // accepted password is remembered for the rest of the run (as a keyed
    // digest, never the text) and resets the ledger, and the tenth counted
    // try sets it back to 0. The caller stores the count (key33).
    static SPasswordVerdict Record(ELedger ledger, const SPasswordTry& attempt, const QString& password);

    // A password some check accepted outside a counted road (the update
    // dialog's new password, a take-over).
    static void NoteAccepted(const QString& password);
    static bool WasAccepted(const QString& password);

    static int Count(ELedger ledger);
    static void Reset(ELedger ledger);
    // A new run: both counts and the remembered passwords go.
    static void ForgetRun();
};
