// The Login command of a web login: the record's site in a browser window of
// the program, with the user name and the password filled in.
#pragma once

#include <QString>

class QWidget;

namespace vk {

class CWebLoginWindow;

// Opens `address` in a new browser window that closes with `owner` and fills
// the login in once the page has loaded; with `autoSubmit` the login form is
// sent. An address that is not an http or https one is not opened, nor is
// anything when the browser could not start (the user is told of either),
// and then nothing is returned.
CWebLoginWindow* FillWebLogin(QWidget* owner, const QString& userName, const QString& password,
                              const QString& address, bool autoSubmit);

} // namespace vk
