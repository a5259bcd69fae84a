// The backup scripts of the fake service. Each checks that the body holds
// exactly the members the script takes, in order, and that "userName" names
// the account of the session. A backup is a copy of the account's synced
// items; a restore brings them back as the account's current items (what the
// backup does not hold is deleted) with the service's time of now, so that
// every desktop of the account fetches them. Times go out as UTC
// "yyyy-MM-dd HH:mm:ss".
//
// The service never sees a decrypted text, so the vKX file in a downloaded
// archive is a stand-in: the vKX header and the backup's encrypted record
// cells, one record a line.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

#include "FakeCloudBackups.h"
#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "FakeCloudZip.h"

namespace peers {
namespace {

FakeReply Status(bool done)
{
    return JsonReply().Int("intStatus", done ? 1 : 0).Reply();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The body's members are exactly these, in this order, and userName is the
// session's account. An empty answer means the request may go on.
std::optional<FakeReply> CheckCall(ScriptCall& call, const std::vector<std::string>& members)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    if (!call.jsonOk)
        return MalformedReply("intStatus", "not JSON");
    std::vector<std::string> names;
    for (const auto& [name, node] : call.json) {
        if (!node.empty())
            return MalformedReply("intStatus", name + " is not a text");
        names.push_back(name);
    }
    if (names != members)
        return MalformedReply("intStatus", "members");
    std::string user;
    if (!call.BuiltinMember("userName", user))
        return MalformedReply("intStatus", "userName");
    if (Lower(user) != Lower(call.sessionEmail))
        return Status(false);
    return std::nullopt;
}

FakeReply BackupList(ScriptCall& call)
{
    if (auto refused = CheckCall(call, {"userName"}))
        return *refused;
    call.service.Sync().RunScriptHook(call.request.script);
    const auto backups = call.service.Backups().For(call.sessionEmail);
    JsonReply list;
    list.Text("backups", std::to_string(backups.size()))
        .Text("lastBackupTime", backups.empty() ? std::string() : ServiceTime(backups.front().time))
        .Text("lockedFileId", call.service.Backups().Locked(call.sessionEmail));
    for (std::size_t i = 0; i < backups.size(); ++i)
        list.Raw(std::to_string(i), JsonReply()
                                        .Text("fid", backups[i].fileId)
                                        .Text("ts", ServiceTime(backups[i].time))
                                        .Text("recs", std::to_string(backups[i].records))
                                        .Text());
    return JsonReply().Int("intStatus", 1).Raw("bkupList", list.Text()).Reply();
}

FakeReply BackupRecords(ScriptCall& call)
{
    if (auto refused = CheckCall(call, {"userName", "lock"}))
        return *refused;
    std::string lock;
    if (!call.Base64Member("lock", lock) || lock != "1")
        return MalformedReply("intStatus", "lock");
    auto& backups = call.service.Backups();
    const std::string fileId =
        backups.Make(call.sessionEmail, call.service.Sync().Get(call.sessionEmail), call.service.Now());
    return Status(backups.Lock(call.sessionEmail, fileId, true));
}

FakeReply BackupLock(ScriptCall& call)
{
    if (auto refused = CheckCall(call, {"userName", "lock", "fileId"}))
        return *refused;
    std::string lock, fileId;
    if (!call.Base64Member("lock", lock) || (lock != "0" && lock != "1"))
        return MalformedReply("intStatus", "lock");
    if (!call.Base64Member("fileId", fileId))
        return MalformedReply("intStatus", "fileId");
    return Status(call.service.Backups().Lock(call.sessionEmail, fileId, lock == "1"));
}

template <typename Key>
void RestoreItems(std::map<Key, FakeSyncItem>& current, const std::map<Key, FakeSyncItem>& saved, long now,
                  std::size_t deleteColumn)
{
    for (auto& [key, item] : current) {
        if (saved.count(key) || item.deleted)
            continue;
        item.deleted = true;
        if (deleteColumn < item.cells.size())
            item.cells[deleteColumn] = Base64Encode("1");
        item.storedAt = now;
    }
    for (const auto& [key, item] : saved) {
        FakeSyncItem restored = item;
        restored.storedAt = now;
        current[key] = restored;
    }
}

FakeReply BackupRestore(ScriptCall& call)
{
    if (auto refused = CheckCall(call, {"userName", "fileId"}))
        return *refused;
    std::string fileId;
    if (!call.Base64Member("fileId", fileId))
        return MalformedReply("intStatus", "fileId");
    const auto backup = call.service.Backups().Find(call.sessionEmail, fileId);
    if (!backup)
        return Status(false);
    const long now = call.service.Now();
    call.service.Sync().Update(call.sessionEmail, [&](FakeSyncAccount& account) {
        RestoreItems(account.types, backup->data.types, now, 15);
        RestoreItems(account.categories, backup->data.categories, now, 3);
        RestoreItems(account.records, backup->data.records, now, 18);
        account.attachments = backup->data.attachments;
        for (auto& [id, file] : account.attachments)
            file.storedAt = now;
        for (const auto& [id, icon] : backup->data.icons)
            account.icons.emplace(id, icon);
    });
    return Status(true);
}

FakeReply BackupDownload(ScriptCall& call)
{
    if (auto refused = CheckCall(call, {"userName", "pwd", "pwdVkx", "fileId"}))
        return *refused;
    std::string password, vkxPassword, fileId;
    if (!call.BuiltinMember("pwd", password) || !call.BuiltinMember("pwdVkx", vkxPassword) ||
        !call.Base64Member("fileId", fileId))
        return MalformedReply("intStatus", "pwd, pwdVkx or fileId");
    const auto account = call.service.Accounts().Find(call.sessionEmail);
    if (!account || !CheckPassword(account->passwordHash, password) || vkxPassword.empty())
        return Status(false);
    const auto backup = call.service.Backups().Find(call.sessionEmail, fileId);
    if (!backup)
        return Status(false);
    std::string vkx = "Vellkeep vKX File -v4.0\r\n";
    for (const auto& [id, record] : backup->data.records) {
        if (record.deleted)
            continue;
        std::string line;
        for (const std::string& cell : record.cells)
            line += (line.empty() ? "" : "\t") + cell;
        vkx += line + "\r\n";
    }
    const std::string archive = MakeZip({{"Vellkeep-Backup.vkx", vkx}});
    return JsonReply().Int("intStatus", 1).Text("vkx", Base64Encode(archive)).Reply();
}

}  // namespace

void RegisterBackupScripts(FakeCloudService& service)
{
    // Making, locking, restoring and downloading a backup run the sync
    // store's hook after their work, before the answer goes out: a test
    // holds the answer back there past the program's patience.
    const auto answerAfterHook = [](ScriptHandler handler) {
        return [handler](ScriptCall& call) {
            FakeReply reply = handler(call);
            call.service.Sync().RunScriptHook(call.request.script);
            return reply;
        };
    };
    service.RegisterScript("backupList.php", BackupList);
    service.RegisterScript("backupRecords.php", answerAfterHook(BackupRecords));
    service.RegisterScript("backupLock.php", answerAfterHook(BackupLock));
    service.RegisterScript("backupRestore.php", answerAfterHook(BackupRestore));
    service.RegisterScript("backupDownload.php", answerAfterHook(BackupDownload));
}

}  // namespace peers
