/*
 * Holds each account's synced items in memory under the lower-cased email and, when given a state
 * path, mirrors them to a JSON file. The constructor loads that file once; after that each Update
 * changes an account and rewrites the whole file under the same lock, while Get hands out a copy
 * that later updates do not touch. The reply switches and the script hook share the mutex but are
 * not saved. The hook itself runs without the lock, so it may call back into the store.
 */
#include "FakeCloudSync.h"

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

namespace {

// Children with empty names are what the JSON writer puts out as an array. An empty list comes out
// as an empty string instead, which the reading overload below turns back into no values.
pt::ptree Strings(const std::vector<std::string>& values)
{
    pt::ptree list;
    for (const auto& v : values)
        list.push_back({"", pt::ptree(v)});
    return list;
}

std::vector<std::string> Strings(const pt::ptree& list)
{
    std::vector<std::string> values;
    for (const auto& [name, node] : list)
        values.push_back(node.data());
    return values;
}

// The key is a member of the node, not its name in the parent, so the items can be saved as an
// array of unnamed objects.
pt::ptree ItemNode(const std::string& key, const FakeSyncItem& item)
{
    pt::ptree node;
    node.put("key", key);
    node.add_child("cells", Strings(item.cells));
    node.add_child("fieldCells", Strings(item.fieldCells));
    node.put("deleted", item.deleted);
    node.put("storedAt", item.storedAt);
    return node;
}

// Members absent from the state file take their defaults: no cells, not deleted, stored at 0.
FakeSyncItem ItemOf(const pt::ptree& node)
{
    FakeSyncItem item;
    item.cells = Strings(node.get_child("cells", pt::ptree()));
    item.fieldCells = Strings(node.get_child("fieldCells", pt::ptree()));
    item.deleted = node.get<bool>("deleted", false);
    item.storedAt = node.get<long>("storedAt", 0);
    return item;
}

}  // namespace

// The order is part of the contract: an upload must name the columns exactly so, and the save
// script reads cells by position, here UID at 0 and flddeleteFlag at 15.
const std::vector<std::string>& FakeSyncStore::TypeColumns()
{
    static const std::vector<std::string> names = {
        "UID",    "NAME",   "ICONID", "MASK",   "FIELD1", "FIELD2",  "FIELD3",       "FIELD4",
        "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10", "fldtimeStamp", "flddeleteFlag"};
    return names;
}

// Here NAME comes first, so the identifier is cell 1 and the delete flag cell 3.
const std::vector<std::string>& FakeSyncStore::CategoryColumns()
{
    static const std::vector<std::string> names = {"NAME", "UID", "fldtimeStamp", "flddeleteFlag"};
    return names;
}

// The save script relies on cells 0 to 3 for the identifiers, 15 for HASATTACHMENT and 18 for
// flddeleteFlag.
const std::vector<std::string>& FakeSyncStore::RecordColumns()
{
    static const std::vector<std::string> names = {
        "UID",    "DUID",   "CATEGORYUID", "TYPEUID", "VALUE1",        "VALUE2",         "VALUE3",
        "VALUE4", "VALUE5", "VALUE6",      "VALUE7",  "VALUE8",        "VALUE9",         "VALUE10",
        "NOTES",  "HASATTACHMENT",         "HASCUSTOMFIELD",           "fldtimeStamp",   "flddeleteFlag"};
    return names;
}

const std::vector<std::string>& FakeSyncStore::FieldArrayColumns()
{
    static const std::vector<std::string> names = {"ICONID", "MASK",   "FIELD1", "FIELD2", "FIELD3", "FIELD4",
                                                   "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10"};
    return names;
}

FakeSyncStore::FakeSyncStore(std::string statePath) : m_statePath(std::move(statePath))
{
    if (!m_statePath.empty())
        Load();
}

std::string FakeSyncStore::Key(const std::string& email)
{
    std::string key = email;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// An unknown email gives an empty account and creates no entry, unlike Update.
FakeSyncAccount FakeSyncStore::Get(const std::string& email) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_accounts.find(Key(email));
    return it == m_accounts.end() ? FakeSyncAccount() : it->second;
}

// The callback runs with the mutex held, so it must not call the store's own methods: the mutex is
// not recursive. The account is created if it is new, and the file is written before the lock is
// released, so saves follow the order of the changes.
void FakeSyncStore::Update(const std::string& email, const std::function<void(FakeSyncAccount&)>& change)
{
    std::lock_guard lock(m_mutex);
    change(m_accounts[Key(email)]);
    SaveLocked();
}

void FakeSyncStore::SetSaveReplyStatus(bool withStatus)
{
    std::lock_guard lock(m_mutex);
    m_saveReplyStatus = withStatus;
}

