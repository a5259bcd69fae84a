// The browser that fills web logins lives in a target of its own, which only
// the program links: the program installs it here at start-up.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vk {

// Opens `address` in a browser window owned by `owner` and fills the login in.
using WebLoginFiller = std::function<void(QWidget* owner, const QString& userName, const QString& password,
                                          const QString& address, bool autoSubmit)>;

void SetWebLoginFiller(WebLoginFiller filler);
const WebLoginFiller& GetWebLoginFiller();

} // namespace vk
