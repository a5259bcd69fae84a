/*
 * Turns groups of records into the JSON body of a send request, and reads the service's list of
 * shares and the contents of one share back into summaries, records and types. Two keys run
 * through it: record and type texts use the password's code page bytes, while addresses, the
 * password and the titles use the built-in key. MakeShareGroup prepares a group, BuildSendRequest
 * encodes groups through CFieldWriter and EncodeField, and the readers go back through CheckField
 * or DecodeFieldBytes. Each reader or builder hands over its result only when the whole document
 * was good.
 */
#include "cloud/SharePayload.h"

#include <QDateTime>
#include <QLocale>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "cloud/CloudHelpers.h"
#include "cloud/CloudReply.h"
#include "core/Base64.h"
#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/DateTimeValue.h"
#include "core/UnfiledName.h"
#include "platform/TextCodec.h"

namespace pt = boost::property_tree;

namespace {

// Joins the titles in BuildSendRequest and parts them again in SplitTitles, which steps over it by
// a fixed 3 bytes; a separator of another length needs that step changed too.
constexpr const char* kTitleSeparator = ":-:";
// Serves both directions: the icon sent for a record without a live type, and the one taken for a
// received id outside the built-in range.
constexpr int kFallbackIcon = 24;

// The length is passed explicitly, so the key is exactly kBuiltinKeyLength bytes and does not
// depend on where a zero byte stands. Sender and receiver must use the same bytes.
std::string BuiltinKeyText()
{
    return std::string(vk::kBuiltinText, static_cast<std::size_t>(vk::kBuiltinKeyLength));
}

// Builds one field after another under one key and remembers whether any
// text was too long to be carried.
class CFieldWriter
{
public:
    explicit CFieldWriter(std::string key) : m_key(std::move(key)) {}
    // False when the text is longer than a field holds.
    bool Add(pt::ptree& tree, const std::string& name, const std::string& text)
    {
        // The limit counts the bytes of the plain text, before encryption and base64 make it
        // longer. 16376 bytes is 2047 whole blocks of 8, and still passes; 16377 does not.
        const bool fits = text.size() <= share::kMaxFieldBytes;
        if (!fits)
            m_tooLong = true;
        // The field is added even when it is too long, so the caller can go on and name every such
        // text in one pass. BuildSendRequest asks TooLong() before it writes any JSON.
        tree.push_back({name, pt::ptree(share::EncodeField(m_key, text))});
        return fits;
    }
    bool TooLong() const { return m_tooLong; }

private:
    std::string m_key;
    bool m_tooLong = false;
};

void AddPlain(pt::ptree& tree, const std::string& name, const std::string& text)
{
    tree.push_back({name, pt::ptree(text)});
}

// Keeps empty pieces, so positions stay in step with the joined text: "a:-::-:b" gives "a", "" and
// "b", and an empty text gives one empty title.
std::vector<std::string> SplitTitles(const std::string& text)
{
    std::vector<std::string> titles;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(kTitleSeparator, start);
        if (at == std::string::npos) {
            titles.push_back(text.substr(start));
            return titles;
        }
        titles.push_back(text.substr(start, at - start));
        // 3 is the length of kTitleSeparator.
        start = at + 3;
    }
}

// A child's text member, empty when missing.
std::string Member(const pt::ptree& node, const std::string& name)
{
    const auto found = node.find(name);
    return found == node.not_found() ? std::string() : found->second.data();
}

// The link is base64 of decimal digits without encryption, unlike the other cells of a received
// share: "MTI=" decodes to "12" and gives link 12. It can therefore be read before the password is
// known to be right.
bool ReadTypeLink(const std::string& field, std::int32_t& link)
{
    const std::string digits = Base64Decode(field);
    link = static_cast<std::int32_t>(cloud::LeadingNumber(digits));
    return true;
}

}  // namespace

