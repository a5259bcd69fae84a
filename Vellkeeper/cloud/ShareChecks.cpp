/*
 * Screens what the user typed for a share and stops at the first problem found. ShareInfoProblem
 * answers with message ids and 0 for good input, while the code page checks answer with whole
 * sentences and an empty text. Nothing is shown or changed here, so the caller has to act on the
 * result.
 */
#include "cloud/ShareChecks.h"

#include "cloud/SharePayload.h"
#include "core/Utilities.h"

namespace share {

int ShareInfoProblem(const QString& email, const QString& password, const QString& confirm,
                     const QString& accountEmail)
{
    if (email.isEmpty())
        return 255;
    if (email.compare(accountEmail, Qt::CaseInsensitive) == 0)
        return 259;
    const QByteArray utf8 = email.toUtf8();
    if (!CUtilities::GetInstance()->IsValidEmail(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
        return 256;
    if (password.isEmpty())
        return 238;
    if (password != confirm)
        return 239;
    // Reached only once both entries match: "ab" typed twice gives 252, "abc" typed twice passes.
    if (password.size() < 3)
        return 252;
    return 0;
}

QString CodePageProblem(const QString& email, const QString& password)
{
    // When both texts fail, the message names the address alone.
    if (!SurvivesCodePage(email))
        return QStringLiteral("The recipient's email address contains characters that cannot be sent with shared "
                              "records. Please check the address.");
    return SharePasswordCodePageProblem(password);
}

QString SharePasswordCodePageProblem(const QString& password)
{
    if (!SurvivesCodePage(password))
        return QStringLiteral("This password contains characters that cannot be used for shared records. "
                              "Please use letters, digits and symbols of Western European languages only.");
    return {};
}

}  // namespace share
