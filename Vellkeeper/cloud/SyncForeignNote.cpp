/*
 * Turns the note about items passed by into preference text and back, and ties it to the wallet
 * key it was made under. Met records a time and the print of the current key; MadeUnderAnotherKey
 * later compares that print with the key then in use. Load and Save go through FromText and Text,
 * so those two must agree on the field order.
 */
#include "cloud/SyncForeignNote.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include "core/Blowfish.h"
#include "core/INIAppPrefs.h"

CSyncForeignNote CSyncForeignNote::Load(const CINIAppPrefs& prefs)
{
    return FromText(prefs.GetForeignItemsNote());
}

bool CSyncForeignNote::Save(CINIAppPrefs& prefs) const
{
    return prefs.SetForeignItemsNote(Text());
}

std::string CSyncForeignNote::KeyPrint(const CBlowfish& key)
{
    // Eight bytes of a hash of one fixed block under the key: it tells one
    // key from another and nothing more.
    static const char kBlock[8] = {'V', 'K', 'n', 'o', 't', 'e', '0', '1'};
    std::uint8_t sealed[sizeof kBlock];
    key.EncryptBlocks(kBlock, sealed, sizeof sealed);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(sealed), sizeof sealed),
                                 QCryptographicHash::Sha256);
    return hash.left(8).toHex().toStdString();
}

bool CSyncForeignNote::MadeUnderAnotherKey(const CBlowfish& key) const
{
    return m_present && m_keyPrint != KeyPrint(key);
}

void CSyncForeignNote::Met(std::int32_t since, const CBlowfish& key)
{
    // A new note takes the time as given, since the default m_since of 0 would otherwise win every
    // comparison. After that the earlier one stays: 500 followed by 300 gives 300.
    m_since = m_present ? std::min(m_since, since) : since;
    m_keyPrint = KeyPrint(key);
    m_present = true;
}

QString CSyncForeignNote::Text() const
{
    if (!m_present)
        return {};
    const QString text =
        QStringLiteral("%1:%2:%3").arg(m_since).arg(QString::fromStdString(m_keyPrint)).arg(m_told ? 1 : 0);
    return m_askAgain ? text + QStringLiteral(":1") : text;
}

CSyncForeignNote CSyncForeignNote::FromText(const QString& text)
{
    CSyncForeignNote note;
    const QStringList fields = text.split(u':');
    if (fields.size() != 3 && fields.size() != 4)
        return note;
    bool sinceOk = false;
    const int since = fields[0].toInt(&sinceOk);
    // A damaged note is dropped: at worst items already passed by are not
    // asked for again.
    if (!sinceOk || since < 0 || fields[1].size() != 16)
        return note;
    note.m_present = true;
    note.m_since = since;
    note.m_keyPrint = fields[1].toStdString();
    note.m_told = fields[2] == u'1';
    note.m_askAgain = fields.size() == 4 && fields[3] == u'1';
    return note;
}
