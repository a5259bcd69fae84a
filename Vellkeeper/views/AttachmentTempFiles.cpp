/*
 * Locates and clears the folder for decrypted attachments, and reduces stored names to a bare file
 * name.
 */
#include "views/AttachmentTempFiles.h"

#include <QDir>

#include "core/AppPrefMgr.h"

namespace vk {

QString DecryptedAttachmentsFolder()
{
    const QString temp = CAppPrefMgr::GetInstance()->GetTempFolder();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/Attachments");
}

QString SafeAttachmentBaseName(const QString& storedName)
{
    QString name = storedName;
    // Names come from other machines too: either separator ends a folder.
    const auto cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // For "a/b\c.txt" the backslash at 3 is the later separator, leaving "c.txt"; without
    // separators cut is -1.
    if (cut >= 0)
        name = name.mid(cut + 1);
    name.remove(QChar(0));
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QString();
    return name;
}

void RemoveDecryptedAttachments()
{
    // QDir takes an empty path as the working directory, so without this test that tree would be
    // removed.
    const QString folder = DecryptedAttachmentsFolder();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

} // namespace vk
