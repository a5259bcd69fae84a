/*
 * Stores named text values as desktop entries, one file per value, and reads them back from the
 * Exec line. Open only notes that the root folder exists; no handle is held, so Close just clears
 * a flag, and reading, writing and deleting fail until Open has succeeded. WriteString encodes the
 * value with ToExec and ReadString decodes it with FromExec, so the two must stay exact inverses.
 */
#include "core/Registry.h"

#include <QFile>
#include <QSaveFile>

#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "platform/KnownFolders.h"

namespace {

// Characters that make a desktop entry's Exec argument need quotes.
const QString kReserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
// Characters escaped with a backslash inside quotes.
const QString kQuotedEscapes = QStringLiteral("\"`$\\");

// Three layers, applied in this order: quoting, doubling of percent signs, doubling of
// backslashes. The last must follow the quoting so that it covers the backslashes added there: a$b
// becomes "a\$b" and then "a\\$b", quotes included.
QString ToExec(const QString& value)
{
    QString arg = value;
    bool needsQuotes = value.isEmpty();
    for (QChar c : value)
        needsQuotes = needsQuotes || kReserved.contains(c);
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : value) {
            if (kQuotedEscapes.contains(c))
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
        arg = quoted;
    }
    arg.replace(u'%', QStringLiteral("%%"));
    // The key file's own escaping of backslashes.
    arg.replace(u'\\', QStringLiteral("\\\\"));
    return arg;
}

// Peels off ToExec's layers from the outside in: "a\\$b" becomes "a\$b", then a$b. Text without
// surrounding quotes is returned after the first two steps.
QString FromExec(const QString& exec)
{
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar n = exec[++i];
            unescaped += n == u's' ? QChar(u' ') : n == u't' ? QChar(u'\t') : n;
        } else {
            unescaped += exec[i];
        }
    }
    unescaped.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return unescaped;
    QString value;
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        // The bound stops a backslash just before the closing quote from taking that quote into
        // the value.
        if (unescaped[i] == u'\\' && i + 2 < unescaped.size())
            ++i;
        value += unescaped[i];
    }
    return value;
}

// A line break inside a name or value would end its line in the entry and start another key; a NUL
// character is refused along with it.
bool HasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

}  // namespace

CRegistry CRegistry::CurrentUserRun()
{
    return CRegistry(QString::fromStdString(platform::ConfigFolder()), QStringLiteral("autostart"));
}

CRegistry::CRegistry(QString root, QString subkey) : m_subkey(std::move(subkey)), m_root(std::move(root)) {}

CRegistry::~CRegistry()
{
    Close();
}

bool CRegistry::Open()
{
    m_open = !m_root.isEmpty() && PathExists(m_root);
    return m_open;
}

void CRegistry::Close()
{
    m_open = false;
}

bool CRegistry::IsUsableName(const QString& name) const
{
    // With no slash and no leading dot, the name stays a plain file name directly inside the key's
    // folder.
    return m_open && !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.') && !HasLineBreak(name);
}

QString CRegistry::ValuePath(const QString& name) const
{
    // Lower-casing makes names that differ only in case share one file.
    return CombinePath(CombinePath(m_root, m_subkey), name.toLower() + QStringLiteral(".desktop"));
}

bool CRegistry::ReadString(const QString& name, QString& value)
{
    if (!IsUsableName(name))
        return false;
    QFile file(ValuePath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // An Exec line counts only inside the main group; one in another group, such as a desktop
        // action, is passed over.
        if (line.startsWith(u'['))
            inEntry = line == QStringLiteral("[Desktop Entry]");
        else if (inEntry && line.startsWith(QStringLiteral("Exec="))) {
            value = FromExec(line.mid(5));
            return true;
        }
    }
    return false;
}

bool CRegistry::WriteString(const QString& name, const QString& value)
{
    if (!IsUsableName(name) || HasLineBreak(value))
        return false;
    if (CreateFolderPath(CombinePath(m_root, m_subkey)) != 0)
        return false;
    // The text goes to a temporary file that replaces the entry on commit, so a failed write
    // leaves the old entry in place; commit also reports an earlier write error.
    QSaveFile file(ValuePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the name is not
    // replaced in turn.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, ToExec(value));
    file.write(text.toUtf8());
    return file.commit();
}

bool CRegistry::DeleteValue(const QString& name)
{
    return IsUsableName(name) && QFile::remove(ValuePath(name));
}
