// CUtilities::ParseBackupList: the backups of the cloud account, from the
// last "backupList.php" reply kept in the preferences (key58).
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <climits>
#include <sstream>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "platform/TextCodec.h"

namespace {

namespace pt = boost::property_tree;

// The leading decimal digits, with a sign, as the service writes counts;
// 0 when there are none, saturated instead of overflowing.
long long LeadingNumber(const std::string& text)
{
    // Only spaces and tabs are skipped. "12 of 20" gives 12, "-5x" gives -5 and "x5" gives 0.
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        return 0;
    bool negative = false;
    if (text[at] == '-' || text[at] == '+')
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so value is at most INT_MAX before the next multiplication by
        // ten and cannot overflow a long long.
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return negative ? -value : value;
}

} // namespace

bool CUtilities::ParseBackupList(std::vector<std::string>& fileIds, std::vector<std::string>& timeStamps,
                                 std::vector<std::string>& recordCounts, std::string& lockedFileId) const
{
    const QString reply = CAppPrefMgr::GetInstance()->GetPrefs()->GetCachedBackupList();
    if (reply.isEmpty())
        return false;
    const std::string text = platform::WideToAnsi(
        {reinterpret_cast<const char16_t*>(reply.utf16()), static_cast<std::size_t>(reply.size())});
    try {
        pt::ptree root;
        std::istringstream in(text);
        pt::read_json(in, root);
        const pt::ptree& list = root.get_child("bkupList");
        const long long count = LeadingNumber(list.get<std::string>("backups"));
        // No backups is a success, and the four outputs keep what the caller had in them.
        if (count < 1)
            return true;
        // The value is not used; the call is there to throw, and so fail the parse, when the key
        // is absent.
        list.get_child("lastBackupTime");
        std::string locked = list.get<std::string>("lockedFileId");
        // Gathered in locals first, so that an entry with a missing field throws before any output
        // has changed.
        std::vector<std::string> ids, times, records;
        // The size bounds the loop when the count is larger than the reply could hold. It includes
        // the named children too, so an index without an entry ends in a throw, not in a shorter
        // list.
        for (std::size_t i = 0; static_cast<long long>(i) < count && i < list.size(); ++i) {
            const pt::ptree& backup = list.get_child(pt::ptree::path_type(std::to_string(i), '\0'));
            ids.push_back(backup.get<std::string>("fid"));
            times.push_back(backup.get<std::string>("ts"));
            records.push_back(backup.get<std::string>("recs"));
        }
        // Appended, not replaced: a caller that wants only these backups passes empty vectors. The
        // three stay parallel, one entry each per backup.
        fileIds.insert(fileIds.end(), ids.begin(), ids.end());
        timeStamps.insert(timeStamps.end(), times.begin(), times.end());
        recordCounts.insert(recordCounts.end(), records.begin(), records.end());
        lockedFileId = std::move(locked);
        return true;
    } catch (const pt::ptree_error&) {
        // Malformed JSON and missing keys both arrive here, as the parser's errors derive from
        // ptree_error.
        return false;
    }
}
