// Shares the fake service holds between its accounts: the records one account
// sent to another, still encrypted under the share password (the service
// never learns it; it keeps only a salted one-way form to check the
// receiver's password). Kept in memory for the service's life.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

struct FakeShare
{
    long referenceId = 0;
    std::string senderEmail;
    std::string receiverEmail;
    std::string passwordHash;
    long time = 0;  // seconds since 1970, the service's clock
    int numRecords = 0;
    std::string titlesField;  // built-in-key field as the sender sent it
    // The records and types as the receiver gets them: JSON texts of the
    // "arrEncRecords" and "arrEncTypes" objects.
    std::string recordsJson;
    std::string typesJson;
};

class FakeShareStore
{
public:
    long Add(FakeShare share);
    std::vector<FakeShare> For(const std::string& receiverEmail) const;
    std::optional<FakeShare> Find(long referenceId) const;
    bool Remove(long referenceId, const std::string& receiverEmail);
    // The newest share's time for the account, 0 without any.
    long NewestTime(const std::string& receiverEmail) const;
    std::vector<FakeShare> All() const;

private:
    mutable std::mutex m_mutex;
    std::vector<FakeShare> m_shares;
    long m_next = 41;
};

}  // namespace peers
