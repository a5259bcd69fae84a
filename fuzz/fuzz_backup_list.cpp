// libFuzzer target for the list of cloud backups: the "backupList.php" reply
// as the preferences keep it (key58), read by CUtilities::ParseBackupList.
// Any text must read without harm; a list that fails adds nothing and keeps
// the locked id; the three lists grow together; what reads, written out again
// in the service's form, reads the same.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "platform/TextCodec.h"

namespace {

struct Parsed
{
    bool ok = false;
    std::vector<std::string> ids{"kept"};
    std::vector<std::string> times, records;
    std::string locked = "<unset>";
};

Parsed Parse(const QString& reply)
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCachedBackupList(reply);
    Parsed p;
    p.ok = CUtilities::GetInstance()->ParseBackupList(p.ids, p.times, p.records, p.locked);
    return p;
}

// A JSON string of the list's own bytes (code page 1252, as it reads them):
// only quotes, backslashes and control characters are escaped, so that the
// bytes come back as they are.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The service's reply for these backups.
QString ReplyFor(const Parsed& p)
{
    const std::size_t count = p.times.size();
    std::string text = "{\"bkupList\":{\"backups\":\"" + std::to_string(count) +
                       "\",\"lastBackupTime\":\"0\",\"lockedFileId\":" + Quoted(p.locked);
    for (std::size_t i = 0; i < count; ++i)
        text += ",\"" + std::to_string(i) + "\":{\"fid\":" + Quoted(p.ids[i + 1]) + ",\"ts\":" + Quoted(p.times[i]) +
                ",\"recs\":" + Quoted(p.records[i]) + "}";
    text += "}}";
    const std::u16string wide = platform::AnsiToWide(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::Sandbox(true);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Parsed p = Parse(reply);
    // The lists are appended to, all three alike.
    FUZZ_CHECK(!p.ids.empty() && p.ids.front() == "kept");
    const std::size_t added = p.ids.size() - 1;
    FUZZ_CHECK(p.times.size() == added && p.records.size() == added);
    if (!p.ok || added == 0) {
        // Nothing read: nothing added, and no locked id either.
        FUZZ_CHECK(added == 0);
        if (!p.ok)
            FUZZ_CHECK(p.locked == "<unset>");
        return 0;
    }

    const Parsed again = Parse(ReplyFor(p));
    FUZZ_CHECK(again.ok);
    FUZZ_CHECK(again.ids == p.ids && again.times == p.times && again.records == p.records);
    FUZZ_CHECK(again.locked == p.locked);
    return 0;
}
