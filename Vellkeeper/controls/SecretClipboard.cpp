/*
 * Puts text on the clipboard together with a marker entry, and empties the clipboard and mouse
 * selection again.
 */
#include "controls/SecretClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace vk {

// The caller owns the returned object until a clipboard or drag takes it over and deletes it.
QMimeData* SecretMimeData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kPasswordManagerHint), QByteArrayLiteral("secret"));
    return data;
}

void CopySecretText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(SecretMimeData(text), QClipboard::Clipboard);
}

void ClearClipboards()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear(QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->clear(QClipboard::Selection);
}

} // namespace vk
