// What the fake service keeps of each account's wallet for the sync scripts:
// types and categories by their identifier, records by their record id, each
// as the cells the desktop sent (the service only ever sees ciphertext), with
// its delete flag and the service's time of storing it; and the attachment
// files and custom icons that came with them. Optionally kept in a JSON state
// file beside the accounts' one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

class FakeCloudService;

struct FakeSyncItem
{
    std::vector<std::string> cells;       // as received, base64 text
    std::vector<std::string> fieldCells;  // records: their field-array row
    bool deleted = false;
    long storedAt = 0;
};

struct FakeSyncFile
{
    std::string keyCell, nameCell, timeCell;  // the definition's cells
    std::string bytes;                        // the attachment file as sent
    long storedAt = 0;
};

struct FakeSyncIcon
{
    std::string bytes;
    long storedAt = 0;
};

struct FakeSyncAccount
{
    std::map<std::string, FakeSyncItem> types;       // by the 16 hex digits
    std::map<std::string, FakeSyncItem> categories;  // by the 16 hex digits
    std::map<std::uint32_t, FakeSyncItem> records;   // by record id
    std::map<std::uint32_t, FakeSyncFile> attachments;
    std::map<std::uint32_t, FakeSyncIcon> icons;
};

class FakeSyncStore
{
public:
    // The column names of the sync diff, as the service expects them.
    static const std::vector<std::string>& TypeColumns();
    static const std::vector<std::string>& CategoryColumns();
    static const std::vector<std::string>& RecordColumns();
    static const std::vector<std::string>& FieldArrayColumns();

    explicit FakeSyncStore(std::string statePath = {});

    FakeSyncAccount Get(const std::string& email) const;
    void Update(const std::string& email, const std::function<void(FakeSyncAccount&)>& change);

    // Whether the "saveSyncDiff.php" reply carries "status" beside its
    // arrays (the default), or only the arrays.
    void SetSaveReplyStatus(bool withStatus);
    bool SaveReplyStatus() const;

    // Whether the sync scripts answer the items stored from the time the
    // client names (a real service may compare so) instead of after it (the
    // default): in whole seconds either way.
    void SetSinceInclusive(bool inclusive);
    bool SinceInclusive() const;

    // Runs on the service's thread while a sync, backup, sign-in or account
    // check script is handled, before it answers: tests stand in here for
    // what happens meanwhile on a desktop, or hold the answer back.
    void SetScriptHook(std::function<void(const std::string& script)> hook);
    void RunScriptHook(const std::string& script) const;

private:
    static std::string Key(const std::string& email);
    void Load();
    void SaveLocked() const;

    std::string m_statePath;
    mutable std::mutex m_mutex;
    std::map<std::string, FakeSyncAccount> m_accounts;
    bool m_saveReplyStatus = true;
    bool m_sinceInclusive = false;
    std::function<void(const std::string&)> m_hook;
};

// "getSyncDiff.php", "saveSyncDiff.php", "getAttachment.php",
// "saveAttachment.php", "getCustomIcon.php", "saveCustomIcon.php" and
// "deleteCustomIcon.php".
void RegisterSyncScripts(FakeCloudService& service);

}  // namespace peers
