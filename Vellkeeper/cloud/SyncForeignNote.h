// Items the service holds under another master password that a download
// passed by. The last sync time moves past them as past any item: the
// computer that sent them sends them again under the current password,
// and the service stores that copy anew, so it comes by itself. Only a
// change of this wallet's own key can make items already passed by
// readable (this computer took over a password another one set): the next
// download then asks again from the time they were first met. So does a
// download after one that brought a record linking to a category or type
// the wallet does not hold: such an item, passed by because nothing
// vouched for it then, is taken beside the record that links to it.
//
// The note lives in the preferences beside the last sync time. It keeps
// that time, a print of the wallet's key it was made under (a hash of one
// block encrypted under the key, never the key or a text), and whether the
// user was told, so the message is shown once for the same items, also
// across restarts.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

class CBlowfish;
class CINIAppPrefs;

class CSyncForeignNote
{
public:
    static CSyncForeignNote Load(const CINIAppPrefs& prefs);
    bool Save(CINIAppPrefs& prefs) const;

    bool Empty() const { return !m_present; }
    std::int32_t Since() const { return m_since; }
    bool Told() const { return m_told; }
    void SetTold() { m_told = true; }

    // Whether the note was made under another key than the one given: the
    // items it names may read now.
    bool MadeUnderAnotherKey(const CBlowfish& key) const;
    // A record came that links to an item the wallet does not hold: the
    // next download asks again from the note's time, once.
    bool AskAgain() const { return m_present && m_askAgain; }
    void SetAskAgain(bool ask) { m_askAgain = ask; }
    // A download asked from `since` met such items under this key: the
    // earliest time they were met from is kept.
    void Met(std::int32_t since, const CBlowfish& key);
    void Clear() { *this = CSyncForeignNote(); }

    static std::string KeyPrint(const CBlowfish& key);

    // "since:print:told", then ":1" when asked again; empty when there is
    // no note.
    QString Text() const;
    static CSyncForeignNote FromText(const QString& text);

private:
    bool m_present = false;
    std::int32_t m_since = 0;
    std::string m_keyPrint;
    bool m_told = false;
    bool m_askAgain = false;
};
