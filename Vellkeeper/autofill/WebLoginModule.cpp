// The door into the browser window from the program: the program loads this
// folder's code (and with it the browser engine's libraries) only when the
// first login window opens, and finds this one entry by its name.
#include <QString>

#include "autofill/WebLoginAutofill.h"

class QWidget;

extern "C" __attribute__((visibility("default"))) void VkFillWebLogin(QWidget* owner, const QString& userName,
                                                                     const QString& password,
                                                                     const QString& address, bool autoSubmit)
{
    vk::FillWebLogin(owner, userName, password, address, autoSubmit);
}
