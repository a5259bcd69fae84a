// The fake service's accounts, optionally kept in a JSON state file so that
// the standalone service remembers them between runs. Passwords are kept only
// in a salted one-way form.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

// What the service answers when a device signs in with a password the
// account had before: what the real service does is not known, so tests run
// each. The one before the last change is answered 8 in the first two.
enum class EEarlierPasswordAnswer
{
    ChangedForPreviousOnly,  // 8 for the password before the last change, 4 (wrong) for older ones
    ChangedForAny,           // 8 for every earlier password
    ChangedAs2ForAny,        // 2 for every earlier password
    WrongForAny,             // 4 for every earlier password, as for any wrong one
};

struct FakeAccount
{
    std::string email;
    std::string passwordHash;          // HashPassword form; empty: no password yet
    std::string previousPasswordHash;  // the password before the last change
    std::vector<std::string> olderPasswordHashes;  // the ones before that, oldest first
    EEarlierPasswordAnswer earlierPasswordAnswer = EEarlierPasswordAnswer::ChangedForPreviousOnly;
    std::string hint;                  // UTF-8
    std::string uuid;
    int syncMethod = 0;  // 0 not chosen, 1 cloud, 2 local Wi-Fi, 3 none
    long passwordTime = 0;
    bool confirmed = true;
    bool blocked = false;
    bool twoFactorEnabled = false;
    long twoFactorUid = 0;          // id of the pending check, 0 when none
    std::string twoFactorCode;      // the code "mailed" for that check; never stored in the file
    std::string newEmail;           // reported once by the account check as strNewEmailId
    int resetPassword = 0;          // reported by the account check
    long receivedRecordsTime = 0;
    bool receivedRecordsWaiting = false;
    std::string signupVersion;
    std::string signupPlatform;
    int mailsSent = 0;  // hint, activation and two-factor mails
};

class FakeAccounts
{
public:
    // With a state path the accounts are read from it now and written back
    // after every change.
    explicit FakeAccounts(std::string statePath = {});

    std::optional<FakeAccount> Find(const std::string& email) const;
    std::optional<FakeAccount> FindByUuid(const std::string& uuid) const;
    // Adds or replaces the account (matched by e-mail, without regard to case).
    void Put(const FakeAccount& account);
    // Runs the change on the stored account; false when there is none.
    bool Update(const std::string& email, const std::function<void(FakeAccount&)>& change);
    // The account's password becomes the new one (hashed here); the one it
    // had becomes an earlier password.
    static void ChangePassword(FakeAccount& account, const std::string& password);

private:
    void Load();
    void SaveLocked() const;
    static std::string Key(const std::string& email);

    std::string m_statePath;
    mutable std::mutex m_mutex;
    std::map<std::string, FakeAccount> m_accounts;
};

}  // namespace peers
