// Attachment files the service holds for records of this wallet that did not
// arrive with the download that brought the record (the fetch failed, the
// archive could not be read or lacked the entry). Such a record keeps the
// attachment name, key and file it had, says it has an attachment whenever
// it goes up, and its file is asked for at every download until it arrives.
//
// The list lives in the preferences beside the last sync time, so it survives
// a restart. Each entry keeps the sync time from which the service still has
// to send the file, and a print of the record's encrypted attachment key at
// the time: when the user attaches another file meanwhile, the local file is
// the current one and nothing is owed any more. The print is of the key
// itself, so a change of the master password, which encrypts the same key
// anew, leaves the file owed (a print of the encrypted key, as earlier
// versions stored it, still counts until then).
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CINIAppPrefs;
class CRecord;

class CSyncOwedAttachments
{
public:
    struct SEntry
    {
        std::int32_t since = 0;
        std::string keyPrint;
    };

    static CSyncOwedAttachments Load(const CINIAppPrefs& prefs);
    bool Save(CINIAppPrefs& prefs) const;

    bool Empty() const { return m_entries.empty(); }
    bool Contains(std::uint32_t recordId) const { return m_entries.count(recordId) != 0; }
    // Owed, and the record still holds the attachment key it had then.
    bool IsOwed(const CRecord& record) const;
    // The record ids owed by the records of a wallet, as IsOwed says.
    const std::map<std::uint32_t, SEntry>& Entries() const { return m_entries; }
    // The earliest sync time from which a file is still owed; fallback when
    // nothing is.
    std::int32_t OldestSince(std::int32_t fallback) const;

    // The record's file is owed from that sync time on (an older time
    // already kept stays); the print is taken from the record as it is now.
    void Owe(const CRecord& record, std::int32_t since);
    // The same, from that time on whatever time was kept: the file the
    // service holds until then is not the one owed.
    void OweFrom(const CRecord& record, std::int32_t since);
    void Settle(std::uint32_t recordId) { m_entries.erase(recordId); }
    // The entry as another list kept it.
    void Keep(std::uint32_t recordId, const SEntry& entry) { m_entries[recordId] = entry; }

    static std::string KeyPrint(const CRecord& record);
    // The print earlier versions stored: of the key as encrypted.
    static std::string EncryptedKeyPrint(const CRecord& record);

    // "id:since:print" entries separated by commas.
    QString Text() const;
    static CSyncOwedAttachments FromText(const QString& text);

private:
    std::map<std::uint32_t, SEntry> m_entries;
};
