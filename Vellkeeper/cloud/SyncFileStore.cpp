/*
 * Puts files into one folder and deletes them there, treating names that differ only in case as
 * one file. The folder is listed once, on first use, into an index from folded name to the names
 * on disk; Install and Remove then keep that index in step with their own changes. Install moves
 * the file by a plain rename and falls back to a flushed copy when source and target lie on
 * different file systems.
 */
#include "cloud/SyncFileStore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/FileTree.h"

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Copies into a fresh 0600 file beside the target, flushes it and renames it
// over the target.
bool CopyOver(const QString& sourcePath, const QString& targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // The temporary file sits in the target's own folder, so the final rename stays within one
    // file system and swaps the file in a single step.
    QByteArray temp = Native(targetPath + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    std::vector<char> buffer(64 * 1024);
    while (ok) {
        const qint64 read = source.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (read < 0)
            ok = false;
        if (read <= 0)
            break;
        const char* data = buffer.data();
        qint64 left = read;
        // write may take fewer bytes than asked, so the loop goes on with the rest. An interrupted
        // call is repeated; a result of zero counts as failure, which keeps the loop from
        // spinning.
        while (ok && left > 0) {
            const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            data += written;
            left -= written;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure, and an error it reports still prevents the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), Native(targetPath).constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

}  // namespace

CSyncFileStore::CSyncFileStore(QString folder) : m_folder(std::move(folder)) {}

void CSyncFileStore::BuildIndex()
{
    if (m_indexed)
        return;
    m_indexed = true;
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        m_index[name.toCaseFolded()].push_back(name);
}

std::vector<QString> CSyncFileStore::Variants(const QString& name)
{
    BuildIndex();
    const auto it = m_index.find(name.toCaseFolded());
    return it == m_index.end() ? std::vector<QString>() : it->second;
}

bool CSyncFileStore::Replace(const QString& sourcePath, const QString& targetPath)
{
    if (::rename(Native(sourcePath).constData(), Native(targetPath).constData()) == 0)
        return true;
    // The staging folder may sit on another file system.
    const bool copied = errno == EXDEV && CopyOver(sourcePath, targetPath);
    ::unlink(Native(sourcePath).constData());
    return copied;
}

bool CSyncFileStore::Install(const QString& sourcePath, const QString& name)
{
    if (m_folder.isEmpty() || platform::MakeFolders(Native(m_folder).toStdString()) != 0) {
        ::unlink(Native(sourcePath).constData());
        return false;
    }
    // The index must be read before the move. It supplies the older spellings to delete below, and
    // a listing made later would add the new name a second time.
    BuildIndex();
    if (!Replace(sourcePath, m_folder + u'/' + name))
        return false;
    ::chmod(Native(m_folder + u'/' + name).constData(), 0600);
    auto& names = m_index[name.toCaseFolded()];
    for (const QString& other : names)
        if (other != name)
            QFile::remove(m_folder + u'/' + other);
    names = {name};
    return true;
}

bool CSyncFileStore::Remove(const QString& name)
{
    bool ok = true;
    for (const QString& variant : Variants(name)) {
        const QByteArray path = Native(m_folder + u'/' + variant);
        // A file already gone counts as removed. After any other error the index entry stays, so a
        // later call tries the same names again.
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            ok = false;
    }
    if (ok)
        m_index.erase(name.toCaseFolded());
    return ok;
}
