#include "core/WebLoginAnalysis.h"

#include <QCryptographicHash>
#include <QDate>
#include <algorithm>
#include <array>
#include <cstring>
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

// SHA-256 of a password: equal digests stand for equal passwords.
using Digest = std::array<char, 32>;

struct DigestHash
{
    std::size_t operator()(const Digest& digest) const
    {
        std::size_t h;
        std::memcpy(&h, digest.data(), sizeof h);
        return h;
    }
};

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

    // What the analysis needs of a password, from one decryption: whether
    // it is weak, and a digest to group equal passwords by, so that the pass
    // does not gather every password of the wallet in one place.
    struct SPassword
    {
        Digest digest{};
        bool weak = false;
    };
    SPassword ReadPassword(const CRecord& record)
    {
        std::string password = Password(record);
        SPassword out;
        out.weak = CWebLoginAnalysis::IsWeakPassword(password);
        m_hash.reset();
        m_hash.addData(QByteArrayView(password.data(), qsizetype(password.size())));
        const QByteArrayView result = m_hash.resultView();
        std::copy_n(result.data(), out.digest.size(), out.digest.begin());
        std::fill(password.begin(), password.end(), '\0');
        return out;
    }

    // An empty date-modified value counts as the oldest date; a value that
    // is not a date is never old.
    bool IsOld(const CRecord& record, std::int64_t threshold) const
    {
        const Bytes& value = record.GetValue(CRecord::kDateModifiedValue);
        if (value.IsEmpty() ||
            m_cipher->DecryptText(value.Data(), static_cast<std::size_t>(value.Length())).empty())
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
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// Groups records by password, numbering the groups in the order they were
// first seen; members keep the order they were added in.
class CPasswordGroups
{
public:
    explicit CPasswordGroups(std::size_t expected)
    {
        m_groupOf.reserve(expected);
        m_members.reserve(expected);
    }
    void Add(const Digest& digest, const CUID& uid)
    {
        auto [it, inserted] = m_groupOf.try_emplace(digest, m_sizes.size());
        if (inserted)
            m_sizes.push_back(0);
        ++m_sizes[it->second];
        m_members.push_back({it->second, uid});
    }
    // The members of every group of two or more, group after group, in the
    // order given by the groups' numbers (lastFirst: highest first).
    std::vector<CUID> SharedPasswords(bool lastFirst) const
    {
        const std::size_t groups = m_sizes.size();
        std::vector<std::size_t> start(groups, 0);
        std::size_t total = 0;
        for (std::size_t n = 0; n < groups; ++n) {
            const std::size_t g = lastFirst ? groups - 1 - n : n;
            start[g] = total;
            if (m_sizes[g] > 1)
                total += m_sizes[g];
        }
        std::vector<CUID> out(total);
        for (const auto& [group, uid] : m_members) {
            if (m_sizes[group] > 1)
                out[start[group]++] = uid;
        }
        return out;
    }

private:
    std::unordered_map<Digest, std::size_t, DigestHash> m_groupOf;
    std::vector<std::size_t> m_sizes;
    std::vector<std::pair<std::size_t, CUID>> m_members;
};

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

} // namespace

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
    const int count = records.GetCount();
    CPasswordGroups groups(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (!record || !reader.IsWebLogin(*record))
            continue;
        ++m_count;
        if (reader.IsOld(*record, threshold))
            m_old.push_back(record->GetUID());
        const auto password = reader.ReadPassword(*record);
        groups.Add(password.digest, record->GetUID());
        if (password.weak)
            m_weak.push_back(record->GetUID());
    }
    // The dashboard lists the groups formed last first.
    m_duplicates = groups.SharedPasswords(true);
}

void CWebLoginAnalysis::RecheckDuplicates(const CRecordList& records)
{
    if (m_duplicates.empty())
        return;
    CRecordReader reader;
    CPasswordGroups groups(m_duplicates.size());
    for (const CRecord* record : LiveRecords(records, m_duplicates))
        groups.Add(reader.ReadPassword(*record).digest, record->GetUID());
    m_duplicates = groups.SharedPasswords(false);
}

void CWebLoginAnalysis::RecheckWeak(const CRecordList& records)
{
    CRecordReader reader;
    std::vector<CUID> still;
    for (const CRecord* record : LiveRecords(records, m_weak)) {
        if (reader.ReadPassword(*record).weak)
            still.push_back(record->GetUID());
    }
    m_weak = std::move(still);
}

void CWebLoginAnalysis::RecheckOld(const CRecordList& records, std::int64_t now)
{
    const std::int64_t threshold = now - kOldAfterSeconds;
    CRecordReader reader;
    std::vector<CUID> still;
    for (const CRecord* record : LiveRecords(records, m_old)) {
        if (reader.IsOld(*record, threshold))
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
