// The one rule that decides whether a typed master password counts, and when
// the block request and the wipe follow, over its whole space: every road
// that takes a password, every kind of password a user may type, every
// answer the client can get from the service (and none), the wallet's
// verifier present, not yet noted or unreadable, 1, 9, 10 and 11 tries, the
// right password before and after them. A model of what the user did gives
// the expected count, block and wipe of each cell; a run is also checked
// against the promise itself: a password any check accepted never counts,
// and nothing is wiped in a run where the wiping try was accepted anywhere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/PasswordTries.h"
#include "support/PasswordKinds.h"
#include "support/TempHome.h"

namespace password_tries {

using namespace vktest::password_kinds;

struct Road {
    const char* name;
    CPasswordTries::ELedger ledger;
    bool accountProven;
};

const Road kRoads[] = {
    {"sheet text at start", CPasswordTries::ELedger::Sheet, false},
    {"sheet pattern at start", CPasswordTries::ELedger::Sheet, false},
    {"sheet at a lock", CPasswordTries::ELedger::Sheet, false},
    {"update dialog at start", CPasswordTries::ELedger::UpdateDialog, false},
    {"update dialog from Sync Now", CPasswordTries::ELedger::UpdateDialog, false},
    {"update dialog from the sync-method change", CPasswordTries::ELedger::UpdateDialog, false},
    {"update dialog from the switch to cloud sync", CPasswordTries::ELedger::UpdateDialog, false},
    {"update dialog from sharing", CPasswordTries::ELedger::UpdateDialog, false},
    {"update dialog after the account's password", CPasswordTries::ELedger::UpdateDialog, true},
};

// Every code of the service's one set (sign-in and account check), one
// outside it, and the three ways of getting no answer as the client reports
// them (no connection, a timeout, a reply cut short or unreadable).
std::vector<int> Answers()
{
    std::vector<int> codes;
    for (int code = 0; code <= 17; ++code)
        codes.push_back(code);
    codes.insert(codes.end(), {99, -2, -28, -1, -10});
    return codes;
}

struct Outcome {
    int count = 0;
    bool blocked = false;
    bool wiped = false;
    std::vector<int> counted; // the tries that counted
};

class PasswordTries : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>());
        CPasswordTries::ForgetRun();
    }
    void TearDown() override
    {
        CPasswordTries::ForgetRun();
        CAppPrefMgr::SetInstance(nullptr);
    }
    vktest::TempHome home;
};