namespace share {

QString FormatReceivedTime(const std::string& serviceText)
{
    const QString text = QString::fromUtf8(serviceText.data(), static_cast<qsizetype>(serviceText.size()));
    const QDateTime read = QDateTime::fromString(text, QString::fromLatin1(kReceivedTimeFormat));
    if (!read.isValid())
        return text;
    // Parsing gave the service's date and time no zone of their own, so they are labelled UTC
    // here; without this the conversion to local time would shift nothing. In a zone one hour
    // ahead, "2026-12-15 05:10:00" becomes "Dec 15, 2026 @ 06:10 AM". The C locale keeps the month
    // names English.
    const QDateTime utc(read.date(), read.time(), Qt::UTC);
    return QLocale::c().toString(utc.toLocalTime(), QStringLiteral("MMM dd, yyyy @ hh:mm AP"));
}

std::string EncodeField(const std::string& key, const std::string& text)
{
    // An empty text stays an empty field, which the decoders accept as a good empty text without
    // touching the key.
    if (text.empty())
        return {};
    const CBlowfish cipher(key);
    const std::vector<std::uint8_t> encrypted = cipher.EncryptString(text);
    return Base64Encode(encrypted.data(), static_cast<std::uint32_t>(encrypted.size()));
}

CBlowfish::ETextCheck CheckField(const std::string& key, const std::string& field, std::string& text)
{
    text.clear();
    if (field.empty())
        return CBlowfish::ETextCheck::Ours;
    const std::string bytes = Base64Decode(field);
    // Encoding the decoded bytes again and comparing catches a field that is not exact base64,
    // whatever the decoder itself lets pass.
    if (bytes.empty() || Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      static_cast<std::uint32_t>(bytes.size())) != field)
        return CBlowfish::ETextCheck::Foreign;
    const CBlowfish cipher(key);
    const CBlowfish::ETextCheck verdict = cipher.CheckText(bytes.data(), bytes.size());
    // The text is handed out for a doubtful verdict as well, so a caller that cares must look at
    // the verdict and not at whether text is empty.
    if (verdict != CBlowfish::ETextCheck::Foreign)
        text = cipher.DecryptText(bytes.data(), bytes.size());
    return verdict;
}

bool DecodeField(const std::string& key, const std::string& field, std::string& text)
{
    if (CheckField(key, field, text) == CBlowfish::ETextCheck::Ours)
        return true;
    // CheckField may have filled text for a verdict short of Ours; clearing it keeps a refused
    // field from reaching the caller.
    text.clear();
    return false;
}

bool DecodeFieldBytes(const std::string& key, const std::string& field, std::string& text)
{
    text.clear();
    if (field.empty())
        return true;
    const std::string bytes = Base64Decode(field);
    // The cipher works on blocks of 8 bytes, so a remainder is refused before DecryptBlocks runs
    // over the buffer.
    if (bytes.empty() || bytes.size() % 8 != 0 || Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                               static_cast<std::uint32_t>(bytes.size())) != field)
        return false;
    const CBlowfish cipher(key);
    std::string plain(bytes.size(), '\0');
    cipher.DecryptBlocks(bytes.data(), plain.data(), bytes.size());
    // The text is followed by 1 to 8 zero bytes and nothing else; under a
    // wrong key the padding would almost never come out as zeros.
    const std::size_t end = plain.find('\0');
    // "abc" comes back as 3 bytes and 5 zeros, so end is 3; "abcdefgh" fills a block and needs a
    // second one of 8 zeros, so end is 8. A zero followed by any other byte fails, as does a text
    // with no zero at all.
    if (end == std::string::npos || plain.find_first_not_of('\0', end) != std::string::npos)
        return false;
    plain.resize(end);
    text = std::move(plain);
    return true;
}

