/*
 * Judges each typed password and keeps the process-wide record of wrong tries. Decide is the pure
 * rule: it takes the answers of both checks and a count, and returns a verdict without touching
 * any state. Record runs it under the lock against the one SRun, then moves the chosen count and
 * remembers a password that a check accepted.
 */
#include "core/PasswordTries.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <mutex>
#include <vector>


namespace {

// The lock guards every other field. It is not recursive, so the helpers below expect it to be
// held already and the public methods must not call one another while holding it.
struct SRun {
    std::mutex lock;
    int sheet = 0;
    int update = 0;
    QByteArray key;                  // drawn once per run
    std::vector<QByteArray> accepted; // keyed digests of accepted passwords
};

SRun& Run()
{
    static SRun run;
    return run;
}

// Under the run's lock.
QByteArray Digest(SRun& run, const QString& password)
{
    // Eight 32-bit words fill the 32 bytes. The key is drawn at the first digest, and also at the
    // first one after ForgetRun.
    if (run.key.isEmpty()) {
        run.key.resize(32);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(run.key.data()), 8);
    }
    return QMessageAuthenticationCode::hash(password.toUtf8(), run.key, QCryptographicHash::Sha256);
}

bool Remembered(SRun& run, const QString& password)
{
    // An empty password is never remembered, and with nothing accepted yet no key needs to be
    // drawn.
    if (password.isEmpty() || run.accepted.empty())
        return false;
    const QByteArray digest = Digest(run, password);
    return std::find(run.accepted.begin(), run.accepted.end(), digest) != run.accepted.end();
}

void Remember(SRun& run, const QString& password)
{
    if (password.isEmpty() || Remembered(run, password))
        return;
    run.accepted.push_back(Digest(run, password));
}

} // namespace

// A positive code that is not listed, such as 4 or 11, falls to Refused and can therefore count as
// a wrong try.
EServiceCheck CPasswordTries::FromLoginCode(int code)
{
    if (code <= 0)
        return EServiceCheck::NoAnswer;
    switch (code) {
    case 1: case 9: case 10: case 12: case 13: case 14: case 16:
        return EServiceCheck::Accepted;
    case 2: case 8:
        return EServiceCheck::Earlier;
    case 3:
        return EServiceCheck::Blocked;
    case 7:
        return EServiceCheck::AddressUnknown;
    default:
        return EServiceCheck::Refused;
    }
}

SPasswordVerdict CPasswordTries::Decide(const SPasswordTry& attempt, bool acceptedEarlier, int countBefore)
{
    SPasswordVerdict verdict;
    verdict.count = countBefore;
    verdict.accepted = acceptedEarlier || attempt.local == ELocalCheck::Accepted ||
                       attempt.service == EServiceCheck::Accepted;
    // A proven account stops the count even if both checks refuse this password: the verdict is
    // then neither accepted nor counted, and carries no news.
    if (verdict.accepted || attempt.accountProven) {
        // Proven only by an earlier check: this wallet cannot open with it.
        if (attempt.local != ELocalCheck::Accepted && attempt.service != EServiceCheck::Accepted &&
            !attempt.accountProven)
            verdict.news = EPasswordNews::AcceptedEarlier;
        return verdict;
    }
    // The service's answer goes before the local one: an earlier password of the account is not
    // counted even when the wallet file refuses it.
    switch (attempt.service) {
    case EServiceCheck::Earlier:
        verdict.news = EPasswordNews::Earlier;
        return verdict;
    case EServiceCheck::Blocked:
        verdict.news = EPasswordNews::Blocked;
        return verdict;
    case EServiceCheck::AddressUnknown:
        verdict.news = EPasswordNews::AddressUnknown;
        return verdict;
    case EServiceCheck::Refused:
        break;
    // Accepted has returned above; it is listed to complete the switch. Without an answer, a local
    // refusal goes on to be counted.
    case EServiceCheck::NoAnswer:
    case EServiceCheck::Accepted:
        if (attempt.local != ELocalCheck::Refused) {
            verdict.news = EPasswordNews::NotChecked;
            return verdict;
        }
        break;
    }
    verdict.counted = true;
    verdict.count = countBefore + 1;
    verdict.news = EPasswordNews::Wrong;
    // A count of 4 before the try gives 5 and the warning; 9 gives 10 and the wipe. Equality keeps
    // the warning from repeating at 6 to 9.
    verdict.warn = verdict.count == kWarnAt;
    if (verdict.count >= kMaxAttempts) {
        verdict.blockAndWipe = true;
        verdict.news = EPasswordNews::LimitReached;
    }
    return verdict;
}

SPasswordVerdict CPasswordTries::Record(ELedger ledger, const SPasswordTry& attempt, const QString& password)
{
    SRun& run = Run();
    SPasswordVerdict verdict;
    {
        std::lock_guard guard(run.lock);
        int& count = ledger == ELedger::Sheet ? run.sheet : run.update;
        // Decide must run before Remember, or a password accepted just now would look like one
        // accepted earlier.
        verdict = Decide(attempt, Remembered(run, password), count);
        if (attempt.local == ELocalCheck::Accepted || attempt.service == EServiceCheck::Accepted)
            Remember(run, password);
        // A try that was neither accepted nor counted leaves the ledger as it stands.
        if (verdict.accepted)
            count = 0;
        else if (verdict.counted)
            count = verdict.blockAndWipe ? 0 : verdict.count;
    }
    return verdict;
}

void CPasswordTries::NoteAccepted(const QString& password)
{
    SRun& run = Run();
    std::lock_guard guard(run.lock);
    Remember(run, password);
}

bool CPasswordTries::WasAccepted(const QString& password)
{
    SRun& run = Run();
    std::lock_guard guard(run.lock);
    return Remembered(run, password);
}

int CPasswordTries::Count(ELedger ledger)
{
    SRun& run = Run();
    std::lock_guard guard(run.lock);
    return ledger == ELedger::Sheet ? run.sheet : run.update;
}

void CPasswordTries::Reset(ELedger ledger)
{
    SRun& run = Run();
    std::lock_guard guard(run.lock);
    (ledger == ELedger::Sheet ? run.sheet : run.update) = 0;
}

void CPasswordTries::ForgetRun()
{
    SRun& run = Run();
    std::lock_guard guard(run.lock);
    run.sheet = 0;
    run.update = 0;
    run.accepted.clear();
    // Digests made under the old key could not match new ones, so the key and the list go
    // together.
    run.key.clear();
}
