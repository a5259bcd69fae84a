/*
 * Remembers, by record id, which attachment files are still owed, from which time each is owed and
 * a print of the attachment key it was owed under. Owe and OweFrom write entries, IsOwed checks a
 * record against them, and OldestSince gives the earliest time among them. Text and FromText carry
 * the entries through the preferences as comma-separated parts.
 */
#include "cloud/SyncOwedAttachments.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include "cloud/SyncCells.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"

CSyncOwedAttachments CSyncOwedAttachments::Load(const CINIAppPrefs& prefs)
{
    return FromText(prefs.GetOwedAttachments());
}

bool CSyncOwedAttachments::Save(CINIAppPrefs& prefs) const
{
    return prefs.SetOwedAttachments(Text());
}

std::string CSyncOwedAttachments::KeyPrint(const CRecord& record)
{
    // Eight bytes of a hash of the key, never the key: the keys are long
    // random texts, and the print tells one from another and nothing more.
    std::string key = record.GetAttachmentKey().GetText();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The fixed prefix makes this print differ from a bare hash of the same key text. The key copy
    // is wiped once it is hashed.
    hash.addData(QByteArrayView("VK owed file key"));
    hash.addData(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
    explicit_bzero(key.data(), key.size());
    return hash.result().left(8).toHex().toStdString();
}

std::string CSyncOwedAttachments::EncryptedKeyPrint(const CRecord& record)
{
    const Bytes& key = record.GetAttachmentKey();
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(key.Data()), key.Length()), QCryptographicHash::Sha256);
    return hash.left(8).toHex().toStdString();
}

bool CSyncOwedAttachments::IsOwed(const CRecord& record) const
{
    const auto it = m_entries.find(static_cast<std::uint32_t>(record.GetDUID()));
    // The id alone is not enough: once a record has a different attachment key, its old entry no
    // longer matches. Owe and OweFrom store the KeyPrint form, but an entry holding the print of
    // the stored key bytes is accepted too.
    return it != m_entries.end() &&
           (it->second.keyPrint == KeyPrint(record) || it->second.keyPrint == EncryptedKeyPrint(record));
}

std::int32_t CSyncOwedAttachments::OldestSince(std::int32_t fallback) const
{
    // The fallback also caps the result: with 900 given and entries from 400 and 700 the answer is
    // 400, and without entries it is 900.
    std::int32_t oldest = fallback;
    for (const auto& [id, entry] : m_entries)
        oldest = std::min(oldest, entry.since);
    return oldest;
}

void CSyncOwedAttachments::Owe(const CRecord& record, std::int32_t since)
{
    const auto id = static_cast<std::uint32_t>(record.GetDUID());
    const auto it = m_entries.find(id);
    SEntry entry{since, KeyPrint(record)};
    // The earlier time survives while the print is renewed. With an entry from 300, a call with
    // 500 keeps 300 here, whereas OweFrom would set 500.
    if (it != m_entries.end())
        entry.since = std::min(since, it->second.since);
    m_entries[id] = entry;
}

void CSyncOwedAttachments::OweFrom(const CRecord& record, std::int32_t since)
{
    m_entries[static_cast<std::uint32_t>(record.GetDUID())] = SEntry{since, KeyPrint(record)};
}

QString CSyncOwedAttachments::Text() const
{
    QStringList parts;
    for (const auto& [id, entry] : m_entries)
        parts << QStringLiteral("%1:%2:%3").arg(id).arg(entry.since).arg(QString::fromStdString(entry.keyPrint));
    return parts.join(u',');
}

CSyncOwedAttachments CSyncOwedAttachments::FromText(const QString& text)
{
    CSyncOwedAttachments owed;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(u':');
        std::uint32_t id = 0;
        bool sinceOk = false;
        const int since = fields.size() == 3 ? fields[1].toInt(&sinceOk) : 0;
        // A damaged entry is dropped rather than guessed at.
        if (!sinceOk || !cloud::ReadDecimalName(fields[0].toStdString(), id) || id == 0)
            continue;
        // If an id occurs twice in the text, the later entry wins.
        owed.m_entries[id] = SEntry{since, fields[2].toStdString()};
    }
    return owed;
}