bool SurvivesCodePage(const QString& text)
{
    return platform::SurvivesAnsiRoundTrip(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

int ReceivedIconId(long id)
{
    // 329 is kept; 330 and -1 both become 24. ParseReceivedDetails relies on this by passing -1
    // for an icon that did not come.
    return (id < 0 || id >= kBuiltInIconCount) ? kFallbackIcon : static_cast<int>(id);
}

std::string ReceivedDateValue(const std::string& text)
{
    // An empty value stays empty; any other takes the one form an import
    // gives it, also a text that reads as no date.
    return text.empty() ? text : DateModifiedLongForm(text);
}

SShareGroup MakeShareGroup(const CRecord& record, const CTypesList& walletTypes)
{
    SShareGroup group;
    group.records.push_back(record);
    auto* type = static_cast<CTypeItem*>(walletTypes.FindByUID(record.GetTypeUID()));
    // A deleted type counts as no type, so its name and labels are not sent. Otherwise the type is
    // copied, and the changes below leave the wallet's own type as it was.
    if (type && !type->IsDeleted()) {
        group.type = *type;
    } else {
        group.type.SetNameText(QStringLiteral("Unfiled"));
        group.type.SetMask(0);
        group.type.SetIconID(kFallbackIcon);
        group.type.SetDefaultLabels();
    }
    // BuildSendRequest takes labels, mask and icon from the type alone, so a record's own must be
    // moved into the copy here or the receiver would not get them. The type's name is left as set
    // above.
    if (record.IsCustom()) {
        // Byte for byte: a label that is no UTF-8 (an older program's) would
        // not come through a text of the interface whole.
        for (int f = 0; f < CRecord::kValueCount; ++f)
            group.type.SetFieldLabel(f, record.GetOwnLabel(f));
        group.type.SetMask(record.GetMask(true));
        group.type.SetIconID(record.GetIconID(true));
    }
    return group;
}

}  // namespace share

namespace {

// A text of the interface, one line, at most `most` characters.
QString Shown(const std::string& text, int most)
{
    // At most the first 4096 bytes are converted, which is ample for the short names shown here
    // and spares converting a very long text. simplified() folds line breaks and runs of blanks
    // into single spaces.
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<std::size_t>(text.size(), 4096)))
                        .simplified();
    // The ellipsis counts towards the limit: with most at 60, a text of 70 characters shows its
    // first 59 and the ellipsis.
    if (shown.size() > most)
        shown = shown.left(most - 1) + QChar(0x2026);
    return shown;
}

// The record as the user knows it: its title (hidden where its layout hides
// it) and its type, none for one sent as "Unfiled".
QString SharedRecordName(const CRecord& record, const CTypeItem& type)
{
    const QString title = (type.GetMask() & (1 << CRecord::kTitleValue)) ? QStringLiteral("****")
                                                                          : Shown(record.GetValue(0).GetText(), 60);
    QString name = title.isEmpty() ? QStringLiteral("A record without title") : QStringLiteral("\"%1\"").arg(title);
    const QString typeName = Shown(type.GetName().GetText(), 60);
    if (!typeName.isEmpty() && !vk::IsUnfiledName(typeName))
        name += QStringLiteral(" (%1)").arg(typeName);
    return name;
}

// Does nothing without a list. Equal lines are entered once, so two records with the same shown
// name and type whose notes are both too long give one line.
void NameTooLong(QStringList* tooLong, const QString& owner, const QString& what)
{
    const QString line = owner + QStringLiteral(": ") + what;
    if (tooLong && !tooLong->contains(line))
        *tooLong << line;
}

}  // namespace

QString CSharePayload::TooLongMessage(const QStringList& tooLong)
{
    constexpr int kShown = 10;
    QStringList lines = tooLong.mid(0, kShown);
    // 12 texts give the first ten lines and "and 2 more".
    if (tooLong.size() > kShown)
        lines << QStringLiteral("and %1 more").arg(tooLong.size() - kShown);
    return QStringLiteral("Nothing was shared: these texts are longer than a share holds of one text (16,376 "
                          "bytes).\n\n") +
           lines.join(u'\n');
}

