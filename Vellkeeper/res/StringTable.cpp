/*
 * Loads the string resource on the first lookup and answers later ones from a hash by id. A line
 * holds an id, a tab and an escaped text, which Unescape decodes before it is stored.
 */
#include "res/StringTable.h"

#include "res/Resources.h"

#include <QHash>
#include <QList>

namespace vk {
namespace {

QString Unescape(const QByteArray& raw)
{
    QString in = QString::fromUtf8(raw);
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        // A doubled backslash yields one, and a lone backslash at the end of the text is kept.
        if (c == QLatin1Char('\\') && i + 1 < in.size()) {
            const QChar n = in[++i];
            if (n == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (n == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else
                out += n;
        } else {
            out += c;
        }
    }
    return out;
}

const QHash<int, QString>& Table()
{
    // Built once, on first use; if the resource cannot be read the table stays empty.
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        const QByteArray text = LoadResourceBytes(QStringLiteral(":/TEXT/strings"));
        for (const QByteArray& line : text.split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const qsizetype tab = line.indexOf('\t');
            if (tab <= 0)
                continue;
            bool ok = false;
            const int id = line.left(tab).toInt(&ok);
            // When an id appears twice, the later line replaces the earlier one.
            if (ok)
                t.insert(id, Unescape(line.mid(tab + 1)));
        }
        return t;
    }();
    return table;
}

} // namespace
} // namespace vk

QString CStringTable::Get(int id) { return vk::Table().value(id); }

bool CStringTable::Has(int id) { return vk::Table().contains(id); }
