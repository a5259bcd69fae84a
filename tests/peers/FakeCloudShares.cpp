/*
 * Keeps the shares in one vector, in the order they were added, and finds them by linear scan.
 * Each method holds the mutex for its whole run and hands back copies, so a caller's result stays
 * as it was while other threads add or remove shares.
 */
#include "FakeCloudShares.h"

#include <algorithm>

namespace peers {

long FakeShareStore::Add(FakeShare share)
{
    std::lock_guard lock(m_mutex);
    // The counter is raised before use, so the first share gets 42; a number set by the caller is
    // overwritten.
    share.referenceId = ++m_next;
    m_shares.push_back(share);
    return share.referenceId;
}

std::vector<FakeShare> FakeShareStore::For(const std::string& receiverEmail) const
{
    std::lock_guard lock(m_mutex);
    std::vector<FakeShare> found;
    for (const FakeShare& share : m_shares)
        if (share.receiverEmail == receiverEmail)
            found.push_back(share);
    return found;
}

std::optional<FakeShare> FakeShareStore::Find(long referenceId) const
{
    std::lock_guard lock(m_mutex);
    for (const FakeShare& share : m_shares)
        if (share.referenceId == referenceId)
            return share;
    return std::nullopt;
}

// Both values must match, so an account cannot remove a share sent to another; false means nothing
// was removed.
bool FakeShareStore::Remove(long referenceId, const std::string& receiverEmail)
{
    std::lock_guard lock(m_mutex);
    const auto before = m_shares.size();
    std::erase_if(m_shares, [&](const FakeShare& share) {
        return share.referenceId == referenceId && share.receiverEmail == receiverEmail;
    });
    return m_shares.size() != before;
}

long FakeShareStore::NewestTime(const std::string& receiverEmail) const
{
    std::lock_guard lock(m_mutex);
    long newest = 0;
    for (const FakeShare& share : m_shares)
        if (share.receiverEmail == receiverEmail)
            newest = std::max(newest, share.time);
    return newest;
}

std::vector<FakeShare> FakeShareStore::All() const
{
    std::lock_guard lock(m_mutex);
    return m_shares;
}

}  // namespace peers