CSharePayload::EBuild CSharePayload::BuildSendRequest(const SShareSendInput& input, std::string& body,
                                                      QStringList* tooLong)
{
    if (tooLong)
        tooLong->clear();
    body.clear();
    // The addresses and the password travel in the ANSI code page, and the
    // password's bytes there are the records' key: a character the code
    // page cannot carry would lock the share with a key no receiver types.
    if (!share::SurvivesCodePage(input.receiverEmail) || !share::SurvivesCodePage(input.password))
        return EBuild::NotInCodePage;
    // ParseReceivedDetails derives its key through the same conversion, and the two must stay
    // alike: "é" is one byte in Windows-1252 but two in UTF-8, and a different key would leave the
    // records unreadable.
    const std::string password = cloud::ToAnsi(input.password);
    CFieldWriter shareFields(password);
    CFieldWriter builtinFields(BuiltinKeyText());

    pt::ptree types, records;
    int count = 0;
    std::string titles;
    const std::vector<SShareGroup> none;
    // A missing group list is treated as an empty one and yields a body with a record count of 0.
    const std::vector<SShareGroup>& groups = input.groups ? *input.groups : none;
    // The group's index ties the two lists together: it is the key of the entry in arrTypes and
    // the "type" of each record sent from that group.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const SShareGroup& group = groups[i];
        // The type copy carries the group's record's labels: what is too
        // long in it is named by that record.
        const CRecord* first = group.records.empty() ? nullptr : &group.records.front();
        const auto owner = [&](const CRecord& record) { return SharedRecordName(record, group.type); };
        pt::ptree type;
        // A group without records has nobody to name, so its long text is not listed, yet the
        // writer still remembers it and the send is refused.
        if (!shareFields.Add(type, "name", group.type.GetName().GetText()) && first)
            NameTooLong(tooLong, owner(*first), QStringLiteral("type name"));
        shareFields.Add(type, "icon", std::to_string(group.type.GetIconID()));
        shareFields.Add(type, "mask", std::to_string(group.type.GetMask()));
        for (int f = 0; f < 10; ++f)
            if (!shareFields.Add(type, "f" + std::to_string(f + 1), group.type.GetFieldLabel(f).GetText()) && first)
                NameTooLong(tooLong, owner(*first), QStringLiteral("label %1").arg(f + 1));
        types.push_back({std::to_string(i), type});

        for (const CRecord& record : group.records) {
            // A record the user deleted stays deleted: it never leaves the wallet.
            if (record.IsDeleted())
                continue;
            pt::ptree item;
            AddPlain(item, "type", std::to_string(i));
            if (!shareFields.Add(item, "notes", record.GetNotes().GetText()))
                NameTooLong(tooLong, owner(record), QStringLiteral("Notes"));
            for (int v = 0; v < 10; ++v) {
                if (shareFields.Add(item, "v" + std::to_string(v + 1), record.GetValue(v).GetText()))
                    continue;
                // A value without a label is named by its position counted from 1, so index 3
                // becomes "field 4".
                const QString label = Shown(group.type.GetFieldLabel(v).GetText(), 60);
                NameTooLong(tooLong, owner(record),
                            label.isEmpty() ? QStringLiteral("field %1").arg(v + 1) : label);
            }
            // Children with an empty name are written by Boost as a JSON array, whereas the
            // numbered names in arrTypes make an object.
            records.push_back({"", item});
            // Tested on the records already sent and not on the loop position, so a skipped
            // deleted record leaves no stray separator.
            if (count > 0)
                titles += kTitleSeparator;
            titles += record.GetValue(0).GetText();
            ++count;
        }
    }
    pt::ptree details;
    details.push_back({"arrTypes", types});
    details.push_back({"arrRecords", records});

    pt::ptree root;
    builtinFields.Add(root, "strReceiverEmail", cloud::ToAnsi(input.receiverEmail));
    builtinFields.Add(root, "strTmpPwd", password);
    // With sendPassword off the text is empty and so is the field; strTmpPwd carries the password
    // either way.
    builtinFields.Add(root, "strMail", input.sendPassword ? password : std::string());
    AddPlain(root, "intNumRecords", std::to_string(count));
    // All titles share one field, so the limit can be passed though each title fits: 200 titles of
    // 100 bytes with 199 separators make 20597 bytes. The message therefore blames them together.
    if (!builtinFields.Add(root, "strRecordsTitle", titles) && tooLong)
        *tooLong << QStringLiteral("The titles of the %1 shared records together").arg(count);
    root.push_back({"arrRecordDetails", details});
    // Asked only after all groups and the outer fields were added, so tooLong is complete. body
    // was emptied at the start and stays so.
    if (shareFields.TooLong() || builtinFields.TooLong())
        return EBuild::FieldTooLong;

    std::ostringstream out;
    pt::write_json(out, root, true);
    body = out.str();
    return EBuild::Ok;
}

