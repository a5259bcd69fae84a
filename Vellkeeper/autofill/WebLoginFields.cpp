/*
 * Supplies the fixed name lists that pick the inputs and the form of a login page, and the folding
 * that makes names comparable. The lists keep mixed-case spellings such as "txtLogin"; the script
 * builder folds each entry before it goes to the page, and the page script folds the page's names
 * by the same A to Z rule. Both sides must fold alike, or a listed name would stop matching.
 */
#include "autofill/WebLoginFields.h"

namespace vk {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The script only asks whether a name is in the list: among several matching inputs the
// order in the document decides, not the order here.
const QStringList& LoginFieldNames()
{
    // Whole names are compared, so "id" does not match "idx". Broad entries such as "name" or "id"
    // stay harmless to a search box elsewhere on the page, because once a password input is found
    // the user name must sit in the same form. "userid" and "Userid" fold to one name, which
    // changes nothing in a membership test.
    static const QStringList names = {"txtLogin",
                                      "user",
                                      "username",
                                      "userid",
                                      "email",
                                      "emailid",
                                      "emailaddress",
                                      "email_address",
                                      "email_login",
                                      "emaillogin",
                                      "login_email",
                                      "loginemail",
                                      "login",
                                      "login_id",
                                      "loginid",
                                      "loginname",
                                      "login_name",
                                      "name",
                                      "_name",
                                      "txtemail",
                                      "navbar_username",
                                      "vb_login_username",
                                      "MyAccountLogin1:txtUser",
                                      "wireless_num",
                                      "vname",
                                      "ssn",
                                      "customer_id",
                                      "customerid",
                                      "customer",
                                      "id",
                                      "account",
                                      "accountname",
                                      "accountid",
                                      "account_name",
                                      "account_id",
                                      "accountnumber",
                                      "account_number",
                                      "txtMSISDN",
                                      "uid",
                                      "usr_name",
                                      "SignonAccountNumber",
                                      "entered_account_number",
                                      "Userid",
                                      "user_id",
                                      "UserNameTextbox",
                                      "theAccountName",
                                      "username_l",
                                      "_ctl0:EmailAddress",
                                      "_ctl0_EmailAddress",
                                      "tmp_account_number"};
    return names;
}

const QStringList& PasswordFieldNames()
{
    // The script first looks for these names among inputs of type "password" and takes inputs of
    // other types only when it finds none.
    static const QStringList names = {"passwd",
                                      "password",
                                      "pass",
                                      "txtPassword",
                                      "_password",
                                      "pword",
                                      "pwd",
                                      "pwdpassword",
                                      "navbar_password",
                                      "vb_login_password",
                                      "MyAccountLogin1:txtPwd",
                                      "passcode",
                                      "password1",
                                      "login_password",
                                      "login_pword",
                                      "login_pass",
                                      "usr_password",
                                      "SignonPassword",
                                      "rr_password",
                                      "Pword",
                                      "user_password",
                                      "UserPasswordTextbox",
                                      "theAccountPW",
                                      "password_l",
                                      "_ctl0:Password",
                                      "_ctl0_Password",
                                      "tmp_pin",
                                      "UserPassword"};
    return names;
}

const QStringList& LoginFormNames()
{
    // These names only choose between several password inputs. A page whose form has another name
    // is still filled in, through its first matching password input.
    static const QStringList names = {"loginform", "f1", "login_form", "gaia_loginform"};
    return names;
}

QString FoldFieldName(const QString& name)
{
    // ASCII only: a page's name never matches a listed one through a
    // letter that merely folds to ASCII (the Kelvin sign to 'k').
    QString folded = name;
    // Adds 32 to the code of a capital, so 'A' (65) becomes 'a' (97) and "txtMSISDN" becomes
    // "txtmsisdn". The loop changes the local copy, not the caller's text.
    for (QChar& c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

} // namespace vk
