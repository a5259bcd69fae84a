#include "devicesync/AttachmentNames.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cctype>

namespace {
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
    return QString::number(static_cast<std::uint32_t>(recordId), 16).toUpper() + QStringLiteral(".zfa");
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
        if (value > 0x7FFFFFFF)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool IsIconFileName(std::string_view name)
{
    if (!EndsWithNoCase(name, ".png") || name.size() == 4 || name.size() > 14)
        return false;
    for (const char c : name.substr(0, name.size() - 4))
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

void EmptyFolderTree(const QString& folder)
{
    if (folder.isEmpty())
        return;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}
