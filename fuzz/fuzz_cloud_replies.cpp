// libFuzzer target for the JSON replies of the cloud service's scripts: the
// account, login and two-factor replies as the scripts' readers look at them,
// the per-item results of an upload, and the definitions of the attachment
// and icon archives. Any text must read without harm; what reads must say
// the same after it is written out and read again, the readers of one reply
// must agree, and an icon definition must survive being made anew from the
// icons it names.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "cloud/CloudReply.h"
#include "cloud/SyncDiffCodec.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"

namespace {

namespace pt = boost::property_tree;

// Every member a script's reader asks for.
constexpr const char* kKeys[] = {"auth",   "resetPassword", "passwordTime",  "syncMethod", "save",
                                 "status", "intStatus",     "strErrorMsg",   "int2FactorUid", "timeStamp"};

struct Values
{
    std::map<std::string, std::string> texts;
    std::map<std::string, int> ints;
    std::set<std::string> present;
};

Values Look(const cloud::CCloudReply& reply)
{
    Values values;
    for (const char* key : kKeys) {
        std::string text;
        int number = 0;
        const bool has = reply.Has(key);
        const bool isText = reply.GetText(key, text);
        const bool isInt = reply.GetInt(key, number);
        // A member that is not there has no value of either kind, and a
        // number is always also its text.
        FUZZ_CHECK(has || (!isText && !isInt));
        FUZZ_CHECK(!isInt || (isText && cloud::LeadingNumber(text) == number));
        if (has)
            values.present.insert(key);
        if (isText)
            values.texts[key] = text;
        if (isInt)
            values.ints[key] = number;
    }
    return values;
}

void CheckScriptReplies(const std::string& text)
{
    cloud::CCloudReply reply;
    if (!reply.Parse(text)) {
        const Values none = Look(reply);
        FUZZ_CHECK(none.present.empty());
        return;
    }
    const Values first = Look(reply);

    // Written out and read again, the reply says the same.
    std::istringstream in(text);
    pt::ptree tree;
    pt::read_json(in, tree);
    std::ostringstream out;
    pt::write_json(out, tree, false);
    cloud::CCloudReply again;
    FUZZ_CHECK(again.Parse(out.str()));
    const Values second = Look(again);
    FUZZ_CHECK(first.present == second.present);
    FUZZ_CHECK(first.texts == second.texts);
    FUZZ_CHECK(first.ints == second.ints);
}

void CheckResults(const std::string& text)
{
    std::vector<SyncResultEntry> entries;
    CSyncDiffCodec::ParseSaveResult(text, entries);
    // Types, then categories, then records, as the reply lists them.
    const auto rank = [](SyncItemKind kind) {
        return kind == SyncItemKind::Type ? 0 : kind == SyncItemKind::Category ? 1 : 2;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(entries[i].kind != SyncItemKind::CustomIcon);
        FUZZ_CHECK(i == 0 || rank(entries[i - 1].kind) <= rank(entries[i].kind));
    }
    CSyncDiffCodec::ParseIconResult(text, entries);
    for (const auto& entry : entries)
        FUZZ_CHECK(entry.kind == SyncItemKind::CustomIcon);
}

void CheckAttachmentDefinition(const std::string& text)
{
    std::map<std::uint32_t, CSyncDiffCodec::SAttachmentRow> rows;
    CSyncDiffCodec::ReadAttachmentDefinition(text, rows);

    // The reader the download applies agrees with the one it stages by, and
    // the row read last for an id is the one its records keep.
    CRecordList records;
    for (const auto& [id, row] : rows) {
        FUZZ_CHECK(id != 0);
        if (records.GetCount() < 8) {
            auto* record = new CRecord(CRecord::Unfilled{});
            record->SetDUID(static_cast<std::int32_t>(id));
            records.AddItem(record);
        }
    }
    std::set<std::uint32_t> archiveIds;
    const std::set<std::uint32_t> described = CSyncDiffCodec(archiveIds).ApplyAttachmentDefinition(text, records);
    std::set<std::uint32_t> read;
    for (const auto& entry : rows)
        read.insert(entry.first);
    FUZZ_CHECK(described == read);
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        const auto& row = rows.at(static_cast<std::uint32_t>(record->GetDUID()));
        const Bytes& key = record->GetAttachmentKey();
        const Bytes& name = record->GetAttachmentName();
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(key.Data()), static_cast<std::size_t>(key.Length())) ==
                   row.key);
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(name.Data()), static_cast<std::size_t>(name.Length())) ==
                   row.name);
    }
}

void CheckIconDefinition(const std::string& text)
{
    std::set<std::uint32_t> archiveIds;
    CSyncDiffCodec codec(archiveIds);
    const std::set<std::uint32_t> icons = codec.ApplyIconDefinition(text);
    if (icons.empty() || icons.size() > 16)
        return;
    // The definition this desktop makes of the same icons names the same ones.
    const std::string folder = vkfuzz::Sandbox() + "/icons";
    vkfuzz::ResetFolder(folder);
    for (std::uint32_t number : icons)
        vkfuzz::WriteFile(folder + "/" + std::to_string(number) + ".png", "png");
    const std::string made = codec.BuildIconDefinition(QString::fromStdString(folder));
    FUZZ_CHECK(codec.ArchiveIds() == icons);
    FUZZ_CHECK(codec.ApplyIconDefinition(made) == icons);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetDatabasePasswordSource([] { return QStringLiteral("fuzz wallet password"); });
    vkfuzz::Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckScriptReplies(text);
    CheckResults(text);
    CheckAttachmentDefinition(text);
    CheckIconDefinition(text);
    return 0;
}
