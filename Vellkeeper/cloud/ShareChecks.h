// The checks of the share dialog's input, in the order the user meets them.
#pragma once

#include <QString>

namespace share {

// 0 when the input may be sent; otherwise the string id of the message that
// says what is wrong: 255 no receiver, 259 the receiver is this account
// (letter case ignored), 256 not an e-mail address, 238 no password, 239 the
// confirmation differs, 252 a password of fewer than 3 characters.
int ShareInfoProblem(const QString& email, const QString& password, const QString& confirm,
                     const QString& accountEmail);

// The receiver's address and the share password go in the ANSI code page:
// the message that says which one holds a character it cannot carry, or an
// empty text when both can go.
QString CodePageProblem(const QString& email, const QString& password);
// The same for a password typed to open a share.
QString SharePasswordCodePageProblem(const QString& password);

}  // namespace share
