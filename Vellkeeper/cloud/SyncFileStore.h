// The Files or Icons folder as the cloud download changes it: files from the
// private staging folder are put in place under the name the program uses,
// and names are matched without regard to case, so a file stored earlier as
// "7b.zfa" and the new "7B.zfa" never both remain.
#pragma once

#include <QString>

#include <map>
#include <vector>

class CSyncFileStore
{
public:
    explicit CSyncFileStore(QString folder);

    const QString& Folder() const { return m_folder; }

    // Moves the file into the folder under the name, replacing every file
    // whose name differs only in case. The new file is complete before it
    // takes the name (written to a temporary file, flushed, renamed), so a
    // failure leaves the old one. The source is gone afterwards either way.
    bool Install(const QString& sourcePath, const QString& name);
    // Deletes every file of that name in any case; true when none is left.
    bool Remove(const QString& name);

private:
    void BuildIndex();
    std::vector<QString> Variants(const QString& name);
    bool Replace(const QString& sourcePath, const QString& targetPath);

    QString m_folder;
    bool m_indexed = false;
    // Folded name to the names on disk.
    std::map<QString, std::vector<QString>> m_index;
};
