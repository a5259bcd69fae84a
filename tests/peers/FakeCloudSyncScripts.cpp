// The sync scripts of the fake service. Uploads are checked cell by cell
// (column names, cell counts, canonical base64, identifiers) and refused with
// 400 when anything is off, so a fault in the client's payload fails loudly.
//
// "getSyncDiff.php" answers the items stored after the given time stamp, and
// "getAttachment.php" the files of the records stored after it (and files
// stored after it), so an item comes down once: a desktop that lost a file on
// the way does not get it again by chance. Tests move the service's clock
// between syncs.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <sstream>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "FakeCloudSync.h"
#include "FakeCloudZip.h"

namespace peers {
namespace {

namespace pt = boost::property_tree;

using Cells = std::vector<std::string>;

FakeReply ZipReply(const std::string& bytes)
{
    return FakeReply{200, bytes, {{"Content-Type", "application/zip"}}};
}

// Only upper-case A to F pass, so an identifier has one spelling and can serve as a map key
// without normalising.
bool IsHex16(const std::string& text)
{
    if (text.size() != 16)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    return true;
}

// Leaves value untouched on failure. Leading zeros pass, so "007" gives 7.
bool IsDecimal(const std::string& text, std::uint32_t& value)
{
    // Ten digits are at most 9999999999, which fits the 64-bit sum, so the range check after the
    // loop sees the true number: 4294967295 passes and 4294967296 is refused.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFULL)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// A "data" or "fieldArray" member: an array of rows, or the empty string the
// client's writer makes of an array without rows.
bool ReadRows(const pt::ptree& table, const std::string& member, std::size_t width, std::vector<Cells>& rows,
              std::string& why)
{
    // The '\0' separator makes the member name a single key, so a dot in it would not be taken as
    // a path.
    const auto node = table.get_child_optional(pt::ptree::path_type(member, '\0'));
    if (!node) {
        why = "no " + member;
        return false;
    }
    // An empty string has no children, so it passes as zero rows. On a failure further down, rows
    // may already hold the earlier rows, and callers drop them.
    for (const auto& [name, row] : *node) {
        Cells cells;
        for (const auto& [n, cell] : row) {
            std::string bytes;
            // A cell with children is a nested object or array, not text, and is refused like bad
            // base64.
            if (!cell.empty() || !Base64Decode(cell.data(), bytes)) {
                why = member + " cell is not base64: " + cell.data();
                return false;
            }
            // The decoding was only a check: the cell is kept as received, so it can be answered
            // later exactly as the client sent it.
            cells.push_back(cell.data());
        }
        if (cells.size() != width) {
            why = member + " row of " + std::to_string(cells.size()) + " cells";
            return false;
        }
        rows.push_back(std::move(cells));
    }
    return true;
}

// Compares names and order at once. A missing member gives an empty list, which differs from the
// expected one and is refused too.
bool CheckNames(const pt::ptree& table, const std::string& member, const std::vector<std::string>& expected,
                std::string& why)
{
    std::vector<std::string> names;
    const pt::ptree none; // outlives the loop: get_child hands it back by reference
    for (const auto& [n, name] : table.get_child(pt::ptree::path_type(member, '\0'), none))
        names.push_back(name.data());
    if (names != expected) {
        why = member + " names differ";
        return false;
    }
    return true;
}

// The decoder's result is ignored because the cells passed in have already been through ReadRows,
// which refuses what does not decode.
std::string Decoded(const std::string& cell)
{
    std::string bytes;
    Base64Decode(cell, bytes);
    return bytes;
}

// ---- JSON text of the replies

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";  // base64, digits and column names need no escapes
}

// Joins items that are already JSON text, so the same function serves for strings, rows and whole
// tables. No items give "[]".
std::string ArrayOf(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

std::string RowOf(const Cells& cells)
{
    std::vector<std::string> quoted;
    for (const auto& c : cells)
        quoted.push_back(Quoted(c));
    return ArrayOf(quoted);
}

std::string TableOf(const std::vector<std::string>& names, const std::vector<std::string>& rows,
                    const std::string& extra = {})
{
    // extra is pasted in as it is before the closing brace, so it must be empty or start with a
    // comma, as the field-array members of the records table do.
    return "{\"def\":" + RowOf(names) + ",\"data\":" + ArrayOf(rows) + extra + "}";
}

// Stored after the time (or from it, as the store is set to compare).
bool Since(long storedAt, long since, bool from)
{
    // With since 100, an item stored at 101 is answered, one at 99 is not, and one at exactly 100
    // only if from is set. A since of 0 or less, as when the client names no time, answers
    // everything.
    return since <= 0 || storedAt > since || (from && storedAt == since);
}

// ---- getSyncDiff.php

FakeReply GetSyncDiff(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    // Runs before the account is copied, so whatever a test stores from the hook is already part
    // of this answer.
    call.service.Sync().RunScriptHook(call.request.script);
    const long since = call.QueryNumber("lastUpdatedTimestamp", 0);
    const bool from = call.service.Sync().SinceInclusive();
    // The time is read before the account is copied. An item stored in between at a later second
    // is then in this answer and, if the client hands this stamp back, in the next one too; the
    // other order could name a time later than items the copy lacks.
    const long now = call.service.Now();
    const FakeSyncAccount account = call.service.Sync().Get(call.sessionEmail);

    std::vector<std::string> types, categories, records, fields;
    // Deleted items are not filtered out: their rows carry the delete flag, which is how other
    // desktops learn of the deletion.
    for (const auto& [key, item] : account.types)
        if (Since(item.storedAt, since, from))
            types.push_back(RowOf(item.cells));
    for (const auto& [key, item] : account.categories)
        if (Since(item.storedAt, since, from))
            categories.push_back(RowOf(item.cells));
    for (const auto& [key, item] : account.records) {
        if (!Since(item.storedAt, since, from))
            continue;
        // Both lists grow together, so row i of "fieldArray" belongs to row i of "data". The save
        // script pairs them by position in the same way.
        records.push_back(RowOf(item.cells));
        fields.push_back(RowOf(item.fieldCells));
    }
    const std::string body =
        "{\"timeStamp\":\"" + std::to_string(now) + "\",\"types\":" + TableOf(FakeSyncStore::TypeColumns(), types) +
        ",\"categories\":" + TableOf(FakeSyncStore::CategoryColumns(), categories) + ",\"records\":" +
        TableOf(FakeSyncStore::RecordColumns(), records,
                ",\"fieldArrayDefArray\":" + RowOf(FakeSyncStore::FieldArrayColumns()) +
                    ",\"fieldArray\":" + ArrayOf(fields)) +
        "}";
    return FakeReply{200, body, {{"Content-Type", "application/json"}}};
}

// ---- saveSyncDiff.php

FakeReply SaveSyncDiff(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    if (!call.jsonOk)
        return MalformedReply("status", "not JSON");
    std::string why;
    std::vector<Cells> typeRows, categoryRows, recordRows, fieldRows;
    // get_child and get throw when a member is missing, and the catch turns that into the same
    // refusal as a bad cell. The checks stop at the first failure, so why names that one.
    try {
        const pt::ptree& types = call.json.get_child("types");
        const pt::ptree& categories = call.json.get_child("categories");
        const pt::ptree& records = call.json.get_child("records");
        if (!CheckNames(types, "def", FakeSyncStore::TypeColumns(), why) ||
            !CheckNames(categories, "def", FakeSyncStore::CategoryColumns(), why) ||
            !CheckNames(records, "def", FakeSyncStore::RecordColumns(), why) ||
            !CheckNames(records, "fieldArrayDefArray", FakeSyncStore::FieldArrayColumns(), why) ||
            !ReadRows(types, "data", 16, typeRows, why) || !ReadRows(categories, "data", 4, categoryRows, why) ||
            !ReadRows(records, "data", 19, recordRows, why) || !ReadRows(records, "fieldArray", 12, fieldRows, why))
            return MalformedReply("status", why);
        // The value is not used; the call is here to throw when the stamp is missing.
        call.json.get<std::string>("timeStamp");
    } catch (const pt::ptree_error& e) {
        return MalformedReply("status", e.what());
    }
    if (recordRows.size() != fieldRows.size())
        return MalformedReply("status", "data and fieldArray differ in length");

    std::vector<std::string> typeResults, categoryResults, recordResults;
    // All identifiers are checked before Update runs, so a refused upload leaves the account
    // unchanged.
    for (const auto& row : typeRows)
        if (!IsHex16(Decoded(row[0])))
            return MalformedReply("status", "type UID " + Decoded(row[0]));
    for (const auto& row : categoryRows)
        if (!IsHex16(Decoded(row[1])))
            return MalformedReply("status", "category UID " + Decoded(row[1]));
    // Parsed once here and used by index while storing, so recordIds[i] goes with recordRows[i]
    // and fieldRows[i].
    std::vector<std::uint32_t> recordIds;
    for (const auto& row : recordRows) {
        std::uint32_t id = 0;
        if (!IsHex16(Decoded(row[0])) || !IsDecimal(Decoded(row[1]), id) || !IsHex16(Decoded(row[2])) ||
            !IsHex16(Decoded(row[3])))
            return MalformedReply("status", "record identifiers");
        recordIds.push_back(id);
    }

    // One time for the whole upload, so a later diff answers all of its items or none, unless they
    // are stored again.
    const long now = call.service.Now();
    // Items are replaced whole, not merged. If an identifier occurs twice in one upload, the later
    // row stays, yet each row gets its own result.
    call.service.Sync().Update(call.sessionEmail, [&](FakeSyncAccount& account) {
        for (const auto& row : typeRows) {
            // A deletion is stored as an item with its flag set and answered with "6", any other
            // row with "1". The key is the decoded identifier, while the cells stay in base64.
            const bool deleted = Decoded(row[15]) == "1";
            account.types[Decoded(row[0])] = FakeSyncItem{row, {}, deleted, now};
            typeResults.push_back(RowOf({Decoded(row[0]), deleted ? "6" : "1"}));
        }
        for (const auto& row : categoryRows) {
            const bool deleted = Decoded(row[3]) == "1";
            account.categories[Decoded(row[1])] = FakeSyncItem{row, {}, deleted, now};
            categoryResults.push_back(RowOf({Decoded(row[1]), deleted ? "6" : "1"}));
        }
        for (std::size_t i = 0; i < recordRows.size(); ++i) {
            const bool deleted = Decoded(recordRows[i][18]) == "1";
            account.records[recordIds[i]] = FakeSyncItem{recordRows[i], fieldRows[i], deleted, now};
            // A file goes with its record: it is dropped when the record is deleted or its
            // HASATTACHMENT cell no longer says "1". Erasing an id without a file does nothing.
            if (deleted || Decoded(recordRows[i][15]) != "1")
                account.attachments.erase(recordIds[i]);
            recordResults.push_back(RowOf({std::to_string(recordIds[i]), deleted ? "6" : "1"}));
        }
    });
    // After Update has returned, so the hook sees the new items and can lock the store itself;
    // called inside the callback it would deadlock.
    call.service.Sync().RunScriptHook(call.request.script);

    JsonReply reply;
    if (call.service.Sync().SaveReplyStatus())
        reply.Text("status", "1");
    return reply.Raw("types", ArrayOf(typeResults))
        .Raw("categories", ArrayOf(categoryResults))
        .Raw("records", ArrayOf(recordResults))
        .Reply();
}

// ---- archives

bool ReadDefinition(const std::vector<FakeZipEntry>& entries, std::vector<Cells>& rows, std::size_t width)
{
    for (const auto& entry : entries) {
        if (entry.name != "definition.json")
            continue;
        try {
            std::istringstream in(entry.data);
            pt::ptree root;
            pt::read_json(in, root);
            std::string why;
            return ReadRows(root, "data", width, rows, why);
        } catch (const pt::ptree_error&) {
            return false;
        }
    }
    return false;
}

// The result points into entries, so it holds only while that vector is neither changed nor
// destroyed. Of equal names the first wins.
const FakeZipEntry* EntryNamed(const std::vector<FakeZipEntry>& entries, const std::string& name)
{
    for (const auto& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

std::string DefinitionText(const std::vector<std::string>& names, const std::vector<std::string>& rows)
{
    return TableOf(names, rows);
}

FakeReply GetAttachment(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    call.service.Sync().RunScriptHook(call.request.script);
    const long since = call.QueryNumber("lastUpdatedTimestamp", 0);
    const bool from = call.service.Sync().SinceInclusive();
    const FakeSyncAccount account = call.service.Sync().Get(call.sessionEmail);
    std::vector<std::string> rows;
    std::vector<FakeZipEntry> entries;
    for (const auto& [id, file] : account.attachments) {
        const auto record = account.records.find(id);
        // A file is answered when it or its record is new. With since 100, a file stored at 90
        // still goes out if its record was stored at 120. Files whose record is absent or deleted
        // stay back.
        if (record == account.records.end() || record->second.deleted ||
            (!Since(file.storedAt, since, from) && !Since(record->second.storedAt, since, from)))
            continue;
        // The decimal id ties the two parts together: in base64 in the definition row, and in
        // plain digits as the name of the archive entry.
        rows.push_back(RowOf({Base64Encode(std::to_string(id)), file.keyCell, file.nameCell, file.timeCell}));
        entries.push_back({std::to_string(id), file.bytes});
    }
    // Inserted last because its text needs all the rows, but at the front, so the definition leads
    // the archive. Without any files the archive holds the definition alone.
    entries.insert(entries.begin(),
                   {"definition.json",
                    DefinitionText({"DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"}, rows)});
    return ZipReply(MakeZip(entries));
}

FakeReply SaveAttachment(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::vector<FakeZipEntry> entries;
    std::vector<Cells> rows;
    if (!ReadZip(call.request.body, entries) || !ReadDefinition(entries, rows, 4))
        return MalformedReply("status", "attachment archive");
    const long now = call.service.Now();
    // This pass only checks, so one bad row refuses the whole upload before anything is stored. It
    // also lets the callback below use the EntryNamed result without testing it for null.
    for (const auto& row : rows) {
        std::uint32_t id = 0;
        const FakeZipEntry* entry = IsDecimal(Decoded(row[0]), id) ? EntryNamed(entries, Decoded(row[0])) : nullptr;
        if (!entry)
            return MalformedReply("status", "attachment entry missing");
    }
    call.service.Sync().Update(call.sessionEmail, [&](FakeSyncAccount& account) {
        for (const auto& row : rows) {
            // The entry is sought by the text as sent, the file stored by number: "007" needs an
            // entry named "007", is kept under 7 and later goes out as "7".
            std::uint32_t id = 0;
            IsDecimal(Decoded(row[0]), id);
            account.attachments[id] = FakeSyncFile{row[1], row[2], row[3], EntryNamed(entries, Decoded(row[0]))->data, now};
        }
    });
    call.service.Sync().RunScriptHook(call.request.script);
    return JsonReply().Text("status", "1").Reply();
}

FakeReply GetCustomIcon(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    call.service.Sync().RunScriptHook(call.request.script);
    const long since = call.QueryNumber("lastUpdatedTimestamp", 0);
    const bool from = call.service.Sync().SinceInclusive();
    const FakeSyncAccount account = call.service.Sync().Get(call.sessionEmail);
    std::vector<std::string> rows;
    std::vector<FakeZipEntry> entries;
    // Deleted icons leave no mark in the store, so the answer simply lacks them; it does not tell
    // the client of a removal.
    for (const auto& [number, icon] : account.icons) {
        if (!Since(icon.storedAt, since, from))
            continue;
        rows.push_back(RowOf({Base64Encode(std::to_string(number))}));
        entries.push_back({std::to_string(number), icon.bytes});
    }
    entries.insert(entries.begin(), {"definition.json", DefinitionText({"ICONID"}, rows)});
    return ZipReply(MakeZip(entries));
}

// Unlike attachments, icons are judged row by row: a row without a usable number or entry gets "3"
// while the others are still stored and get "1". Only an unreadable archive or definition refuses
// the upload as a whole.
FakeReply SaveCustomIcon(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::vector<FakeZipEntry> entries;
    std::vector<Cells> rows;
    if (!ReadZip(call.request.body, entries) || !ReadDefinition(entries, rows, 1))
        return MalformedReply("status", "icon archive");
    const long now = call.service.Now();
    std::vector<std::string> results;
    call.service.Sync().Update(call.sessionEmail, [&](FakeSyncAccount& account) {
        for (const auto& row : rows) {
            const std::string number = Decoded(row[0]);
            std::uint32_t id = 0;
            const FakeZipEntry* entry = IsDecimal(number, id) ? EntryNamed(entries, number) : nullptr;
            if (entry)
                account.icons[id] = FakeSyncIcon{entry->data, now};
            results.push_back(RowOf({number, entry ? "1" : "3"}));
        }
    });
    call.service.Sync().RunScriptHook(call.request.script);
    return JsonReply().Raw("icon", ArrayOf(results)).Reply();
}

// The icon is forgotten; an id the service does not hold is no failure.
FakeReply DeleteCustomIcon(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    // The default of -1 makes a missing parameter fail the same test as a negative id.
    const long id = call.QueryNumber("iconid", -1);
    if (id < 0)
        return MalformedReply("status", "iconid");
    call.service.Sync().Update(call.sessionEmail, [&](FakeSyncAccount& account) {
        account.icons.erase(static_cast<std::uint32_t>(id));
    });
    call.service.Sync().RunScriptHook(call.request.script);
    return JsonReply().Text("status", "1").Reply();
}

}  // namespace

// Ties each script name to its handler. A handler gets only the call and keeps no state of its
// own: what lasts between calls is in the service's sync store.
void RegisterSyncScripts(FakeCloudService& service)
{
    service.RegisterScript("getSyncDiff.php", GetSyncDiff);
    service.RegisterScript("saveSyncDiff.php", SaveSyncDiff);
    service.RegisterScript("getAttachment.php", GetAttachment);
    service.RegisterScript("saveAttachment.php", SaveAttachment);
    service.RegisterScript("getCustomIcon.php", GetCustomIcon);
    service.RegisterScript("saveCustomIcon.php", SaveCustomIcon);
    service.RegisterScript("deleteCustomIcon.php", DeleteCustomIcon);
}

}  // namespace peers
