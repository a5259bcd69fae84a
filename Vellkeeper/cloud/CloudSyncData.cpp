/*
 * Fetches the sync diff and the attachment and icon archives into a staging folder, and hands the
 * unpacked files on by id. An archive is downloaded, unpacked under names built from its entries'
 * numbers and deleted; then its definition is read and deleted too. Two sets of staged ids record
 * which unpacked files still wait, and installing, comparing and dropping go by them. Icons are
 * installed in the call that fetches them, while attachments stay until InstallAttachment asks for
 * one, so GetAttachments has to run before the calls that look up a record's file.
 */
#include "cloud/CloudSyncData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "cloud/HttpSession.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncFileStore.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryList.h"
#include "core/Log.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "platform/zip/ZipReader.h"

namespace {

constexpr const char* kDefinitionName = "definition.json";
// A definition describes a few thousand rows at most.
constexpr qint64 kDefinitionLimit = 64LL << 20;
// Downloaded archives unpack under limits: an attachment or an icon is never
// larger than the largest attachment the program takes, and one archive
// never more than this altogether. Past either, nothing of it is kept.
vkzip::ZipLimits ArchiveLimits()
{
    vkzip::ZipLimits limits;
    limits.entryBytes = CAttachmentCipher::kMaxStoredSize;
    limits.totalBytes = std::uint64_t(1) << 30;
    return limits;
}

// Archive entries carry the id in decimal, the file on disk in upper-case hexadecimal: entry "255"
// is stored as "FF.zfa".
QString AttachmentName(std::uint32_t recordId)
{
    return QString::number(recordId, 16).toUpper() + QStringLiteral(".zfa");
}

QString IconName(std::uint32_t number)
{
    return QString::number(number) + QStringLiteral(".png");
}

}  // namespace

CCloudSyncData::CCloudSyncData(QString stagingFolder, cloud::SSyncQuery query)
    : m_staging(std::move(stagingFolder)), m_query(query)
{
}

// Both archives use the same name for their definition, so each kind unpacks into a folder of its
// own, or one definition could overwrite the other. Any kind other than kAttachments is treated as
// icons.
QString CCloudSyncData::KindFolder(int kind) const
{
    return m_staging + (kind == kAttachments ? QStringLiteral("/Files") : QStringLiteral("/Icons"));
}

QString CCloudSyncData::ArchivePath(int kind) const
{
    return m_staging + (kind == kAttachments ? QStringLiteral("/Cloud.zip") : QStringLiteral("/CloudIcon.zip"));
}

// m_withAttachment holds the addresses of records in the caller's list, so SaysHasAttachment can
// answer only for those very objects, not for copies, and only while they exist.
CCloudSyncData::EDiffRead CCloudSyncData::GetSyncDiff(CTypesList& types, CCategoryList& categories,
                                                      CRecordList& records, std::int32_t& timeStamp)
{
    CHttpSession session;
    session.Open(1);
    std::string reply;
    // The result is not looked at: a failed request leaves no reply.
    session.SendRequest(cloud::SyncAddress("getSyncDiff.php", m_query.Text()), cloud::SyncHeaders(), std::string(),
                        reply);
    session.Close();

    CSyncDiffCodec codec(m_archiveIds);
    // The lists may hold items already, so Partial is judged by growth: with 5 items before, an
    // incomplete read that leaves 5 is Nothing, one that leaves 7 is Partial.
    const int before = types.GetCount() + categories.GetCount() + records.GetCount();
    const bool complete = codec.ParseSyncDiff(reply, types, categories, records, timeStamp, &m_withAttachment);
    m_repliedAt = timeStamp;
    if (complete)
        return EDiffRead::Complete;
    if (!reply.empty())
        WriteLog("The sync diff of the cloud service could not be read whole");
    return types.GetCount() + categories.GetCount() + records.GetCount() > before ? EDiffRead::Partial
                                                                                   : EDiffRead::Nothing;
}

