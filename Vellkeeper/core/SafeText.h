// Refuses texts that open one of a fixed list of HTML tags, written plainly
// or entity-escaped, before an editor stores them.
#pragma once

#include <QString>

// False when the text, lower-cased, holds "<" or "&lt;" immediately followed
// by a listed tag name. A substring test: "<p" also refuses "<password".
bool IsSafeText(const QString& text);
