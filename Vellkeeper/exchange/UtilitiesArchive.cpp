// CUtilities: the zip archive of an export or backup with its attachments.
#include <QDir>
#include <QFileInfo>

#include "core/PathHelpers.h"
#include "core/Utilities.h"
#include "exchange/VkxArchive.h"
#include "platform/zip/ZipWriter.h"

namespace {

// Entry names inside the archive keep the separator the format has always used.
const std::string kFilesEntry = "Files";
const std::string kFilesPrefix = "Files\\";

}  // namespace

bool CUtilities::CreateZipWithAttachments(const QString& folder, const QString& zipPath) const
{
    return ZipVkxFolder(folder, zipPath, vkzip::kDefaultLevel);
}

bool ZipVkxFolder(const QString& folder, const QString& zipPath, int level, vkzip::ZipProducer produce,
                  std::uint64_t sizeHint)
{
    QString work = folder;
    while (work.size() > 1 && work.endsWith(u'/'))
        work.chop(1);
    const QString zip = zipPath.isEmpty() ? work + QStringLiteral(".zip") : zipPath;
    const QString name = GetFileNameOfPath(work);

    // One pass: the folder entry, the attachment files in name order, then the
    // vKX file last.
    std::vector<vkzip::ZipSource> entries;
    entries.push_back({kFilesEntry, std::string()});
    const QDir files(CombinePath(work, QStringLiteral("Files")));
    for (const QFileInfo& file : files.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name))
        entries.push_back({kFilesPrefix + QFile::encodeName(file.fileName()).toStdString(),
                           QFile::encodeName(file.filePath()).toStdString()});
    entries.push_back({QFile::encodeName(name).toStdString(), QFile::encodeName(CombinePath(work, name)).toStdString(),
                       std::move(produce), sizeHint});
    return vkzip::WriteZip(QFile::encodeName(zip).toStdString(), entries, level) == vkzip::kOk;
}

int CUtilities::ReplaceZipEntry(const QString& zipPath, const QString& entryName, const QString& filePath) const
{
    return vkzip::ReplaceEntry(QFile::encodeName(zipPath).toStdString(), QFile::encodeName(entryName).toStdString(),
                               QFile::encodeName(filePath).toStdString());
}