bool CSharePayload::ParseReceivedSummary(const std::string& reply, std::vector<SharedRecordSummary>& shares)
{
    ReadReceivedSummary(reply, shares);
    return !shares.empty();
}

CSharePayload::ESummary CSharePayload::ReadReceivedSummary(const std::string& reply,
                                                           std::vector<SharedRecordSummary>& shares)
{
    pt::ptree root;
    try {
        std::istringstream in(reply);
        pt::read_json(in, root);
    } catch (const pt::ptree_error&) {
        return ESummary::BadReply;
    }
    const auto list = root.find("arrReceivedRecords");
    // An empty JSON list reads as an empty text; any other text is no list.
    if (list == root.not_found() || (list->second.empty() && !list->second.data().empty()))
        return ESummary::BadReply;
    const std::string key = BuiltinKeyText();
    // Shares are gathered apart and moved over at the end, so a bad entry late in the list leaves
    // the caller's vector as it was.
    std::vector<SharedRecordSummary> read;
    for (const auto& [name, node] : list->second) {
        (void)name;
        // Without its number a share can be neither fetched nor dropped.
        const std::string reference = Member(node, "intReferenceId");
        // Nine digits at most keep std::stoi within an int, as 999999999 is below 2147483647, and
        // the digit test rules out signs and blanks on which it would throw or read a negative
        // number.
        if (reference.empty() || reference.size() > 9 || reference.find_first_not_of("0123456789") != std::string::npos)
            return ESummary::BadReply;
        SharedRecordSummary entry;
        entry.referenceId = std::stoi(reference);
        entry.numRecords = static_cast<int>(cloud::LeadingNumber(Member(node, "intNumRecords")));
        std::string text;
        // A sender's address that does not decode leaves senderEmail empty but keeps the share,
        // which can still be fetched by its number.
        if (share::DecodeFieldBytes(key, Member(node, "strSenderEmail"), text))
            entry.senderEmail = cloud::FromAnsi(text);
        entry.receivedTime = share::FormatReceivedTime(Member(node, "strReceivedTime"));
        // Under the key every program has: any text that is whole.
        if (share::CheckField(key, Member(node, "strRecordsTitle"), text) != CBlowfish::ETextCheck::Foreign)
            entry.titles = SplitTitles(text);
        read.push_back(std::move(entry));
    }
    if (read.empty())
        return ESummary::NoShares;
    for (auto& entry : read)
        shares.push_back(std::move(entry));
    return ESummary::Shares;
}

