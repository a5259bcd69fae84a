// System queries the rest of the program shares: the local network address,
// the old operating-system test, opening with the desktop, a word search.
#pragma once

#include <QString>

// The IPv4 address others on the local network reach this computer at
// (the default route's interface first), dotted; empty when there is none.
QString GetLocalIPAddress();

// Kept for callers that branch on the oldest supported system: never true here.
bool IsWindowsXP();

// Opens a file or address with the desktop's handler (see GuiServices.h).
void OpenWithShell(const QString& fileOrAddress);

// Whether word occurs in text. Without matchCase both are lower-cased; with
// wholeWord an occurrence counts only at the text's start or after a blank,
// tab, CR or LF, and at its end or before one of these.
bool ContainsWord(const QString& text, const QString& word, bool matchCase, bool wholeWord);