bool CCloudSyncData::Fetch(int kind, const cloud::SSyncQuery& query)
{
    if (!QDir().mkpath(KindFolder(kind)))
        return false;
    CHttpSession session;
    session.Open(1);
    std::string reply;
    // The result is -1 for any archive (it holds no status key); the HTTP
    // status says whether an archive came at all.
    const int result =
        session.SendRequestToFile(ArchivePath(kind),
                                  cloud::SyncAddress(kind == kAttachments ? "getAttachment.php" : "getCustomIcon.php",
                                                     query.Text()),
                                  cloud::SyncHeaders(), std::string(), reply);
    const long status = session.LastHttpStatus();
    session.Close();
    // Only a 2xx status counts: 204 passes, 304 and 404 do not. A reply file may exist after a
    // failure too, and callers still go on to UnpackArchive, which deletes it.
    return result != -2 && status >= 200 && status <= 299;
}

bool CCloudSyncData::GetAttachments(std::int32_t since)
{
    cloud::SSyncQuery query = m_query;
    query.lastSync = since;
    m_attachmentRows.clear();
    const bool fetched = Fetch(kAttachments, query);
    // The archive is always unpacked and deleted, so nothing of it stays.
    const bool whole = UnpackArchive(kAttachments);
    // The definition is read first in this chain, so that it is deleted from the staging folder
    // even when the fetch or the unpacking failed.
    const bool readable =
        CSyncDiffCodec::ReadAttachmentDefinition(ReadDefinition(kAttachments), m_attachmentRows) && fetched && whole;
    if (!readable) {
        WriteLog("The attachment archive of the cloud service could not be read; its files stay owed");
        m_attachmentRows.clear();
        DropStaged(kAttachments);
    }
    m_attachmentsWhole = readable;
    return readable;
}

bool CCloudSyncData::AttachmentArrived(std::uint32_t recordId, std::string& key, std::string& name) const
{
    const auto row = m_attachmentRows.find(recordId);
    // A definition row without its file, or a file without its row, does not count as arrived.
    // After InstallAttachment the id is no longer staged, so the answer turns false.
    if (row == m_attachmentRows.end() || !m_stagedAttachments.count(recordId))
        return false;
    key = row->second.key;
    name = row->second.name;
    return true;
}

bool CCloudSyncData::StagedAttachmentEquals(std::uint32_t recordId, const QString& path) const
{
    if (!m_stagedAttachments.count(recordId))
        return false;
    QFile staged(KindFolder(kAttachments) + u'/' + AttachmentName(recordId));
    QFile other(path);
    if (staged.size() != other.size() || !staged.open(QIODevice::ReadOnly) || !other.open(QIODevice::ReadOnly))
        return false;
    while (!staged.atEnd()) {
        const QByteArray a = staged.read(1 << 16);
        // An empty read before the end is a read error; returning here keeps the loop from running
        // forever.
        if (a.isEmpty() || a != other.read(a.size()))
            return false;
    }
    return other.atEnd();
}

void CCloudSyncData::DropStaged(int kind)
{
    std::set<std::uint32_t>& staged = kind == kAttachments ? m_stagedAttachments : m_stagedIcons;
    for (std::uint32_t id : staged)
        QFile::remove(KindFolder(kind) + u'/' + (kind == kAttachments ? AttachmentName(id) : IconName(id)));
    staged.clear();
}

