// The sync payloads of the cloud service: the sync diff (tables of types,
// categories and records, every cell base64), the per-item results of an
// upload, and the "definition.json" files of the attachment and icon
// archives. Every wallet text travels as the ciphertext the wallet stores.
//
// The codec is made for one use. Building a definition fills the archive id
// set the caller hands in (record ids or icon numbers); each transfer owns its
// own set, so a download, an upload and a handheld sync never share one.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud/SyncResultEntry.h"
#include "core/UID.h"

class CCategoryList;
class CRecord;
class CRecordList;
class CTypesList;

class CSyncDiffCodec
{
public:
    static constexpr int kTypeColumns = 16;
    static constexpr int kCategoryColumns = 4;
    static constexpr int kRecordColumns = 19;
    static constexpr int kFieldArrayColumns = 12;

    explicit CSyncDiffCodec(std::set<std::uint32_t>& archiveIds) : m_archiveIds(archiveIds) {}

    // The upload diff: every type and category given, and every record
    // without the synced flag. lastSyncTime is key38.
    std::string BuildSyncDiff(const CTypesList& types, const CRecordList& records, const CCategoryList& categories,
                              std::int32_t lastSyncTime) const;

    // Reads a downloaded diff into the (empty) lists. Every item read carries
    // the synced flag. timeStamp holds the caller's value on entry and the
    // reply's "timeStamp" after it. Rows whose identifier is not 16 hex digits
    // or whose cells are too few are skipped. Reading stops at the first
    // failure of the JSON layer and what was read stays; the result is true
    // only when the whole diff was read.
    // withAttachment, when given, receives the records read whose
    // "HASATTACHMENT" cell is 1: the service holds a file for them.
    bool ParseSyncDiff(const std::string& reply, CTypesList& types, CCategoryList& categories, CRecordList& records,
                       std::int32_t& timeStamp,
                       std::unordered_set<const CRecord*>* withAttachment = nullptr) const;

    // The upload results ("types", "categories", "records", in that order)
    // and the icon results ("icon"). The vector is emptied first; a missing
    // member ends the reading, and rows of fewer than two cells are skipped.
    static void ParseSaveResult(const std::string& reply, std::vector<SyncResultEntry>& entries);
    static void ParseIconResult(const std::string& reply, std::vector<SyncResultEntry>& entries);

    // Records whose attachment file is still owed to this desktop: their rows
    // say they have an attachment, and their stale local file is never packed.
    void SetOwedAttachments(const std::set<std::uint32_t>* recordIds) { m_owed = recordIds; }

    // The attachment definition of the records without the synced flag that
    // have an attachment, are not deleted, are not owed and whose stored file
    // exists in filesFolder; their record ids become the archive id set.
    std::string BuildAttachmentDefinition(const CRecordList& records, const QString& filesFolder);
    // The icon definition of the "<number>.png" files waiting in
    // syncIconsFolder; their numbers become the archive id set.
    std::string BuildIconDefinition(const QString& syncIconsFolder);

    // Gives the records of the list the attachment key and name of their
    // definition row. Returns the record ids the definition describes.
    std::set<std::uint32_t> ApplyAttachmentDefinition(const std::string& text, CRecordList& records) const;
    // The rows of an attachment definition by record id: the decoded key and
    // name. False when the text is no readable definition (not JSON, no
    // "data"); rows read before the failure are in rows all the same.
    struct SAttachmentRow
    {
        std::string key, name;
    };
    static bool ReadAttachmentDefinition(const std::string& text, std::map<std::uint32_t, SAttachmentRow>& rows);
    // The icon numbers of the definition (all-digit ids only); the caller
    // reloads its icon lists when there is any.
    std::set<std::uint32_t> ApplyIconDefinition(const std::string& text) const;

    std::set<std::uint32_t>& ArchiveIds() { return m_archiveIds; }

private:
    std::set<std::uint32_t>& m_archiveIds;
    const std::set<std::uint32_t>* m_owed = nullptr;
};