CSharePayload::EDetails CSharePayload::ParseReceivedDetails(const QString& password, const std::string& reply,
                                                            std::vector<std::unique_ptr<CRecord>>& records,
                                                            std::vector<std::unique_ptr<CTypeItem>>& types)
{
    records.clear();
    types.clear();
    pt::ptree root;
    try {
        std::istringstream in(reply);
        pt::read_json(in, root);
    } catch (const pt::ptree_error&) {
        return EDetails::BadReply;
    }
    const auto details = root.find("arrRecordDetails");
    if (details == root.not_found())
        return EDetails::BadReply;
    // Missing records end the call as Empty, while missing types are tolerated: the records then
    // keep their links with no type beside them.
    const auto encRecords = details->second.find("arrEncRecords");
    const auto encTypes = details->second.find("arrEncTypes");
    if (encRecords == details->second.not_found())
        return EDetails::Empty;
    const std::string key = cloud::ToAnsi(password);
    // The share's fields are judged together, as one item's texts: none
    // under another password, and a text that is no UTF-8 beside one that
    // is taken alone.
    SItemTexts texts;
    auto field = [&](const pt::ptree& node, const std::string& name) {
        std::string text;
        const std::string cell = Member(node, name);
        // Empty cells are left out of the judgement. CheckField calls them Ours under any
        // password, and counting that would vouch for a doubtful text elsewhere in the share.
        if (!cell.empty())
            texts.Add(share::CheckField(key, cell, text));
        return text;
    };

    for (const auto& [name, node] : encRecords->second) {
        (void)name;
        auto record = std::make_unique<CRecord>();
        std::int32_t link = 0;
        ReadTypeLink(Member(node, "TYPE_UID"), link);
        // The record id holds the sender's type link for now. The types below get theirs the same
        // way, so records and types can be matched by equal ids.
        record->SetDUID(link);
        for (int v = 0; v < 10; ++v) {
            std::string text = field(node, "VALUE" + std::to_string(v + 1));
            // Index 9 is VALUE10, the date, which is brought into the wallet's form; the other
            // nine values are kept as decrypted.
            if (v == 9)
                text = share::ReceivedDateValue(text);
            UserBytes value;
            value.SetText(text);
            record->SetValue(v, value);
        }
        UserBytes notes;
        notes.SetText(field(node, "NOTES"));
        record->SetNotes(notes);
        records.push_back(std::move(record));
    }

    // Types are read after the records because an "Unfiled" entry writes its labels, mask and icon
    // into records that must already be there.
    if (encTypes != details->second.not_found()) {
        for (const auto& [name, node] : encTypes->second) {
            (void)name;
            auto type = std::make_unique<CTypeItem>();
            std::int32_t link = 0;
            ReadTypeLink(Member(node, "TYPE_UID"), link);
            type->SetDUID(link);
            type->SetName(UserBytes(field(node, "NAME")));
            const std::string icon = field(node, "ICONID");
            type->SetIconID(share::ReceivedIconId(icon.empty() ? -1 : cloud::LeadingNumber(icon)));
            const std::string mask = field(node, "MASK");
            type->SetMask(mask.empty() ? 0 : static_cast<std::int32_t>(cloud::LeadingNumber(mask)));
            for (int f = 0; f < 10; ++f)
                type->SetFieldLabel(f, UserBytes(field(node, "FIELD" + std::to_string(f + 1))));
            // An ordinary type goes to the caller's list; an "Unfiled" one is used up on its
            // records and dropped at the end of the pass.
            if (!vk::IsUnfiledName(type->GetNameText())) {
                types.push_back(std::move(type));
                continue;
            }
            // No wallet type stands for "Unfiled": its records carry the
            // entry's labels, mask and icon themselves.
            for (auto& record : records) {
                if (record->GetDUID() != link)
                    continue;
                for (int f = 0; f < 10; ++f)
                    record->SetOwnLabel(f, type->GetFieldLabel(f));
                record->SetMask(type->GetMask());
                record->SetIconID(type->GetIconID());
                record->SetCustom(1);
                // Cuts the link, since the entry it pointed to is not handed to the caller.
                record->SetDUID(-1);
            }
        }
    }
    // Judged once all fields are in, because a later text can confirm an earlier doubtful one. By
    // now both lists may hold entries, so they are emptied before the failure is returned.
    if (!texts.Ours()) {
        records.clear();
        types.clear();
        return EDetails::BadText;
    }
    // Comes after the check of the texts, so type texts that fail under the password are reported
    // as BadText even when the share has no records.
    if (records.empty()) {
        types.clear();
        return EDetails::Empty;
    }
    return EDetails::Ok;
}
