/*
 * Carries local changes to the sync service and keeps track of what did not arrive. An archive
 * passes through WriteDefinition, BuildArchive and PostArchive in that order, and m_archiveIds
 * links the steps: the codec fills it while the definition is written, then the other two read it.
 * Attachments and icons share that one set, so one kind must be finished before the other starts.
 * SetOwedAttachments has to be called before the encoding, because the codec is given the owed ids
 * both for the diff and for the definitions.
 */
#include "cloud/CloudUploader.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <istream>

#include "cloud/DataBuf.h"
#include "cloud/HttpSession.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncDiffCodec.h"
#include "core/AppPrefMgr.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryList.h"
#include "core/Log.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "platform/zip/ZipWriter.h"

namespace {

QString IconsFolder()
{
    return CAppPrefMgr::GetInstance()->GetIconsFolder();
}

QString SyncIconsFolder()
{
    return IconsFolder() + QStringLiteral("/SyncIcons");
}

QString IconName(std::uint32_t number)
{
    return QString::number(number) + QStringLiteral(".png");
}

// A JSON reply whose "status" or "intStatus" is not a positive number: the
// service refused the archive although the exchange itself went through.
bool SaysFailure(const std::string& reply)
{
    namespace pt = boost::property_tree;
    // No text is no refusal, so the result of the exchange stands.
    if (reply.empty())
        return false;
    pt::ptree root;
    try {
        // The buffer borrows the bytes of the reply, which stays alive for the whole parse.
        DataBuf buffer(reply.data(), reply.size());
        std::istream in(&buffer);
        pt::read_json(in, root);
    } catch (const pt::ptree_error&) {
        return false;  // not JSON: the exchange's result alone decides
    }
    for (const char* key : {"status", "intStatus"}) {
        // With a zero byte as the separator the key is looked up as one name, not split at dots.
        const auto value = root.get_child_optional(pt::ptree::path_type(key, '\0'));
        // A missing key refuses nothing, but one bad key is enough: "status" 1 beside "intStatus"
        // 0 is a refusal.
        if (value && cloud::LeadingInt64(value->data()) <= 0)
            return true;
    }
    return false;
}

}  // namespace

CCloudUploader::CCloudUploader(QString workFolder, cloud::SSyncQuery query)
    : m_folder(std::move(workFolder)), m_query(query)
{
}

int CCloudUploader::SaveSyncDiff(const CRecordList& records, const CTypesList& types, const CCategoryList& categories,
                                 std::vector<SyncResultEntry>& entries)
{
    return SendSyncDiff(EncodeSyncDiff(records, types, categories), records, entries);
}

std::string CCloudUploader::EncodeSyncDiff(const CRecordList& records, const CTypesList& types,
                                           const CCategoryList& categories)
{
    // The empty text tells SendSyncDiff that there is nothing to send.
    if (records.GetCount() == 0 && types.GetCount() == 0 && categories.GetCount() == 0)
        return std::string();
    CSyncDiffCodec codec(m_archiveIds);
    codec.SetOwedAttachments(&m_owed);
    return codec.BuildSyncDiff(types, records, categories, static_cast<std::int32_t>(m_query.lastSync));
}

int CCloudUploader::SendSyncDiff(const std::string& body, const CRecordList& records,
                                 std::vector<SyncResultEntry>& entries)
{
    if (body.empty())
        return 0;
    CHttpSession session;
    session.Open(1);
    std::string reply;
    const int result =
        session.SendRequest(cloud::SyncAddress("saveSyncDiff.php", m_query.Text()), cloud::SyncHeaders(), body, reply);
    session.Close();
    // This comes before the result is looked at, so an unreachable service, -2 from SendRequest,
    // also ends as 0 here and no entries are read.
    if (reply.empty())
        return 0;
    // The entries are read before the result is tested, so the caller also gets the rows of a
    // reply that did not count as recognised.
    CSyncDiffCodec::ParseSaveResult(reply, entries);
    // Files go up only beside a diff the service took: a record whose diff
    // row was refused is sent again, with its file, next time.
    if (result == 1) {
        UploadAttachments(records);
        UploadCustomIcons();
    }
    return result;
}

void CCloudUploader::UploadAttachments(const CRecordList& records)
{
    // The set describes the latest upload only; ids left from an earlier one would hold back
    // records that have since gone up.
    m_unsentAttachments.clear();
    const QString definition = WriteDefinition(&records, kAttachments);
    if (m_archiveIds.empty()) {
        // The definition is written even when it names no files. BuildArchive, which normally
        // deletes it, is not reached on this path.
        QFile::remove(definition);
        return;
    }
    const QString archive = definition.isEmpty() ? QString() : BuildArchive(definition, kAttachments);
    if (archive.isEmpty() || PostArchive(archive, kAttachments) < 0) {
        WriteLog("The attachment files could not be sent to the cloud service");
        // All files travel in one archive, so a failure leaves every id of it unsent; there is no
        // partial success.
        m_unsentAttachments = m_archiveIds;
    }
}

