#include "controls/DirectKey.h"

#include <QKeyEvent>
#include <QWidget>

namespace vk {

void DeliverDeleteKey(QWidget* control)
{
    if (!control)
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // The control's own event handling, not QCoreApplication's notify, which
    // would first ask the shortcut map for a non-spontaneous key press.
    static_cast<QObject*>(control)->event(&press);
}

} // namespace vk
