/*
 * Builds the script that fills a login page and reads back what it reports. MakeFillScript packs
 * the record's site, the login and the folded name lists into one JSON object and makes it the
 * argument of a fixed function; that function checks the page's location, fills the inputs, may
 * send the form and returns an object, which ReadFillResult turns into flags. The function's site
 * test repeats the rule of IsSameSite, so a change to one needs the same change in the other.
 */
#include "autofill/WebLoginScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include "autofill/WebLoginAddress.h"
#include "autofill/WebLoginFields.h"

namespace vk {

namespace {

// Runs in an isolated world, so the page's own scripts cannot replace what
// it calls; it still takes the DOM's methods from their prototypes, because
// a form's or the document's named elements shadow same-named properties
// (an input called "submit" hides form.submit).
const char kFillFunction[] = R"JS(
(function (d) {
    'use strict';
    var fold = function (s) {
        return String(s).replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
    };
    // The record's site as the window decides it: the same host with or
    // without "www." (an IPv6 literal without its brackets), on the same
    // port, over the record's scheme or over https.
    var bare = function (host) {
        host = fold(host);
        if (host.charAt(0) === '[' && host.charAt(host.length - 1) === ']')
            return host.substring(1, host.length - 1);
        return host.indexOf('www.') === 0 ? host.substring(4) : host;
    };
    var scheme = fold(location.protocol);
    var schemeOk = scheme === d.scheme + ':' || (d.scheme === 'http' && scheme === 'https:');
    if (!schemeOk || !d.host || bare(location.hostname) !== d.host || location.port !== d.port)
        return { sameSite: false };
    var getAttribute = Element.prototype.getAttribute;
    var byTag = Document.prototype.getElementsByTagName;
    var formOf = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'form').get;
    var listed = function (names, element) {
        var name = getAttribute.call(element, 'name');
        return name !== null && names.indexOf(fold(name)) >= 0;
    };
    var inputs = byTag.call(document, 'input');
    var all = function (names, wanted) {
        var found = [];
        for (var i = 0; i < inputs.length; ++i)
            if ((!wanted || inputs[i].type === wanted) && listed(names, inputs[i]))
                found.push(inputs[i]);
        return found;
    };
    var put = function (input, value) {
        input.value = value;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new Event('change', { bubbles: true }));
    };
    // The login form is the one that holds the password: of several such
    // forms, the first of a listed name, else the first. Another form on
    // the page (a search, a sign-up) gets nothing and is never sent.
    var passwords = all(d.passwordNames, 'password');
    if (!passwords.length)
        passwords = all(d.passwordNames, null);
    var password = passwords.length ? passwords[0] : null;
    for (var p = 0; p < passwords.length; ++p) {
        var owner = formOf.call(passwords[p]);
        if (owner && listed(d.formNames, owner)) {
            password = passwords[p];
            break;
        }
    }
    var form = password ? formOf.call(password) : null;
    var user = null;
    var logins = all(d.loginNames, null);
    for (var u = 0; u < logins.length && !user; ++u)
        if (!password || formOf.call(logins[u]) === form)
            user = logins[u];
    if (user)
        put(user, d.userName);
    if (password)
        put(password, d.password);
    var submitted = false;
    if (d.autoSubmit && form) {
        HTMLFormElement.prototype.submit.call(form);
        submitted = true;
    }
    return { sameSite: true, userFilled: !!user, passwordFilled: !!password, submitted: submitted };
})
)JS";

// The script folds only the names it finds on the page, so the listed ones must arrive folded: an
// unfolded "txtLogin" would never match.
QJsonArray FoldedNames(const QStringList& names)
{
    QJsonArray folded;
    for (const QString& name : names)
        folded.append(FoldFieldName(name));
    return folded;
}

} // namespace

// Each key inserted here is read by the same name as a member of "d" in the fixed function, so a
// key renamed on one side must be renamed on the other.
QString MakeFillScript(const SWebLoginFill& fill)
{
    QJsonObject data;
    // Kept without the colon, as "https"; the script adds it before comparing with
    // location.protocol.
    const QString scheme = FoldFieldName(fill.site.scheme());
    data.insert(QStringLiteral("scheme"), scheme);
    // The host as the page's location gives it (ASCII, lower case), without
    // a leading "www.".
    QString host = fill.site.host(QUrl::FullyEncoded).toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    data.insert(QStringLiteral("host"), host);
    // The port as the location gives it: empty for the scheme's own.
    const int port = SitePort(fill.site);
    // Sent as text because the script compares it strictly with location.port, which is a string.
    // Port 443 on https gives -1 and so an empty text, while port 8443 gives "8443".
    data.insert(QStringLiteral("port"), port < 0 ? QString() : QString::number(port));
    data.insert(QStringLiteral("userName"), fill.userName);
    data.insert(QStringLiteral("password"), fill.password);
    data.insert(QStringLiteral("autoSubmit"), fill.autoSubmit);
    data.insert(QStringLiteral("loginNames"), FoldedNames(LoginFieldNames()));
    data.insert(QStringLiteral("passwordNames"), FoldedNames(PasswordFieldNames()));
    data.insert(QStringLiteral("formNames"), FoldedNames(LoginFormNames()));
    // A JSON text is a literal of the script language: data, never code.
    QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    // The result has the form "(function (d) {...})({...});", so the value of the script is what
    // the function returns. The function is plain ASCII, but the JSON must be read as UTF-8 or a
    // user name with other letters would be garbled.
    QString script = QString::fromLatin1(kFillFunction) + QLatin1Char('(') + QString::fromUtf8(json) +
                     QStringLiteral(");");
    // Clears this byte copy only; the returned script still holds the password until the caller
    // wipes it.
    json.fill('\0');
    return script;
}

SWebLoginFillResult ReadFillResult(const QVariant& answer)
{
    SWebLoginFillResult result;
    // A script object arrives as a map. Any other kind of answer leaves "ran" false, which the
    // window treats as a failed fill.
    if (answer.typeId() != QMetaType::QVariantMap)
        return result;
    const QVariantMap map = answer.toMap();
    // Both objects the script can return carry this key, so a map without it did not come from a
    // completed run.
    if (!map.contains(QStringLiteral("sameSite")))
        return result;
    result.ran = true;
    // On another site the script returns this member alone; the missing ones below then read as
    // false.
    result.sameSite = map.value(QStringLiteral("sameSite")).toBool();
    result.userFilled = map.value(QStringLiteral("userFilled")).toBool();
    result.passwordFilled = map.value(QStringLiteral("passwordFilled")).toBool();
    result.submitted = map.value(QStringLiteral("submitted")).toBool();
    return result;
}

void WipeText(QString& text)
{
    // Best effort: copies Qt made while handing the text on are not reached.
    text.fill(QChar(0));
    // Must follow the fill, since clearing alone would let go of the characters without
    // overwriting them.
    text.clear();
}

} // namespace vk