bool CCloudUploader::UploadCustomIcons()
{
    const QString definition = WriteDefinition(nullptr, kIcons);
    if (m_archiveIds.empty()) {
        QFile::remove(definition);
        return true;
    }
    // A failed upload leaves the icons in "SyncIcons" for the next one.
    const QString archive = definition.isEmpty() ? QString() : BuildArchive(definition, kIcons);
    // UploadFile gives 0 for a completed exchange, so zero is a success here and only a negative
    // result is a failure.
    return !archive.isEmpty() && PostArchive(archive, kIcons) >= 0;
}

QStringList CCloudUploader::WaitingIcons()
{
    return QDir(SyncIconsFolder()).entryList({QStringLiteral("*.png")}, QDir::Files);
}

// Besides writing the file, this settles which ids the archive will hold. Callers test
// m_archiveIds straight afterwards, and an empty set means there is nothing to upload, whatever
// path came back.
QString CCloudUploader::WriteDefinition(const CRecordList* records, int kind)
{
    CSyncDiffCodec codec(m_archiveIds);
    codec.SetOwedAttachments(&m_owed);
    const std::string text = kind == kAttachments
                                 ? (records ? codec.BuildAttachmentDefinition(*records, CAttachmentCipher::GetFilesFolder())
                                            : std::string())
                                 : codec.BuildIconDefinition(SyncIconsFolder());
    // Without records no codec call resets the set, so it is cleared by hand; ids of an earlier
    // step would otherwise be packed.
    if (kind == kAttachments && !records)
        m_archiveIds.clear();
    const QString path = m_folder + QStringLiteral("/definition.json");
    // QSaveFile puts the text in place only on commit, so a failed write leaves no half-written
    // definition under this name.
    QSaveFile file(path);
    if (m_folder.isEmpty() || !file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        return QString();
    // Only the owner may read or write the definition while it waits to be packed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QString CCloudUploader::BuildArchive(const QString& definitionPath, int kind)
{
    const QString path = m_folder + (kind == kAttachments ? QStringLiteral("/Cloud.zip") : QStringLiteral("/CloudIcon.zip"));
    std::vector<vkzip::ZipSource> entries;
    entries.push_back({"definition.json", QFile::encodeName(definitionPath).toStdString()});
    const QString files = CAttachmentCipher::GetFilesFolder();
    const QString icons = IconsFolder();
    // Attachment files are named in hexadecimal on disk but in decimal inside the archive: id 255
    // is read from "FF.zfa" and packed as "255".
    for (std::uint32_t id : m_archiveIds) {
        QString source;
        if (kind == kAttachments) {
            source = files + u'/' + QString::number(id, 16).toUpper() + QStringLiteral(".zfa");
        } else {
            // The image in use is packed; its waiting copy stands in when
            // the icon was taken out of the Icons folder meanwhile.
            source = icons + u'/' + IconName(id);
            if (!QFile::exists(source))
                source = SyncIconsFolder() + u'/' + IconName(id);
        }
        entries.push_back({std::to_string(id), QFile::encodeName(source).toStdString()});
    }
    const bool ok = vkzip::WriteZip(QFile::encodeName(path).toStdString(), entries) == vkzip::kOk;
    // The definition goes whether or not the zip was written, so another attempt has to start
    // again at WriteDefinition.
    QFile::remove(definitionPath);
    if (!ok) {
        QFile::remove(path);
        return QString();
    }
    return path;
}

int CCloudUploader::PostArchive(const QString& archivePath, int kind)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    file.close();
    // The bytes are in memory by now, so the archive is deleted before the request and no outcome
    // leaves it behind. Sending again means building it again.
    file.remove();

    CHttpSession session;
    session.Open(1);
    std::string reply;
    int result =
        session.UploadFile(cloud::SyncAddress(kind == kAttachments ? "saveAttachment.php" : "saveCustomIcon.php",
                                              m_query.Text() + "&platformid=win"),
                           cloud::SyncHeaders("application/zip"), bytes.constData(),
                           static_cast<std::size_t>(bytes.size()), reply);
    // The status is needed because UploadFile judges only the exchange: a completed one with HTTP
    // status 500 still returns 0, and is turned into -1 below.
    const long status = session.LastHttpStatus();
    session.Close();
    // Only a delivered archive counts: an error status or a refusal in the
    // reply leaves the files to be sent again.
    if (result >= 0 && (status < 200 || status > 299 || SaysFailure(reply))) {
        WriteLog("The cloud service refused an archive");
        result = -1;
    }

    if (kind == kIcons && result >= 0) {
        std::vector<SyncResultEntry> entries;
        CSyncDiffCodec::ParseIconResult(reply, entries);
        const QString waiting = SyncIconsFolder();
        // Icons the reply does not confirm keep their waiting copy and are offered again by the
        // next upload.
        for (const SyncResultEntry& entry : entries) {
            std::uint32_t number = 0;
            // Only the icons just sent, by a plain number, leave the folder.
            if (entry.kind == SyncItemKind::CustomIcon && entry.Confirms() &&
                cloud::ReadDecimalName(entry.id, number) && m_archiveIds.count(number))
                QFile::remove(waiting + u'/' + IconName(number));
        }
    }
    return result;
}