std::set<std::uint32_t> CCloudSyncData::GetCustomIcons(CSyncFileStore& icons, bool* whole, const IconCheck& beforeInstall)
{
    const bool fetched = Fetch(kIcons, m_query);
    // An empty answer is no icons, not a broken archive.
    const bool empty = QFileInfo(ArchivePath(kIcons)).size() == 0;
    // The size is taken before this call because UnpackArchive deletes the archive. A successful
    // reply of 0 bytes still sets whole to true, though nothing can be unpacked from it.
    const bool unpacked = UnpackArchive(kIcons);
    if (!unpacked || !fetched)
        DropStaged(kIcons);
    if (whole)
        *whole = fetched && (unpacked || empty);
    CSyncDiffCodec codec(m_archiveIds);
    const std::set<std::uint32_t> listed = codec.ApplyIconDefinition(ReadDefinition(kIcons));
    std::set<std::uint32_t> installed;
    for (std::uint32_t number : m_stagedIcons) {
        const QString staged = KindFolder(kIcons) + u'/' + IconName(number);
        // Only icons the definition names become files of the Icons folder.
        if (listed.count(number) && (!beforeInstall || beforeInstall(number, staged, listed)) &&
            icons.Install(staged, IconName(number)))
            installed.insert(number);
        else
            QFile::remove(staged);
    }
    m_stagedIcons.clear();
    return installed;
}

bool CCloudSyncData::UnpackArchive(int kind)
{
    const QString archive = ArchivePath(kind);
    const QString folder = KindFolder(kind);
    bool read = false;
    {
        // The reader has a block of its own so that it is gone before the archive is deleted
        // below.
        vkzip::CZipReader reader(QFile::encodeName(archive).toStdString());
        if (reader.IsOpen()) {
            std::set<std::uint32_t>& staged = kind == kAttachments ? m_stagedAttachments : m_stagedIcons;
            const auto target = [&](const QString& name) {
                return vkzip::ZipTarget{QFile::encodeName(folder + u'/' + name).toStdString()};
            };
            const bool whole = reader.ExtractEach([&](const std::string& entry) -> vkzip::ZipTarget {
                if (entry == kDefinitionName)
                    return {target(QLatin1String(kDefinitionName)).path, static_cast<std::uint64_t>(kDefinitionLimit)};
                // Any other entry is named by a decimal id and nothing else;
                // names with separators, dots or other text are passed over.
                std::uint32_t id = 0;
                // Id 0 is refused for attachments but accepted as an icon number.
                if (!cloud::ReadDecimalName(entry, id) || (kind == kAttachments && id == 0)) {
                    WriteLog("A cloud archive entry with an unexpected name was passed over");
                    return {};
                }
                // The id is noted before its entry is written, so the loop after the extraction
                // takes out ids whose file does not exist.
                staged.insert(id);
                return target(kind == kAttachments ? AttachmentName(id) : IconName(id));
            }, ArchiveLimits());
            read = whole;
            if (!whole)
                WriteLog("A cloud archive could not be unpacked whole");
            // Entries that failed left no file.
            for (auto it = staged.begin(); it != staged.end();) {
                const QString name = kind == kAttachments ? AttachmentName(*it) : IconName(*it);
                it = QFile::exists(folder + u'/' + name) ? std::next(it) : staged.erase(it);
            }
        }
    }
    QFile::remove(archive);
    // An archive not read whole is given up entirely: files already unpacked go, and so does the
    // definition, so ReadDefinition then returns an empty text.
    if (!read) {
        DropStaged(kind);
        QFile::remove(folder + u'/' + QLatin1String(kDefinitionName));
    }
    return read;
}

std::string CCloudSyncData::ReadDefinition(int kind)
{
    QFile file(KindFolder(kind) + u'/' + QLatin1String(kDefinitionName));
    std::string text;
    // The limit is 64 MiB; a larger, missing or unreadable definition gives an empty text, and
    // removal is tried all the same.
    if (file.open(QIODevice::ReadOnly) && file.size() <= kDefinitionLimit)
        text = file.readAll().toStdString();
    file.close();
    file.remove();
    return text;
}

bool CCloudSyncData::InstallAttachment(std::uint32_t recordId, CSyncFileStore& files)
{
    if (!m_stagedAttachments.count(recordId))
        return false;
    // The id is dropped before the install is tried, so a second call for the same record returns
    // false even when the first one failed.
    m_stagedAttachments.erase(recordId);
    return files.Install(KindFolder(kAttachments) + u'/' + AttachmentName(recordId), AttachmentName(recordId));
}
