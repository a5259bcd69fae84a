// libFuzzer target for the share replies: the list of shares waiting for
// this account and the records of one share. The first byte picks the reply,
// the rest is its text. Any text must read without harm; what reads must say
// the same once the program's own writer has sent it on and the service has
// handed it out again; a reply that fails leaves nothing behind.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "ShareReplies.h"
#include "cloud/CloudHelpers.h"
#include "cloud/SharePayload.h"
#include "core/BuiltinText.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

namespace {

// The password the seeds' shares were sent with.
const QString kPassword = QStringLiteral("fuzz share pässword");

std::string BuiltinKey()
{
    return std::string(vk::kBuiltinText, static_cast<std::size_t>(vk::kBuiltinKeyLength));
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? ":-:" : "") + parts[i];
    return text;
}

bool SameSummary(const SharedRecordSummary& a, const SharedRecordSummary& b)
{
    return a.referenceId == b.referenceId && a.senderEmail == b.senderEmail && a.numRecords == b.numRecords &&
           a.titles == b.titles;
}

void CheckSummary(const std::string& reply)
{
    // What the list held before stays as it was; only new shares are added.
    SharedRecordSummary kept;
    kept.referenceId = 7;
    kept.titles = {"kept"};
    std::vector<SharedRecordSummary> shares{kept};
    const bool any = CSharePayload::ParseReceivedSummary(reply, shares);
    FUZZ_CHECK(any == !shares.empty());
    FUZZ_CHECK(!shares.empty() && SameSummary(shares.front(), kept));
    if (shares.size() == 1)
        return;

    // Written out again in the service's form, the shares read the same.
    std::vector<vkfuzz::SummaryEntry> entries;
    for (std::size_t i = 1; i < shares.size(); ++i) {
        const SharedRecordSummary& s = shares[i];
        // A title field that did not decode gives no titles: "*" is no field.
        entries.push_back({std::to_string(s.referenceId), share::EncodeField(BuiltinKey(), cloud::ToAnsi(s.senderEmail)),
                           std::to_string(s.numRecords), "",
                           s.titles.empty() ? "*" : share::EncodeField(BuiltinKey(), Join(s.titles))});
    }
    std::vector<SharedRecordSummary> again;
    FUZZ_CHECK(CSharePayload::ParseReceivedSummary(vkfuzz::SummaryReply(entries), again));
    FUZZ_CHECK(again.size() == shares.size() - 1);
    for (std::size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(SameSummary(again[i], shares[i + 1]));
}

std::string Labels(const QStringList& labels)
{
    std::string text;
    for (const QString& label : labels)
        text += Utf8(label) + '\x1f';
    return text;
}

std::string TypeText(const CTypeItem& type)
{
    QStringList labels;
    for (int f = 0; f < 10; ++f)
        labels << type.GetFieldLabel(f).GetWideText();
    return type.GetName().GetText() + '\x1e' + std::to_string(type.GetIconID()) + '\x1e' +
           std::to_string(type.GetMask()) + '\x1e' + Labels(labels);
}

using Records = std::vector<std::unique_ptr<CRecord>>;
using Types = std::vector<std::unique_ptr<CTypeItem>>;

const CTypeItem* LinkedType(const Types& types, std::int32_t link)
{
    for (const auto& type : types)
        if (type->GetDUID() == link)
            return type.get();
    return nullptr;
}

// A record as the receiver sees it: its texts, and its labels, icon and
// mask, its own or its type's.
std::string RecordText(const CRecord& record, const Types& types)
{
    std::string text;
    for (int v = 0; v < 10; ++v)
        text += record.GetValue(v).GetText() + '\x1e';
    text += record.GetNotes().GetText() + '\x1e';
    if (record.IsCustom()) {
        QStringList labels;
        for (int f = 0; f < 10; ++f)
            labels << record.GetOwnLabel(f).GetWideText();
        text += "own\x1e" + std::to_string(record.GetIconID(true)) + '\x1e' + std::to_string(record.GetMask(true)) +
                '\x1e' + Labels(labels);
    } else if (const CTypeItem* type = LinkedType(types, record.GetDUID())) {
        text += "type\x1e" + TypeText(*type);
    }
    return text;
}

std::vector<std::string> RecordTexts(const Records& records, const Types& types)
{
    std::vector<std::string> texts;
    for (const auto& record : records)
        texts.push_back(RecordText(*record, types));
    std::sort(texts.begin(), texts.end());
    return texts;
}

bool Longer(const std::string& text)
{
    return text.size() > share::kMaxFieldBytes;
}

void CheckDetails(const std::string& reply)
{
    Records records;
    Types types;
    const auto result = CSharePayload::ParseReceivedDetails(kPassword, reply, records, types);
    if (result != CSharePayload::EDetails::Ok) {
        FUZZ_CHECK(records.empty() && types.empty());
        return;
    }
    FUZZ_CHECK(!records.empty());
    for (const auto& type : types) {
        FUZZ_CHECK(type->GetIconID() >= 0 && type->GetIconID() < share::kBuiltInIconCount);
        FUZZ_CHECK(type->GetNameText().compare(QStringLiteral("Unfiled"), Qt::CaseInsensitive) != 0);
    }
    for (const auto& record : records) {
        if (!record->IsCustom())
            continue;
        FUZZ_CHECK(record->GetDUID() == -1);
        FUZZ_CHECK(record->GetIconID(true) >= 0 && record->GetIconID(true) < share::kBuiltInIconCount);
    }

    // Sent on to another account with the program's own writer and received
    // there, the share holds the same records and types. Records whose type
    // the share does not hold cannot be sent as they are.
    std::vector<SShareGroup> groups;
    std::map<const CTypeItem*, std::size_t> groupOf;
    // Every type goes, in its order; a record goes with the first type of its link.
    for (const auto& type : types) {
        groupOf[type.get()] = groups.size();
        groups.push_back({*type, {}});
    }
    const CTypesList noTypes;
    bool tooLong = false;
    for (const auto& record : records) {
        for (int v = 0; v < 10; ++v)
            tooLong = tooLong || Longer(record->GetValue(v).GetText());
        tooLong = tooLong || Longer(record->GetNotes().GetText());
        if (record->IsCustom()) {
            groups.push_back(share::MakeShareGroup(*record, noTypes));
            continue;
        }
        const CTypeItem* type = LinkedType(types, record->GetDUID());
        if (!type)
            return;
        groups[groupOf.at(type)].records.push_back(*record);
    }
    for (const SShareGroup& group : groups) {
        tooLong = tooLong || Longer(group.type.GetName().GetText());
        for (int f = 0; f < 10; ++f)
            tooLong = tooLong || Longer(group.type.GetFieldLabel(f).GetText());
    }
    SShareSendInput input;
    input.receiverEmail = QStringLiteral("bea@example.com");
    input.password = kPassword;
    input.groups = &groups;
    std::string body;
    const auto built = CSharePayload::BuildSendRequest(input, body);
    FUZZ_CHECK((built == CSharePayload::EBuild::FieldTooLong) == tooLong);
    if (tooLong) {
        FUZZ_CHECK(body.empty());
        return;
    }

    Records again;
    Types againTypes;
    const std::string received = vkfuzz::DetailsReplyFromSendBody(body);
    FUZZ_CHECK(CSharePayload::ParseReceivedDetails(kPassword, received, again, againTypes) ==
               CSharePayload::EDetails::Ok);
    FUZZ_CHECK(RecordTexts(again, againTypes) == RecordTexts(records, types));
    FUZZ_CHECK(againTypes.size() == types.size());
    for (std::size_t t = 0; t < types.size(); ++t)
        FUZZ_CHECK(TypeText(*againTypes[t]) == TypeText(*types[t]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        CheckSummary(reply);
    else
        CheckDetails(reply);
    return 0;
}