TEST_F(PasswordTries, EveryRoadPasswordAnswerVerifierTriesAndOrder)
{
    const int tryCounts[] = {1, 9, 10, 11};
    int cells = 0;
    for (const Road& road : kRoads) {
        for (Kind kind : kKinds) {
            for (int code : Answers()) {
                for (Verifier verifier : {Verifier::Set, Verifier::Unset, Verifier::Unreadable}) {
                    for (int tries : tryCounts) {
                        for (bool rightFirst : {true, false}) {
                            ++cells;
                            CPasswordTries::ForgetRun();
                            std::vector<Kind> typed(tries, kind);
                            if (rightFirst)
                                typed.insert(typed.begin(), Kind::Own);
                            else
                                typed.push_back(Kind::Own);

                            // The model: what the user did and what each check could know.
                            Outcome expected;
                            std::set<Kind> acceptedSoFar;
                            // The program: the same tries through the rule.
                            Outcome actual;
                            std::set<Kind> acceptedByAnyCheck;
                            for (std::size_t i = 0; i < typed.size() && !expected.wiped; ++i) {
                                const Kind k = typed[i];
                                if (k == Kind::Empty)
                                    continue; // no try: the roads take nothing typed
                                // The wallet file's own verifier whenever it can be read, whatever key06 says.
                                const bool localHas = verifier != Verifier::Unreadable;
                                const bool localAccepts = localHas && k == Kind::Own;
                                const bool serviceAsked = !road.accountProven;
                                const bool serviceAccepts = serviceAsked && ServiceAccepts(code);
                                if (localAccepts || serviceAccepts)
                                    acceptedSoFar.insert(k);
                                bool counts;
                                if (acceptedSoFar.count(k) || road.accountProven)
                                    counts = false;
                                else if (serviceAsked && (ServiceJudgedNone(code) || ServiceKnowsItAsEarlier(code)))
                                    counts = false;
                                else if (serviceAsked && code > 0)
                                    counts = true; // both refused, or no verifier and the service refused
                                else
                                    counts = localHas; // no answer: as offline
                                if (acceptedSoFar.count(k))
                                    expected.count = 0;
                                if (counts) {
                                    expected.counted.push_back(int(i));
                                    if (++expected.count == CPasswordTries::kMaxAttempts) {
                                        expected.blocked = expected.wiped = true;
                                        expected.count = 0;
                                    }
                                }

                                SPasswordTry attempt;
                                attempt.local = !localHas ? ELocalCheck::None
                                                : localAccepts ? ELocalCheck::Accepted
                                                               : ELocalCheck::Refused;
                                attempt.service = serviceAsked ? CPasswordTries::FromLoginCode(code)
                                                               : EServiceCheck::NoAnswer;
                                attempt.accountProven = road.accountProven;
                                const SPasswordVerdict verdict = CPasswordTries::Record(road.ledger, attempt, Text(k));
                                if (verdict.accepted)
                                    acceptedByAnyCheck.insert(k);
                                if (verdict.counted) {
                                    actual.counted.push_back(int(i));
                                    // The promise itself, apart from the model.
                                    EXPECT_FALSE(acceptedByAnyCheck.count(k)) << "an accepted password counted";
                                    EXPECT_EQ(verdict.news, verdict.blockAndWipe ? EPasswordNews::LimitReached
                                                                                 : EPasswordNews::Wrong);
                                    EXPECT_EQ(verdict.warn, verdict.count == CPasswordTries::kWarnAt);
                                } else {
                                    EXPECT_FALSE(verdict.blockAndWipe);
                                }
                                if (verdict.blockAndWipe)
                                    actual.blocked = actual.wiped = true;
                                actual.count = CPasswordTries::Count(road.ledger);
                                if (actual.wiped)
                                    break; // the program ends
                            }
                            const std::string cell = std::string(road.name) + " / " + KindName(kind) + " / answer " +
                                                     std::to_string(code) + " / verifier " +
                                                     std::to_string(int(verifier)) + " / " + std::to_string(tries) +
                                                     (rightFirst ? " tries after the right one" : " tries, then the right one");
                            ASSERT_EQ(actual.counted, expected.counted) << cell;
                            ASSERT_EQ(actual.count, expected.count) << cell;
                            ASSERT_EQ(actual.blocked, expected.blocked) << cell;
                            ASSERT_EQ(actual.wiped, expected.wiped) << cell;
                            // Only ten counted tries wipe.
                            if (actual.wiped) {
                                ASSERT_GE(actual.counted.size(), std::size_t(CPasswordTries::kMaxAttempts)) << cell;
                            }
                            // The other ledger never moved.
                            const auto other = road.ledger == CPasswordTries::ELedger::Sheet
                                                   ? CPasswordTries::ELedger::UpdateDialog
                                                   : CPasswordTries::ELedger::Sheet;
                            ASSERT_EQ(CPasswordTries::Count(other), 0) << cell;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cells, 9 * 5 * 23 * 3 * 4 * 2);
    RecordProperty("cells", cells);
}

TEST_F(PasswordTries, AnAcceptedPasswordIsRememberedForTheRunAsADigestOnly)
{
    const QString secret = QStringLiteral("current-words");
    EXPECT_FALSE(CPasswordTries::WasAccepted(secret));
    CPasswordTries::NoteAccepted(secret);
    EXPECT_TRUE(CPasswordTries::WasAccepted(secret));
    EXPECT_FALSE(CPasswordTries::WasAccepted(QStringLiteral("Current-words")));
    EXPECT_FALSE(CPasswordTries::WasAccepted(QString()));

    // Later in the run nothing can check it (no answer, the wallet refuses
    // it): it does not count, on either road.
    const SPasswordTry unchecked{ELocalCheck::Refused, EServiceCheck::NoAnswer, false};
    for (auto ledger : {CPasswordTries::ELedger::Sheet, CPasswordTries::ELedger::UpdateDialog}) {
        const SPasswordVerdict verdict = CPasswordTries::Record(ledger, unchecked, secret);
        EXPECT_TRUE(verdict.accepted);
        EXPECT_FALSE(verdict.counted);
        EXPECT_EQ(verdict.news, EPasswordNews::AcceptedEarlier);
    }
    // Accepted by the service at one try, then typed again while nothing
    // can judge it: the earlier acceptance still holds, on either road.
    CPasswordTries::ForgetRun();
    const QString account = QStringLiteral("account-words");
    const SPasswordTry taken{ELocalCheck::Refused, EServiceCheck::Accepted, false};
    EXPECT_TRUE(CPasswordTries::Record(CPasswordTries::ELedger::Sheet, taken, account).accepted);
    for (int i = 0; i < CPasswordTries::kMaxAttempts; ++i)
        for (auto ledger : {CPasswordTries::ELedger::Sheet, CPasswordTries::ELedger::UpdateDialog})
            EXPECT_FALSE(CPasswordTries::Record(ledger, unchecked, account).counted);

    // A new run forgets it.
    CPasswordTries::ForgetRun();
    EXPECT_TRUE(CPasswordTries::Record(CPasswordTries::ELedger::Sheet, unchecked, secret).counted);
}

} // namespace password_tries
