/*
 * Saves attachment files that a Restore would lose and puts them back after a later merge.
 * SetAside copies them into a private folder, under names built from record id and attachment key;
 * GiveBack rebuilds the same name to find a match. HeldBy lists the entries whose record the
 * wallet holds, and Remove deletes such a list once the sync has finished.
 */
#include "devicesync/UndoneAttachments.h"

#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "devicesync/AttachmentNames.h"
#include "devicesync/HandheldWayBack.h"
#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vk {

namespace {

// The set-aside file of a record under its attachment key: the key itself
// is never written, only a digest of it.
QString UndoneEntryName(std::int32_t id, const std::string& key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The fixed text ahead of the key makes this digest differ from a plain SHA-256 of the key.
    hash.addData(QByteArrayView("attachment key of an undone sync\n"));
    hash.addData(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
    // The unsigned cast keeps a minus sign, which would clash with the separator, out of the name:
    // id 26 starts as "1a-" and id -1 as "ffffffff-". UndoneIdOf reverses this.
    return QString::number(static_cast<std::uint32_t>(id), 16) + u'-' + QString::fromLatin1(hash.result().toHex()) +
           QStringLiteral(".zfa");
}

std::int32_t UndoneIdOf(const QString& name)
{
    bool ok = false;
    const std::uint32_t id = name.section(u'-', 0, 0).toUInt(&ok, 16);
    // A name whose part before the first dash is not a 32-bit hex number gives 0, which HeldBy
    // treats as no record.
    return ok ? static_cast<std::int32_t>(id) : 0;
}

// The folder, made private when missing; empty when it or the way back's
// folder it is in is not ours.
QString EnsureUndoneFolder()
{
    // The outer folder has to be made first, since the other lies inside it.
    if (CHandheldWayBack::MakePrivateFolder(CHandheldWayBack::Folder()).isEmpty())
        return {};
    return CHandheldWayBack::MakePrivateFolder(CUndoneAttachments::Folder());
}

// The plain files of the folder (never through a link).
QStringList UndoneEntries(const QString& folder)
{
    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        if (!info.isSymLink())
            names.append(info.fileName());
    return names;
}

}  // namespace

QString CUndoneAttachments::Folder()
{
    const QString root = CHandheldWayBack::Folder();
    return root.isEmpty() ? QString() : root + QStringLiteral("/Undone");
}

void CUndoneAttachments::SetAside(const QString& walletPath, const QString& filesFolder,
                                  const QString& restoredFilesFolder)
{
    CDatabaseObj wallet(walletPath);
    // A wallet that doesn't load gives no ids or keys to name entries by, so nothing is set aside.
    if (wallet.Load() != 0)
        return;
    QString folder;
    const auto lock = wallet.LockItems();
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (!record || record->IsDeleted() || !record->HasAttachment())
            continue;
        const QString name = AttachmentFileName(record->GetDUID());
        const QString file = filesFolder + u'/' + name;
        // Skips a record with no file in place, and one whose file the restored folder holds with
        // identical bytes, as the Restore loses nothing there.
        if (!QFileInfo(file).isFile() || SameFileBytes(file, restoredFilesFolder + u'/' + name))
            continue;
        // The folder is made when the first file needs it, so a Restore that loses no attachment
        // creates none. If it can't be made, the whole pass ends.
        if (folder.isEmpty() && (folder = EnsureUndoneFolder()).isEmpty())
            return;
        platform::CopyFileAtomically(QFile::encodeName(file).toStdString(),
                                     QFile::encodeName(folder + u'/' + UndoneEntryName(record->GetDUID(),
                                                                                 record->GetAttachmentKey().GetText()))
                                         .toStdString());
    }
}

std::set<std::int32_t> CUndoneAttachments::GiveBack(CDatabaseObj& wallet, const QString& filesFolder,
                                                    const std::set<std::int32_t>& stale)
{
    std::set<std::int32_t> given;
    const QString folder = Folder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return given;
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (!record || record->IsDeleted() || record->IsLocal() || !record->HasAttachment())
            continue;
        const QString target = filesFolder + u'/' + AttachmentFileName(record->GetDUID());
        // A file already in place is kept unless its record is listed as stale.
        if (QFileInfo::exists(target) && !stale.count(record->GetDUID()))
            continue;
        // The name comes from the record's present key, so a file set aside under a different key
        // isn't found and can't be paired with this record.
        const QFileInfo entry(folder + u'/' + UndoneEntryName(record->GetDUID(), record->GetAttachmentKey().GetText()));
        if (entry.isFile() && !entry.isSymLink() && ReplaceWithCopy(entry.filePath(), target))
            given.insert(record->GetDUID());
    }
    return given;
}

std::vector<QString> CUndoneAttachments::HeldBy(CDatabaseObj& wallet)
{
    std::vector<QString> held;
    const QString folder = Folder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return held;
    const CRecordList& records = wallet.GetRecordList();
    for (const QString& name : UndoneEntries(folder)) {
        const std::int32_t id = UndoneIdOf(name);
        // Only the id is compared, not the key digest, so entries saved for the same record under
        // several keys are all listed.
        if (id != 0 && records.FindByRecordID(id))
            held.push_back(folder + u'/' + name);
    }
    return held;
}

void CUndoneAttachments::Remove(const std::vector<QString>& entries)
{
    for (const QString& path : entries)
        QFile::remove(path);
}

}  // namespace vk
