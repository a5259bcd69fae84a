// Which inputs of a login page get the user name and the password, and which
// form is sent: names compared without regard to (ASCII) case. Among the
// inputs whose names are listed, the password goes to the first in document
// order (one in a form of a listed name before it), and the user name to the
// first in that same form.
#pragma once

#include <QStringList>

namespace vk {

// The names, in the order they are compared.
const QStringList& LoginFieldNames();
const QStringList& PasswordFieldNames();
const QStringList& LoginFormNames();

// The names folded to lower case, as the page script compares them.
QString FoldFieldName(const QString& name);

} // namespace vk
