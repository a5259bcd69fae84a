#include "core/WebLoginAnalysis.h"

#include <QCryptographicHash>
#include <QDate>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"

namespace {

constexpr int kPasswordValue = 2;
const QString kWebLoginsTypeName = QStringLiteral("Web Logins");
// Days from 1970-01-01 back to the start of the Julian day count.
constexpr qint64 kJulianDayOf1970 = 2440588;

// One pass over many records: the wallet key is fetched once, and each
// type's name is decrypted once.
class CRecordReader
{
public:
    CRecordReader() : m_cipher(GetDatabaseCipher()) {}

    bool IsWebLogin(const CRecord& record)
    {
        const CTypeItem* type = record.GetType();
        if (record.IsDeleted() || !type)
            return false;
        auto [it, inserted] = m_typeIsWebLogin.try_emplace(type, false);
        if (inserted)
            it->second = type->GetNameText() == kWebLoginsTypeName;
        return it->second;
    }

    std::string Password(const CRecord& record) const
    {
        const Bytes& value = record.GetValue(kPasswordValue);
        if (value.IsEmpty())
            return {};
        return m_cipher->DecryptText(value.Data(), static_cast<std::size_t>(value.Length()));
    }

    // Passwords are grouped by a digest, so that the pass does not gather
    // every password of the wallet in one place.
    QByteArray PasswordKey(const CRecord& record) const
    {
        std::string password = Password(record);
        QByteArray digest = QCryptographicHash::hash(QByteArrayView(password.data(), qsizetype(password.size())),
                                                     QCryptographicHash::Sha256);
        std::fill(password.begin(), password.end(), '\0');
        return digest;
    }

    bool IsWeak(const CRecord& record) const
    {
        std::string password = Password(record);
        const bool weak = CWebLoginAnalysis::IsWeakPassword(password);
        std::fill(password.begin(), password.end(), '\0');
        return weak;
    }

    // An empty date-modified value counts as the oldest date; a value that
    // is not a date is never old.
    static bool IsOld(const CRecord& record, std::int64_t threshold)
    {
        if (record.GetValue(CRecord::kDateModifiedValue).IsEmpty() ||
            record.GetValueText(CRecord::kDateModifiedValue).isEmpty())
            return true;
        QDate date;
        int secondsOfDay = 0;
        if (!record.ReadDateModified(date, secondsOfDay))
            return false;
        const std::int64_t seconds = (date.toJulianDay() - kJulianDayOf1970) * 86400 + secondsOfDay;
        return seconds < threshold;
    }

private:
    std::shared_ptr<const CBlowfish> m_cipher;
    std::unordered_map<const CTypeItem*, bool> m_typeIsWebLogin;
};

struct QByteArrayHash
{
    std::size_t operator()(const QByteArray& bytes) const { return qHash(bytes); }
};

// Groups in the order they were first seen; members in the order given.
std::vector<std::vector<CUID>> GroupByPassword(const std::vector<const CRecord*>& records, CRecordReader& reader)
{
    std::vector<std::vector<CUID>> groups;
    std::unordered_map<QByteArray, std::size_t, QByteArrayHash> groupOf;
    groupOf.reserve(records.size());
    for (const CRecord* record : records) {
        auto [it, inserted] = groupOf.try_emplace(reader.PasswordKey(*record), groups.size());
        if (inserted)
            groups.emplace_back();
        groups[it->second].push_back(record->GetUID());
    }
    return groups;
}

std::unordered_map<CUID, CRecord*, CUIDHash> IndexRecords(const CRecordList& records)
{
    std::unordered_map<CUID, CRecord*, CUIDHash> index;
    const int count = records.GetCount();
    index.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        if (record)
            index.try_emplace(record->GetUID(), record);
    }
    return index;
}

// The records of the identifiers that are still there and not deleted.
std::vector<const CRecord*> LiveRecords(const CRecordList& records, const std::vector<CUID>& ids)
{
    const auto index = IndexRecords(records);
    std::vector<const CRecord*> live;
    live.reserve(ids.size());
    for (const CUID& id : ids) {
        const auto it = index.find(id);
        if (it != index.end() && !it->second->IsDeleted())
            live.push_back(it->second);
    }
    return live;
}

}  // namespace

bool CWebLoginAnalysis::IsWeakPassword(std::string_view utf8)
{
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return utf8.size() < 6 || std::none_of(utf8.begin(), utf8.end(), isLetter) ||
           std::none_of(utf8.begin(), utf8.end(), isDigit);
}

bool CWebLoginAnalysis::IsWebLogin(const CRecord& record)
{
    CRecordReader reader;
    return reader.IsWebLogin(record);
}

void CWebLoginAnalysis::Clear()
{
    m_count = 0;
    m_duplicates.clear();
    m_weak.clear();
    m_old.clear();
}

void CWebLoginAnalysis::Analyze(const CRecordList& records, std::int64_t now)
{
    Clear();
    const std::int64_t threshold = now - kOldAfterSeconds;
    CRecordReader reader;
    std::vector<const CRecord*> webLogins;
    const int count = records.GetCount();
    for (int i = 0; i < count; ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (!record || !reader.IsWebLogin(*record))
            continue;
        ++m_count;
        webLogins.push_back(record);
        if (CRecordReader::IsOld(*record, threshold))
            m_old.push_back(record->GetUID());
        if (reader.IsWeak(*record))
            m_weak.push_back(record->GetUID());
    }
    // The dashboard lists the groups formed last first.
    const auto groups = GroupByPassword(webLogins, reader);
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        if (group->size() > 1)
            m_duplicates.insert(m_duplicates.end(), group->begin(), group->end());
    }
}

void CWebLoginAnalysis::RecheckDuplicates(const CRecordList& records)
{
    if (m_duplicates.empty())
        return;
    CRecordReader reader;
    const auto groups = GroupByPassword(LiveRecords(records, m_duplicates), reader);
    m_duplicates.clear();
    for (const auto& group : groups) {
        if (group.size() > 1)
            m_duplicates.insert(m_duplicates.end(), group.begin(), group.end());
    }
}

void CWebLoginAnalysis::RecheckWeak(const CRecordList& records)
{
    CRecordReader reader;
    std::vector<CUID> still;
    for (const CRecord* record : LiveRecords(records, m_weak)) {
        if (reader.IsWeak(*record))
            still.push_back(record->GetUID());
    }
    m_weak = std::move(still);
}

void CWebLoginAnalysis::RecheckOld(const CRecordList& records, std::int64_t now)
{
    const std::int64_t threshold = now - kOldAfterSeconds;
    std::vector<CUID> still;
    for (const CRecord* record : LiveRecords(records, m_old)) {
        if (CRecordReader::IsOld(*record, threshold))
            still.push_back(record->GetUID());
    }
    m_old = std::move(still);
}

std::vector<CRecord*> CWebLoginAnalysis::Resolve(const CRecordList& records, const std::vector<CUID>& ids)
{
    const auto index = IndexRecords(records);
    std::vector<CRecord*> found;
    found.reserve(ids.size());
    for (const CUID& id : ids) {
        const auto it = index.find(id);
        if (it != index.end())
            found.push_back(it->second);
    }
    return found;
}
