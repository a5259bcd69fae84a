// Which inputs of a login page get the user name and the password, and which
// form is sent: names compared without regard to (ASCII) case, the first
// input in document order whose name is on the list wins.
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
