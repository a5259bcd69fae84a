/*
 * Unpacks an archive through the caller's extractor into a temporary folder and picks the one file
 * to import. The folder lives as long as the object, so the file must be read before the object
 * goes.
 */
#include "shell/ImportArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

CImportArchive::CImportArchive(const QString& tempRoot)
{
    // QTemporaryDir does not create missing parent folders.
    QDir().mkpath(tempRoot);
    m_dir = std::make_unique<QTemporaryDir>(QDir(tempRoot).filePath(QStringLiteral("import-XXXXXX")));
    if (m_dir->isValid())
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Defined here because the header only forward-declares QTemporaryDir.
CImportArchive::~CImportArchive() = default;

QString CImportArchive::Folder() const { return m_dir && m_dir->isValid() ? m_dir->path() : QString(); }

QString CImportArchive::ExpectedName(const QString& zipPath)
{
    QString name = QFileInfo(zipPath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is no suffix. "X.vkx.zip" becomes "X.vkx", while "X.zip" becomes "X" and gains
    // ".vkx" below.
    if (dot > 0)
        name.truncate(dot);
    if (!name.contains(QStringLiteral(".vkx"), Qt::CaseInsensitive))
        name += QStringLiteral(".vkx");
    return name;
}

QString CImportArchive::PickFile(const QString& folder, const QString& expected)
{
    // The expected name wins even among several candidates. Links are passed over in both
    // searches.
    const QFileInfo direct(QDir(folder).filePath(expected));
    if (direct.isFile() && !direct.isSymLink())
        return direct.absoluteFilePath();
    QString single;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QLatin1String("vkx") && suffix != QLatin1String("csv"))
            continue;
        if (!single.isEmpty())
            return QString();  // more than one: nothing to choose by
        single = path;
    }
    return single;
}

bool CImportArchive::Unpack(const QString& zipPath, const Extractor& extract)
{
    // Cleared first, so a failed call leaves no earlier result.
    m_file.clear();
    if (!m_dir || !m_dir->isValid() || !extract || !extract(zipPath, m_dir->path()))
        return false;
    m_file = PickFile(m_dir->path(), ExpectedName(zipPath));
    return !m_file.isEmpty();
}
