/*
 * Keeps account records in a map keyed by lower-cased e-mail and, when given a state path, mirrors
 * them to a JSON file. The constructor reads that file once; from then on lookups use the map, and
 * a Put or successful Update rewrites the whole file. One mutex guards the map, and lookups hand
 * out copies, so editing a result changes nothing until it goes back through Put or Update.
 */
#include "FakeCloudAccounts.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "FakeCloudCodec.h"
#include "TestCertificates.h"

namespace peers {

namespace pt = boost::property_tree;

FakeAccounts::FakeAccounts(std::string statePath) : m_statePath(std::move(statePath))
{
    if (!m_statePath.empty())
        Load();
}

std::string FakeAccounts::Key(const std::string& email)
{
    std::string key = email;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::optional<FakeAccount> FakeAccounts::Find(const std::string& email) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(Key(email));
    if (it == m_accounts.end())
        return std::nullopt;
    return it->second;
}

std::optional<FakeAccount> FakeAccounts::FindByUuid(const std::string& uuid) const
{
    std::lock_guard lock(m_mutex);
    // A linear scan, since the map is ordered by e-mail only. Accounts without a uuid store an
    // empty one, so an empty argument must match nothing.
    for (const auto& [key, account] : m_accounts)
        if (!uuid.empty() && account.uuid == uuid)
            return account;
    return std::nullopt;
}

void FakeAccounts::Put(const FakeAccount& account)
{
    std::lock_guard lock(m_mutex);
    m_accounts[Key(account.email)] = account;
    SaveLocked();
}

// Takes no lock and saves nothing, so it can run inside an Update change. Going from A to B to C
// leaves C in passwordHash, B in previousPasswordHash and A in olderPasswordHashes. For a first
// password the empty hash moves to previousPasswordHash, and the check above the push keeps it out
// of the older list.
void FakeAccounts::ChangePassword(FakeAccount& account, const std::string& password)
{
    if (!account.previousPasswordHash.empty())
        account.olderPasswordHashes.push_back(account.previousPasswordHash);
    account.previousPasswordHash = account.passwordHash;
    account.passwordHash = HashPassword(password);
}

bool FakeAccounts::Update(const std::string& email, const std::function<void(FakeAccount&)>& change)
{
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(Key(email));
    if (it == m_accounts.end())
        return false;
    // Runs with the mutex held, and the mutex is not recursive: a change that calls Find, Put or
    // Update on this same store would deadlock.
    change(it->second);
    // The change may have edited the e-mail, so the entry is moved to its new key. The copy is
    // taken first because erase destroys the element.
    if (Key(it->second.email) != it->first) {
        FakeAccount moved = it->second;
        m_accounts.erase(it);
        m_accounts[Key(moved.email)] = moved;
    }
    SaveLocked();
    return true;
}

void FakeAccounts::Load()
{
    std::ifstream in(m_statePath);
    if (!in)
        return;  // a new state file
    pt::ptree root;
    pt::read_json(in, root);
    // The default must outlive the loop: get_child hands it back by reference.
    const pt::ptree none;
    for (const auto& [name, node] : root.get_child("accounts", none)) {
        FakeAccount a;
        // The e-mail has no default, so an entry without it throws; the other fields fall back,
        // which lets a file lacking them still load.
        a.email = node.get<std::string>("email");
        a.passwordHash = node.get<std::string>("passwordHash", "");
        a.previousPasswordHash = node.get<std::string>("previousPasswordHash", "");
        for (const auto& [unused, older] : node.get_child("olderPasswordHashes", none))
            a.olderPasswordHashes.push_back(older.get_value<std::string>());
        // Stored as the enumerator's number, so reordering the enum would change the meaning of
        // existing state files.
        a.earlierPasswordAnswer =
            static_cast<EEarlierPasswordAnswer>(node.get<int>("earlierPasswordAnswer", 0));
        a.hint = node.get<std::string>("hint", "");
        a.uuid = node.get<std::string>("uuid", "");
        a.syncMethod = node.get<int>("syncMethod", 0);
        a.passwordTime = node.get<long>("passwordTime", 0);
        a.confirmed = node.get<bool>("confirmed", true);
        a.blocked = node.get<bool>("blocked", false);
        a.twoFactorEnabled = node.get<bool>("twoFactorEnabled", false);
        a.receivedRecordsTime = node.get<long>("receivedRecordsTime", 0);
        a.signupVersion = node.get<std::string>("signupVersion", "");
        a.signupPlatform = node.get<std::string>("signupPlatform", "");
        m_accounts[Key(a.email)] = a;
    }
}

// The caller holds m_mutex. Pending two-factor checks, newEmail, resetPassword,
// receivedRecordsWaiting and mailsSent are not written, so they start from their defaults after a
// reload.
void FakeAccounts::SaveLocked() const
{
    if (m_statePath.empty())
        return;
    pt::ptree list;
    for (const auto& [key, a] : m_accounts) {
        pt::ptree node;
        node.put("email", a.email);
        node.put("passwordHash", a.passwordHash);
        node.put("previousPasswordHash", a.previousPasswordHash);
        pt::ptree older;
        for (const std::string& hash : a.olderPasswordHashes) {
            pt::ptree entry;
            entry.put_value(hash);
            // Children with empty names are what write_json turns into a JSON array.
            older.push_back({"", entry});
        }
        node.add_child("olderPasswordHashes", older);
        node.put("earlierPasswordAnswer", static_cast<int>(a.earlierPasswordAnswer));
        node.put("hint", a.hint);
        node.put("uuid", a.uuid);
        node.put("syncMethod", a.syncMethod);
        node.put("passwordTime", a.passwordTime);
        node.put("confirmed", a.confirmed);
        node.put("blocked", a.blocked);
        node.put("twoFactorEnabled", a.twoFactorEnabled);
        node.put("receivedRecordsTime", a.receivedRecordsTime);
        node.put("signupVersion", a.signupVersion);
        node.put("signupPlatform", a.signupPlatform);
        list.push_back({"", node});
    }
    pt::ptree root;
    root.add_child("accounts", list);
    std::ostringstream text;
    pt::write_json(text, root);
    // Written beside the old file, then renamed over it.
    const std::string temp = m_statePath + ".tmp";
    WritePrivateFile(temp, text.str());
    std::rename(temp.c_str(), m_statePath.c_str());
}

}  // namespace peers
