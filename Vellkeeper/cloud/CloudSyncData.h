// The download half of the sync's transfers: the sync diff since the last
// sync, and the attachment and icon archives that go with it.
//
// Everything a download fetches lands first in its own private staging
// folder (never a fixed name in a shared place), and entries are taken only
// under names the program makes itself from plain decimal ids. Icons listed
// by the archive's definition go into the Icons folder at once; attachment
// files wait in the staging folder until the merge says which records it
// added or replaced, and only those are put into the Files folder.
#pragma once

#include <QString>

#include <cstdint>
#include <set>
#include <string>

#include "cloud/SyncDiffCodec.h"
#include "cloud/SyncRequest.h"

class CCategoryList;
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
                          const CSyncDiffCodec::KnownIds& wallet, std::int32_t& timeStamp);
    // Fetches and unpacks the attachment archive and gives the downloaded
    // records the attachment keys and names of its definition.
    void GetAttachments(CRecordList& records);
    // Fetches and unpacks the icon archive and puts the icons it lists into
    // the Icons folder; returns the icon numbers put in place.
    std::set<std::uint32_t> GetCustomIcons(CSyncFileStore& icons);

    // Extracts "Cloud.zip" or "CloudIcon.zip" of the staging folder into
    // it, then deletes the archive.
    void UnpackArchive(int kind);
    // The unpacked "definition.json" of that kind (deleted once read), or an
    // empty text.
    std::string ReadDefinition(int kind);

    // Puts the staged attachment file of the record id into the Files folder
    // under its upper-case name; false when none was staged or it could not
    // be put in place.
    bool InstallAttachment(std::uint32_t recordId, CSyncFileStore& files);
    bool HasStagedAttachment(std::uint32_t recordId) const { return m_stagedAttachments.count(recordId) != 0; }

private:
    QString KindFolder(int kind) const;
    QString ArchivePath(int kind) const;
    void Fetch(int kind);

    QString m_staging;
    cloud::SSyncQuery m_query;
    std::set<std::uint32_t> m_archiveIds;
    std::set<std::uint32_t> m_stagedAttachments;
    std::set<std::uint32_t> m_stagedIcons;
};
