// Joining and splitting paths and file names. Paths on disk use '/'; these
// functions keep no state and never touch the disk, except PathExists.
#pragma once

#include <QString>

// Appends name to path with one '/' between them, added only when path is
// not empty and does not end with one and name is not empty and does not
// begin with one.
void AppendPathComponent(QString& path, const QString& name);
QString CombinePath(const QString& folder, const QString& name);

// At the last '/': folder (when given) receives the text before it and path
// keeps the text after it. Without a '/', folder becomes empty and path stays.
void SplitPathName(QString& path, QString* folder = nullptr);

// The text after the last '/'; the whole path when there is none.
QString GetFileNameOfPath(const QString& path);
// The text before the last '/' (empty when there is none), followed by a '/'
// when addSeparator is set.
QString GetFolderOfPath(const QString& path, bool addSeparator);

// The text after the last '.' of the file name, without the dot; empty when
// the name has no dot, starts with its only dot, or ends with a dot.
QString GetFileExtension(const QString& name);
// Cuts the name at the last '.' of its file name and answers true; false and
// unchanged when there is no such dot or it is the name's first character.
// An empty name answers true.
bool RemoveFileExtension(QString& name);

// A bare server prefix: two separators and no further separator.
bool IsUNCServerPath(const QString& path);

// A file, folder or anything else exists at the path (links are followed).
bool PathExists(const QString& path);
