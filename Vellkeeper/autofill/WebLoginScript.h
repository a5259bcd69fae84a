// The script that fills a login page. The values and the name lists reach
// the page as one JSON object handed to a fixed function, so no value can
// ever become script text. The script answers with what it did.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

namespace vk {

struct SWebLoginFill
{
    QUrl site; // the record's address: the page must be on its site (IsSameSite)
    QString userName;
    QString password;
    bool autoSubmit = false;
};

// What the script reported.
struct SWebLoginFillResult
{
    bool ran = false;      // the script answered as it should
    bool sameSite = false; // the page was on the record's site
    bool userFilled = false;
    bool passwordFilled = false;
    bool submitted = false;
};

// The whole script for runJavaScript. It holds the password: the caller
// overwrites it once it has been handed over.
QString MakeFillScript(const SWebLoginFill& fill);

SWebLoginFillResult ReadFillResult(const QVariant& answer);

// Overwrites a text that held a secret before it is released.
void WipeText(QString& text);

} // namespace vk
