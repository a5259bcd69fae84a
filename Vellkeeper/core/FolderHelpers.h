// Well-known folders and whole folder trees: creating, copying, moving and
// deleting them, and reading a whole file. Failures are results (false, an
// errno value, -1), never exceptions. Folders made here are private (0700).
#pragma once

#include <QString>
#include <string>

enum class EKnownFolder {
    Documents,  // the XDG documents folder
    Config,     // the XDG configuration folder
    State,      // the XDG state folder
};

// The folder, created when missing. False leaves path as it was and writes
// the failure to the log.
bool GetSpecialFolderPath(EKnownFolder folder, QString& path);
bool GetDocumentsFolder(QString& path);
// The folder of the program file, without a trailing separator.
void GetProgramFolder(QString& path);
void GetCurrentFolder(QString& path);

// Makes one folder (its parent must exist); true only when it was made now.
bool CreateSingleFolder(const QString& path);
// Makes every missing folder of the path; 0, else the errno of the failure.
int CreateFolderPath(const QString& path);
// True when the folder exists afterwards.
bool CreateFolderWithUsersAccess(const QString& path);

// Copies the tree, making the target (one level) when missing and replacing
// files that exist there: each whole (written beside it, then renamed over
// it, 0600), and a file that holds the source's bytes already not at all.
// -1 for an empty path, else 0 or the errno of the first file that failed;
// failures inside sub-folders are not reported up. Symbolic links are not
// followed and not copied.
int CopyFolderTree(const QString& source, const QString& target);
// Both are regular files (not links) of the same bytes.
bool SameFileBytes(const std::string& a, const std::string& b);
// Moves each file of the source folder itself (failing when the target file
// exists) and copies its sub-folders, which stay in place; callers delete
// the source afterwards.
int MoveFolderTree(const QString& source, const QString& target);
// Deletes every file below the folder; the folders themselves stay.
int DeleteFolderTree(const QString& folder);

// Reads the whole file (double quotes around the path are dropped); the text
// ends at the file's first NUL byte. 0 on success, else -1.
int ReadFileToString(const QString& path, std::string& out);

// The bytes of the program's own resource ":/<type>/<id>"; empty when missing.
std::string LoadResourceText(quint16 id, const char* type);
