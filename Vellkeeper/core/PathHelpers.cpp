/*
 * Splits and joins path strings by searching for the last separator and the last dot; PathExists
 * alone asks the system.
 */
#include "core/PathHelpers.h"

#include <sys/stat.h>

namespace {
constexpr QChar kSep = u'/';

// The position of the file name's last dot, or -1.
qsizetype ExtensionDot(const QString& name)
{
    // A dot in a folder name does not count: in "/a.b/file" the dot is at 2 and the last slash at
    // 4, so the answer is -1.
    const qsizetype slash = name.lastIndexOf(kSep);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > slash ? dot : -1;
}
}  // namespace

void AppendPathComponent(QString& path, const QString& name)
{
    if (!path.isEmpty() && !path.endsWith(kSep) && !name.isEmpty() && !name.startsWith(kSep))
        path += kSep;
    path += name;
}

QString CombinePath(const QString& folder, const QString& name)
{
    QString path = folder;
    AppendPathComponent(path, name);
    return path;
}

void SplitPathName(QString& path, QString* folder)
{
    const qsizetype slash = path.lastIndexOf(kSep);
    if (slash < 0) {
        if (folder)
            folder->clear();
        return;
    }
    // The folder is copied out first, because path is both the input and the result.
    if (folder)
        *folder = path.left(slash);
    path = path.mid(slash + 1);
}

QString GetFileNameOfPath(const QString& path)
{
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(kSep) + 1);
}

QString GetFolderOfPath(const QString& path, bool addSeparator)
{
    const qsizetype slash = path.lastIndexOf(kSep);
    QString folder = slash < 0 ? QString() : path.left(slash);
    if (addSeparator)
        folder += kSep;
    return folder;
}

QString GetFileExtension(const QString& name)
{
    const qsizetype dot = ExtensionDot(name);
    // ".profile" and "name." both end here, the first for its leading dot, the second for having
    // nothing after it.
    if (dot < 0 || dot == name.lastIndexOf(kSep) + 1 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

bool RemoveFileExtension(QString& name)
{
    if (name.isEmpty())
        return true;
    const qsizetype dot = ExtensionDot(name);
    if (dot < 0 || dot == name.lastIndexOf(kSep) + 1)
        return false;
    name.truncate(dot);
    return true;
}

bool IsUNCServerPath(const QString& path)
{
    // "//server" passes and "//server/share" does not.
    return path.size() >= 2 && path[0] == kSep && path[1] == kSep && path.indexOf(kSep, 2) < 0;
}

bool PathExists(const QString& path)
{
    struct stat st {};
    // False also covers a path that stat cannot reach, for instance for lack of permission.
    return !path.isEmpty() && ::stat(path.toUtf8().constData(), &st) == 0;
}
