// The upload half of the sync's transfers: the local changes as one sync diff
// to "saveSyncDiff.php", then, once the service took the diff, the
// attachment files of the records sent and the custom icons waiting in the
// "SyncIcons" folder, each as a zip archive with its "definition.json".
// Archives are built in the upload's own private folder.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cloud/SyncRequest.h"
#include "cloud/SyncResultEntry.h"

class CCategoryList;
class CRecordList;
class CTypesList;

class CCloudUploader
{
public:
    static constexpr int kAttachments = 0;
    static constexpr int kIcons = 1;

    // workFolder: a private folder of this upload's own.
    CCloudUploader(QString workFolder, cloud::SSyncQuery query);

    // 0 without a request when all three lists are empty, and 0 for an
    // empty reply; otherwise the request's result (1: a recognised reply).
    // The entries are read from any reply that is not empty; attachments and
    // icons are sent only when the result is 1.
    int SaveSyncDiff(const CRecordList& records, const CTypesList& types, const CCategoryList& categories,
                     std::vector<SyncResultEntry>& entries);
    // The two halves of SaveSyncDiff. The encoding reads the items' texts
    // under the wallet key, so a caller whose lists are copies of wallet
    // items encodes them under the same hold of the wallet's item lock as
    // it copied them; the request goes out without it. An empty body: no
    // request, result 0.
    std::string EncodeSyncDiff(const CRecordList& records, const CTypesList& types,
                               const CCategoryList& categories);
    int SendSyncDiff(const std::string& body, const CRecordList& records, std::vector<SyncResultEntry>& entries);

    void UploadAttachments(const CRecordList& records);
    // False when the archive could not be built or the service did not take
    // it; the icons it did not confirm wait in "SyncIcons" either way.
    bool UploadCustomIcons();
    // The file names of the icons waiting in "SyncIcons".
    static QStringList WaitingIcons();

    // The definition written into the work folder; its path, empty on failure.
    QString WriteDefinition(const CRecordList* records, int kind);
    // "Cloud.zip" or "CloudIcon.zip" with the definition and one entry per
    // id of the archive id set; its path, empty on failure. The definition
    // file is deleted.
    QString BuildArchive(const QString& definitionPath, int kind);
    // Posts the archive (deleted afterwards); the upload's result, negative
    // on failure.
    int PostArchive(const QString& archivePath, int kind);

    // Records whose attachment file is still owed to this desktop: they say
    // they have one, and their local file is not sent.
    void SetOwedAttachments(std::set<std::uint32_t> recordIds) { m_owed = std::move(recordIds); }

    // Record ids whose attachment files did not reach the service: their
    // records must stay unsynced so that both go up again.
    const std::set<std::uint32_t>& UnsentAttachments() const { return m_unsentAttachments; }

private:
    QString m_folder;
    cloud::SSyncQuery m_query;
    std::set<std::uint32_t> m_archiveIds;
    std::set<std::uint32_t> m_unsentAttachments;
    std::set<std::uint32_t> m_owed;
};
