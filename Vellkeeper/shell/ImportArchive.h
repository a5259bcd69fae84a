// A zipped import (a backup "X.vkx.zip" or an export) unpacked into a fresh
// private folder of the program's temporary folder, which goes away with the
// object. Entry names are checked by the extractor: '\' separates, absolute
// names and ".." are refused.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QTemporaryDir;

class CImportArchive {
public:
    // Unpacks the archive at zipPath into folder; false on any failure.
    using Extractor = std::function<bool(const QString& zipPath, const QString& folder)>;

    explicit CImportArchive(const QString& tempRoot);
    ~CImportArchive();
    CImportArchive(const CImportArchive&) = delete;
    CImportArchive& operator=(const CImportArchive&) = delete;

    // Unpacks and picks the file to import: the archive's name without
    // ".zip" (with ".vkx" added when it has none), else the one .vkx or .csv
    // file the archive holds. False when nothing fits.
    bool Unpack(const QString& zipPath, const Extractor& extract);
    QString FileToImport() const { return m_file; }
    QString Folder() const;

    // The name the archive is expected to hold: "X.vkx.zip" -> "X.vkx",
    // "X.zip" -> "X.vkx".
    static QString ExpectedName(const QString& zipPath);
    // The file of folder named `expected`, else its single .vkx or .csv.
    static QString PickFile(const QString& folder, const QString& expected);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};
