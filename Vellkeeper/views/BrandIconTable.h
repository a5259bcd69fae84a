// Brand names and the built-in icons that go with them. When the user types
// a record's description, a name it mentions picks the record's icon.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class CBrandIconTable
{
public:
    // Replaces the rows with those of comma-separated 8-bit text: each line
    // is an icon number followed by names (double quotes group text that
    // holds commas).
    void LoadFromCsv(const QByteArray& text);
    // Loads the table the program ships (quotes removed first, so quoted
    // names become separate names).
    void LoadBuiltIn();

    // The icon of the last row one of whose names occurs in `text` as words
    // of its own (without regard to case); -1 when none does.
    int FindIcon(const QString& text) const;

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const QStringList& GetRow(int i) const { return m_rows[static_cast<std::size_t>(i)]; }

private:
    std::vector<QStringList> m_rows;
};
