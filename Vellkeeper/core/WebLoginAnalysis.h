// The security figures of the wallet's web logins: how many there are, which
// share a password with another, which passwords are weak and which were not
// changed for a year. Results are record identifiers, never pointers, so a
// reload or a removal cannot leave them dangling; Resolve finds the records
// that are still there.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/UID.h"

class CRecord;
class CRecordList;

class CWebLoginAnalysis
{
public:
    // 365 days.
    static constexpr std::int64_t kOldAfterSeconds = 31536000;

    // Recomputes everything over the records; now is seconds since 1970.
    // Work grows linearly with the number of records.
    void Analyze(const CRecordList& records, std::int64_t now);
    // The re-checks only drop identifiers from their own list: records that
    // were removed, marked deleted, or no longer qualify.
    void RecheckDuplicates(const CRecordList& records);
    void RecheckWeak(const CRecordList& records);
    void RecheckOld(const CRecordList& records, std::int64_t now);
    void Clear();

    int GetCount() const { return m_count; }
    // Every member of every group of two or more web logins with the same
    // password (case counts), group after group.
    const std::vector<CUID>& Duplicates() const { return m_duplicates; }
    const std::vector<CUID>& Weak() const { return m_weak; }
    const std::vector<CUID>& Old() const { return m_old; }

    // Shorter than 6 bytes, or without an ASCII letter, or without a digit.
    static bool IsWeakPassword(std::string_view utf8);
    // Not deleted, and its type is named "Web Logins" exactly.
    static bool IsWebLogin(const CRecord& record);
    static std::vector<CRecord*> Resolve(const CRecordList& records, const std::vector<CUID>& ids);

private:
    int m_count = 0;
    std::vector<CUID> m_duplicates;
    std::vector<CUID> m_weak;
    std::vector<CUID> m_old;
};
