// The list of the cloud backups: one item per backup, drawn by hand with its
// date (and " - Master" for the master backup) over its number of records.
#pragma once

#include <QFont>
#include <QListWidget>
#include <QString>

#include <vector>

// One listed backup, its texts ready for display.
struct SBackupEntry
{
    QString fileId;
    QString dateText;
    QString recordCount;
    bool master = false;
};

class CBackupListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit CBackupListBox(QWidget* parent = nullptr);

    // Replaces the items, one per entry, in the given order.
    void SetEntries(std::vector<SBackupEntry> entries);
    const std::vector<SBackupEntry>& Entries() const { return m_entries; }
    // The selected entry, or null.
    const SBackupEntry* SelectedEntry() const;
    // The height of every item.
    int ItemHeight() const;

    const QFont& LargeFont() const { return m_large; }
    const QFont& SmallFont() const { return m_small; }

private:
    std::vector<SBackupEntry> m_entries;
    QFont m_large;
    QFont m_small;
};
