// The download half of the sync's transfers: the sync diff since the last
// sync, and the attachment and icon archives that go with it.
//
// Everything a download fetches lands first in its own private staging
// folder (never a fixed name in a shared place), and entries are taken only
// under names the program makes itself from plain decimal ids. Icons listed
// by the archive's definition go into the Icons folder at once; attachment
// files wait in the staging folder until the merge says which records it
// added or replaced, and only those are put into the Files folder. An
// archive that cannot be read whole (a failed fetch, broken data, a
// definition that is no JSON) is dropped entirely: it changes no file.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <set>
#include <string>

#include "cloud/SyncDiffCodec.h"
#include "cloud/SyncRequest.h"

class CCategoryList;
class CRecord;
class CRecordList;
class CSyncFileStore;
class CTypesList;

class CCloudSyncData
{
public:
    static constexpr int kAttachments = 0;
    static constexpr int kIcons = 1;

    enum class EDiffRead
    {
        Nothing,   // no diff: no reply, or one that reads as nothing
        Partial,   // read as far as it could be
        Complete,  // read whole
    };

    // stagingFolder: a private folder of this download's own. The query is
    // the same for the diff and both archives.
    CCloudSyncData(QString stagingFolder, cloud::SSyncQuery query);

    // "getSyncDiff.php" read into the lists; timeStamp holds key38 on entry
    // and the reply's time stamp after it.
    EDiffRead GetSyncDiff(CTypesList& types, CCategoryList& categories, CRecordList& records,
                          std::int32_t& timeStamp);
    // The sync time the diff was asked from: a file that did not come with
    // it is owed from that time on.
    std::int32_t AskedFrom() const { return static_cast<std::int32_t>(m_query.lastSync); }
    // The time the diff's reply named, which the next download asks from
    // (less a second); the time asked from before a reply came.
    std::int32_t RepliedAt() const { return m_repliedAt; }
    // Whether the downloaded record's "HASATTACHMENT" cell said that the
    // service holds a file for it.
    bool SaysHasAttachment(const CRecord& downloaded) const { return m_withAttachment.count(&downloaded) != 0; }

    // Fetches and unpacks the attachment archive of the records changed
    // after since (key38, or an older sync time while files are owed).
    // False when no readable archive came; nothing of it is kept then.
    bool GetAttachments(std::int32_t since);
    // Whether a readable attachment archive came: a record's file it lacks
    // is then one the service does not hold.
    bool AttachmentsCameWhole() const { return m_attachmentsWhole; }
    // The encrypted key and name of the record's definition row, when its
    // file came with it.
    bool AttachmentArrived(std::uint32_t recordId, std::string& key, std::string& name) const;
    // Fetches and unpacks the icon archive and puts the icons it lists into
    // the Icons folder; returns the icon numbers put in place. whole, when
    // given, says whether a readable archive came: without one the icons it
    // would have brought are still to come.
    // beforeInstall, when given, is asked before each icon the definition
    // names replaces a file of the Icons folder (with the icon's number, its
    // staged file and every number the definition names); false keeps the
    // icon out.
    using IconCheck = std::function<bool(std::uint32_t, const QString&, const std::set<std::uint32_t>&)>;
    std::set<std::uint32_t> GetCustomIcons(CSyncFileStore& icons, bool* whole = nullptr,
                                           const IconCheck& beforeInstall = {});

    // Extracts "Cloud.zip" or "CloudIcon.zip" of the staging folder into
    // it, then deletes the archive. False when it could not be read whole;
    // then no file of it is kept.
    bool UnpackArchive(int kind);
    // The unpacked "definition.json" of that kind (deleted once read), or an
    // empty text.
    std::string ReadDefinition(int kind);

    // Puts the staged attachment file of the record id into the Files folder
    // under its upper-case name; false when none was staged or it could not
    // be put in place.
    bool InstallAttachment(std::uint32_t recordId, CSyncFileStore& files);
    bool HasStagedAttachment(std::uint32_t recordId) const { return m_stagedAttachments.count(recordId) != 0; }
    // Whether the record's staged file holds the bytes of the file given.
    bool StagedAttachmentEquals(std::uint32_t recordId, const QString& path) const;

private:
    QString KindFolder(int kind) const;
    QString ArchivePath(int kind) const;
    // Writes the reply into the staging folder; true when the service
    // answered with success (an error page is no archive).
    bool Fetch(int kind, const cloud::SSyncQuery& query);
    void DropStaged(int kind);

    QString m_staging;
    cloud::SSyncQuery m_query;
    std::int32_t m_repliedAt = static_cast<std::int32_t>(m_query.lastSync);
    bool m_attachmentsWhole = false;
    std::set<std::uint32_t> m_archiveIds;
    std::set<std::uint32_t> m_stagedAttachments;
    std::set<std::uint32_t> m_stagedIcons;
    std::unordered_set<const CRecord*> m_withAttachment;
    std::map<std::uint32_t, CSyncDiffCodec::SAttachmentRow> m_attachmentRows;
};
