// CDatabaseObj: the web-login analysis. One analysis runs at a time, and the
// records do not change while it reads them.
#include <ctime>

#include "core/DatabaseObj.h"

namespace {

// Widened to 64 bits so that the time has the same type whatever the width of time_t.
std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

void CDatabaseObj::AnalyzeWebLogins()
{
    // The item lock comes before the analysis lock here and in the three rechecks; taking them the
    // other way round in one of them could deadlock two threads.
    std::lock_guard items(m_itemsLock);
    std::lock_guard analysis(m_analysisLock);
    m_analysis.Analyze(m_records, Now());
}

void CDatabaseObj::FindDuplicatePasswords()
{
    std::lock_guard items(m_itemsLock);
    std::lock_guard analysis(m_analysisLock);
    m_analysis.RecheckDuplicates(m_records);
}

void CDatabaseObj::FindWeakPasswords()
{
    std::lock_guard items(m_itemsLock);
    std::lock_guard analysis(m_analysisLock);
    m_analysis.RecheckWeak(m_records);
}

void CDatabaseObj::FindOldPasswords()
{
    std::lock_guard items(m_itemsLock);
    std::lock_guard analysis(m_analysisLock);
    m_analysis.RecheckOld(m_records, Now());
}

// Takes no item lock, yet still waits for a running analysis, which holds the analysis lock to its
// end.
int CDatabaseObj::GetWebLoginCount() const
{
    std::lock_guard analysis(m_analysisLock);
    return m_analysis.GetCount();
}

// The caller gets its own list, which later analyses leave alone.
std::vector<CUID> CDatabaseObj::GetDuplicateRecords() const
{
    std::lock_guard analysis(m_analysisLock);
    return m_analysis.Duplicates();
}

std::vector<CUID> CDatabaseObj::GetWeakRecords() const
{
    std::lock_guard analysis(m_analysisLock);
    return m_analysis.Weak();
}

std::vector<CUID> CDatabaseObj::GetOldRecords() const
{
    std::lock_guard analysis(m_analysisLock);
    return m_analysis.Old();
}

std::vector<CRecord*> CDatabaseObj::ResolveRecords(const std::vector<CUID>& ids) const
{
    // Recursive, so a caller already inside LockItems() may call this; the guard ends on return,
    // and only the caller's own hold keeps the pointers valid.
    std::lock_guard items(m_itemsLock);
    return CWebLoginAnalysis::Resolve(m_records, ids);
}
