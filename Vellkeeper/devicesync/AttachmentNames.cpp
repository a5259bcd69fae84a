/*
 * Converts between record ids and the names of their ".zfa" files, checks icon names, and copies,
 * compares and deletes files. The name checks work on bytes alone and never touch the disk.
 * Parsing takes hex digits in either case while the two formatters differ only in case, so a
 * stored name becomes a wire name by parsing it to an id and formatting that again. The custom
 * icon check builds on the plain one and relies on its length limit.
 */
#include "devicesync/AttachmentNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Only text is lowered, so tail must be passed in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != tail[i])
            return false;
    return true;
}
} // namespace

QString AttachmentFileName(std::int32_t recordId)
{
    // The unsigned cast gives a negative id eight hex digits instead of a minus sign. Upper-casing
    // comes before the suffix is added, so 431 gives "1AF.zfa".
    return QString::number(static_cast<std::uint32_t>(recordId), 16).toUpper() + QStringLiteral(".zfa");
}

QString AttachmentWireName(std::int32_t recordId)
{
    return QString::number(static_cast<std::uint32_t>(recordId), 16) + QStringLiteral(".zfa");
}

QString WireNameOfStoredFile(const QString& fileName)
{
    // Going through the id also drops leading zeros: "001AF.zfa" becomes "1af.zfa".
    const auto id = AttachmentRecordId(QFile::encodeName(fileName).toStdString());
    return id ? AttachmentWireName(*id) : fileName;
}

std::optional<std::int32_t> AttachmentRecordId(std::string_view name)
{
    if (!EndsWithNoCase(name, ".zfa"))
        return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - 4);
    if (digits.empty() || digits.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so value is at most 0x7FFFFFFF before the next multiplication
        // and cannot overflow, even with 16 digits.
        if (value > 0x7FFFFFFF)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool IsIconFileName(std::string_view name)
{
    // Length 4 is the bare suffix; 14 is ten digits plus the suffix.
    if (!EndsWithNoCase(name, ".png") || name.size() == 4 || name.size() > 14)
        return false;
    for (const char c : name.substr(0, name.size() - 4))
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool IsCustomIconFileName(std::string_view name)
{
    if (!IsIconFileName(name) || name.front() == '0')
        return false;
    const std::string_view digits = name.substr(0, name.size() - 4);
    // IsIconFileName allows at most ten digits: the value fits 64 bits.
    std::uint64_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value >= kFirstCustomIconNumber && value <= 0x7FFFFFFF;
}

void EmptyFolderTree(const QString& folder)
{
    // Qt takes an empty path as the current directory, whose files would be deleted.
    if (folder.isEmpty())
        return;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

bool ReplaceWithCopy(const QString& source, const QString& target)
{
    const std::string from = QFile::encodeName(source).toStdString();
    const std::string to = QFile::encodeName(target).toStdString();
    // O_NOFOLLOW makes the open fail when source itself is a link.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    // The temporary file sits beside target so that rename stays within one file system.
    std::string part = to + ".partXXXXXX";
    const int out = ::mkostemp(part.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool whole = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            whole = false;
            break;
        }
        if (n == 0)
            break;
        // A write may take fewer bytes than asked: after 40000 of 65536, the next starts at offset
        // 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                whole = false;
                break;
            }
            done += w;
        }
        if (!whole)
            break;
    }
    ::close(in);
    // The data is flushed before the rename makes it visible under target's name. Each call stands
    // left of && so that it runs even after an earlier failure.
    whole = ::fsync(out) == 0 && whole;
    whole = ::close(out) == 0 && whole;
    // rename replaces a link at target itself, never what it points to.
    if (!whole || ::rename(part.c_str(), to.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

bool SameFileBytes(const QString& a, const QString& b)
{
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size())
        return false;
    while (!x.atEnd()) {
        const QByteArray chunk = x.read(1 << 16);
        // An empty chunk before the end means a failed read, which would otherwise loop forever.
        if (chunk.isEmpty() || chunk != y.read(chunk.size()))
            return false;
    }
    return true;
}
