// What the password tests type and what the service's codes say, written
// out apart from the rule under test: the kinds of password a user may type
// on a computer whose account's password was changed elsewhere, the state of
// the wallet's own verifier, and which of the service's codes accept a
// password, judge none, or know it as an earlier one.
#pragma once

#include <QString>

namespace vktest::password_kinds {

enum class Kind { Own, Current, Earlier, Wrong, Empty };
enum class Verifier { Set, Unset, Unreadable };

inline constexpr Kind kKinds[] = {Kind::Own, Kind::Current, Kind::Earlier, Kind::Wrong, Kind::Empty};

// The wallet's own password (the one this computer still uses), the
// account's current one, an earlier one of the account, a wrong one, none.
inline QString Text(Kind kind)
{
    switch (kind) {
    case Kind::Own: return QStringLiteral("own-words");
    case Kind::Current: return QStringLiteral("current-words");
    case Kind::Earlier: return QStringLiteral("earlier-words");
    case Kind::Wrong: return QStringLiteral("wrong-words");
    case Kind::Empty: return QString();
    }
    return {};
}

inline const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Own: return "the wallet's own";
    case Kind::Current: return "the account's current";
    case Kind::Earlier: return "an earlier one";
    case Kind::Wrong: return "a wrong one";
    case Kind::Empty: return "empty";
    }
    return "";
}

inline bool ServiceAccepts(int code)
{
    return code == 1 || code == 9 || code == 10 || code == 12 || code == 13 || code == 14 || code == 16;
}
// Blocked (3) and the address unknown (7): no password was judged.
inline bool ServiceJudgedNone(int code) { return code == 3 || code == 7; }
inline bool ServiceKnowsItAsEarlier(int code) { return code == 2 || code == 8; }

} // namespace vktest::password_kinds
