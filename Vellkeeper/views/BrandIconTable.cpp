#include "views/BrandIconTable.h"

#include "core/FolderHelpers.h"
#include "platform/TextCodec.h"
#include "res/Resources.h"

#include <algorithm>

namespace {

QString CellText(const std::string& bytes)
{
    const std::u16string wide = platform::AnsiToWide(bytes);
    return QString::fromStdU16String(wide).trimmed();
}

// Decimal number at the start (after blanks); 0 without digits.
int LeadingDecimal(const QString& cell)
{
    qsizetype i = 0;
    while (i < cell.size() && cell[i].isSpace())
        ++i;
    long long v = 0;
    for (; i < cell.size() && cell[i] >= QLatin1Char('0') && cell[i] <= QLatin1Char('9'); ++i)
        v = std::min<long long>(v * 10 + (cell[i].unicode() - '0'), 0x7FFFFFFF);
    return static_cast<int>(v);
}

// Whether `name` stands in `text` as words of its own: neither end joins a
// letter or digit of the text. The table names kinds of things as plain
// words ("tablet", "rent", "mac"), which inside longer words ("tablets",
// "parents", "machine") name something else.
bool HoldsAsWords(const QString& text, const QString& name)
{
    const auto joins = [&text](qsizetype at) {
        return at >= 0 && at < text.size() && text[at].isLetterOrNumber();
    };
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1))
        if (!joins(at - 1) && !joins(at + name.size()))
            return true;
    return false;
}

} // namespace

void CBrandIconTable::LoadFromCsv(const QByteArray& text)
{
    m_rows.clear();
    std::string cell;
    QStringList row;
    bool inQuotes = false;
    bool lineEnded = false;
    bool rowStarted = false;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            lineEnded = false;
            rowStarted = true;
        } else if (c == ',' && !inQuotes) {
            row << CellText(cell);
            cell.clear();
            lineEnded = false;
            rowStarted = true;
        } else if ((c == '\r' || c == '\n') && !inQuotes) {
            if (!lineEnded) {
                row << CellText(cell);
                m_rows.push_back(row);
                cell.clear();
                row.clear();
                lineEnded = true;
                rowStarted = false;
            }
        } else {
            cell.push_back(c);
            lineEnded = false;
            rowStarted = true;
        }
    }
    // A last line without a line end still counts.
    if (rowStarted || !cell.empty() || !row.isEmpty()) {
        row << CellText(cell);
        m_rows.push_back(row);
    }
}

void CBrandIconTable::LoadBuiltIn()
{
    vk::EnsureResources();
    std::string text = LoadResourceText(384, "CSV");
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    LoadFromCsv(QByteArray::fromStdString(text));
}

int CBrandIconTable::FindIcon(const QString& text) const
{
    const QString k = text.toLower();
    int result = -1;
    for (const QStringList& row : m_rows) {
        for (qsizetype i = 1; i < row.size(); ++i) {
            // An empty cell names nothing (it would match every text).
            if (!row[i].isEmpty() && HoldsAsWords(k, row[i])) {
                result = LeadingDecimal(row[0]);
                break;
            }
        }
    }
    return result;
}