bool FakeSyncStore::SaveReplyStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_saveReplyStatus;
}

void FakeSyncStore::SetSinceInclusive(bool inclusive)
{
    std::lock_guard lock(m_mutex);
    m_sinceInclusive = inclusive;
}

bool FakeSyncStore::SinceInclusive() const
{
    std::lock_guard lock(m_mutex);
    return m_sinceInclusive;
}

void FakeSyncStore::SetScriptHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

void FakeSyncStore::RunScriptHook(const std::string& script) const
{
    std::function<void(const std::string&)> hook;
    {
        // Only the copy is made under the lock. A hook may block for long or call Get, Update or
        // SetScriptHook, which would deadlock if the mutex were still held.
        std::lock_guard lock(m_mutex);
        hook = m_hook;
    }
    if (hook)
        hook(script);
}

// Takes no lock, as only the constructor calls it. Text that is not JSON, or an entry without its
// email, key or id, throws out of the constructor.
void FakeSyncStore::Load()
{
    std::ifstream in(m_statePath);
    if (!in)
        return;  // a new state file
    pt::ptree root;
    pt::read_json(in, root);
    for (const auto& [unused, node] : root.get_child("accounts", pt::ptree())) {
        // Emails pass through Key again, so entries in the file that differ only in case merge
        // into one account.
        FakeSyncAccount& account = m_accounts[Key(node.get<std::string>("email"))];
        for (const auto& [u, item] : node.get_child("types", pt::ptree()))
            account.types[item.get<std::string>("key")] = ItemOf(item);
        for (const auto& [u, item] : node.get_child("categories", pt::ptree()))
            account.categories[item.get<std::string>("key")] = ItemOf(item);
        for (const auto& [u, item] : node.get_child("records", pt::ptree()))
            account.records[item.get<std::uint32_t>("key")] = ItemOf(item);
        for (const auto& [u, file] : node.get_child("attachments", pt::ptree())) {
            FakeSyncFile& f = account.attachments[file.get<std::uint32_t>("id")];
            f.keyCell = file.get<std::string>("keyCell", "");
            f.nameCell = file.get<std::string>("nameCell", "");
            f.timeCell = file.get<std::string>("timeCell", "");
            // File and icon bytes are kept as base64 because JSON text cannot carry arbitrary
            // binary data.
            Base64Decode(file.get<std::string>("bytes", ""), f.bytes);
            f.storedAt = file.get<long>("storedAt", 0);
        }
        for (const auto& [u, icon] : node.get_child("icons", pt::ptree())) {
            FakeSyncIcon& i = account.icons[icon.get<std::uint32_t>("id")];
            Base64Decode(icon.get<std::string>("bytes", ""), i.bytes);
            i.storedAt = icon.get<long>("storedAt", 0);
        }
    }
}

// The caller must hold the mutex, since the accounts are walked here without locking. An empty
// path means the store lives in memory only.
void FakeSyncStore::SaveLocked() const
{
    if (m_statePath.empty())
        return;
    pt::ptree accounts;
    for (const auto& [email, account] : m_accounts) {
        pt::ptree node;
        node.put("email", email);
        pt::ptree types, categories, records, attachments, icons;
        for (const auto& [key, item] : account.types)
            types.push_back({"", ItemNode(key, item)});
        for (const auto& [key, item] : account.categories)
            categories.push_back({"", ItemNode(key, item)});
        for (const auto& [key, item] : account.records)
            records.push_back({"", ItemNode(std::to_string(key), item)});
        for (const auto& [id, f] : account.attachments) {
            pt::ptree file;
            file.put("id", id);
            file.put("keyCell", f.keyCell);
            file.put("nameCell", f.nameCell);
            file.put("timeCell", f.timeCell);
            file.put("bytes", Base64Encode(f.bytes));
            file.put("storedAt", f.storedAt);
            attachments.push_back({"", file});
        }
        for (const auto& [id, i] : account.icons) {
            pt::ptree icon;
            icon.put("id", id);
            icon.put("bytes", Base64Encode(i.bytes));
            icon.put("storedAt", i.storedAt);
            icons.push_back({"", icon});
        }
        node.add_child("types", types);
        node.add_child("categories", categories);
        node.add_child("records", records);
        node.add_child("attachments", attachments);
        node.add_child("icons", icons);
        accounts.push_back({"", node});
    }
    pt::ptree root;
    root.add_child("accounts", accounts);
    std::ostringstream text;
    pt::write_json(text, root);
    // The full text goes to a neighbouring file first and the rename then puts it in place, so the
    // state file itself is never open half written.
    const std::string temp = m_statePath + ".tmp";
    WritePrivateFile(temp, text.str());
    std::rename(temp.c_str(), m_statePath.c_str());
}

}  // namespace peers
