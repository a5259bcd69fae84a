#include "cloud/SyncDiffCodec.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <array>
#include <istream>
#include <limits>
#include <memory>
#include <sstream>

#include "cloud/DataBuf.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncDateText.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

namespace pt = boost::property_tree;

namespace {

using Row = std::vector<std::string>;

constexpr std::array<const char*, CSyncDiffCodec::kTypeColumns> kTypeNames = {
    "UID",    "NAME",   "ICONID", "MASK",   "FIELD1", "FIELD2",  "FIELD3",       "FIELD4",
    "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10", "fldtimeStamp", "flddeleteFlag"};
constexpr std::array<const char*, CSyncDiffCodec::kCategoryColumns> kCategoryNames = {"NAME", "UID", "fldtimeStamp",
                                                                                      "flddeleteFlag"};
constexpr std::array<const char*, CSyncDiffCodec::kRecordColumns> kRecordNames = {
    "UID",    "DUID",   "CATEGORYUID", "TYPEUID",       "VALUE1",         "VALUE2",       "VALUE3",
    "VALUE4", "VALUE5", "VALUE6",      "VALUE7",        "VALUE8",         "VALUE9",       "VALUE10",
    "NOTES",  "HASATTACHMENT",         "HASCUSTOMFIELD", "fldtimeStamp", "flddeleteFlag"};
constexpr std::array<const char*, CSyncDiffCodec::kFieldArrayColumns> kFieldArrayNames = {
    "ICONID", "MASK", "FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10"};

// ---- writing

pt::ptree& AddChild(pt::ptree& parent, const std::string& name)
{
    return parent.push_back(pt::ptree::value_type(name, pt::ptree()))->second;
}

template <std::size_t N>
void AddNames(pt::ptree& parent, const char* member, const std::array<const char*, N>& names)
{
    pt::ptree& def = AddChild(parent, member);
    for (const char* name : names)
        def.push_back(pt::ptree::value_type("", pt::ptree(name)));
}

void AddRow(pt::ptree& array, const Row& cells)
{
    pt::ptree& row = AddChild(array, "");
    for (const auto& cell : cells)
        row.push_back(pt::ptree::value_type("", pt::ptree(cell)));
}

std::string NumberCell(long long value)
{
    return cloud::EncodeCell(std::to_string(value));
}

std::string UidCell(const CUID& uid)
{
    return cloud::EncodeCell(CUID::FormatHex(uid));
}

std::string FlagCell(bool set)
{
    return cloud::EncodeCell(set ? "1" : "0");
}

// An encrypted text's cell: its stored bytes, and the empty text (also in the
// one-block form older wallets stored) as an empty cell. A text the other
// desktops' check would take only beside another (control bytes in one
// block, bytes that are no UTF-8) goes in its sealed form, which the check
// takes alone (a wallet stores it as it was written).
class CTextCells
{
public:
    CTextCells() : m_key(GetDatabaseCipher()), m_empty(*m_key) {}
    std::string operator()(const Bytes& text) const
    {
        if (m_empty.Matches(text))
            return {};
        return cloud::EncodeTextCell(*m_key, text);
    }
    bool IsEmptyText(const Bytes& text) const { return text.IsEmpty() || m_empty.Matches(text); }

private:
    std::shared_ptr<const CBlowfish> m_key;
    CEmptyTextBlock m_empty;
};

Row TypeRow(const CTypeItem& type, const CTextCells& text)
{
    Row row;
    row.reserve(CSyncDiffCodec::kTypeColumns);
    row.push_back(UidCell(type.GetUID()));
    row.push_back(text(type.GetName()));
    row.push_back(NumberCell(type.GetIconID()));
    row.push_back(NumberCell(type.GetMask()));
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        row.push_back(text(type.GetFieldLabel(i)));
    row.push_back(NumberCell(type.GetTimeStamp()));
    row.push_back(FlagCell(type.IsDeleted()));
    return row;
}

Row CategoryRow(const CCategoryItem& category, const CTextCells& text)
{
    return {text(category.GetName()), UidCell(category.GetUID()), NumberCell(category.GetTimeStamp()),
            FlagCell(category.IsDeleted())};
}

// The tenth value in the wire layout when it holds a date; any other text is
// sent as stored.
std::string DateValueCell(const UserBytes& stored, const CTextCells& text)
{
    if (text.IsEmptyText(stored))
        return {};
    if (const auto wire = cloud::ToWireDateText(stored.GetText()))
        return cloud::EncodeCell(UserBytes(*wire));
    return text(stored);
}

// owed: the record's file is still owed to this desktop, so it has one
// although its name may not have arrived yet.
Row RecordRow(const CRecord& record, bool owed, const CTextCells& text)
{
    Row row;
    row.reserve(CSyncDiffCodec::kRecordColumns);
    row.push_back(UidCell(record.GetUID()));
    row.push_back(NumberCell(static_cast<std::uint32_t>(record.GetDUID())));
    row.push_back(UidCell(record.GetCategoryUID()));
    row.push_back(UidCell(record.GetTypeUID()));
    for (int i = 0; i < CRecord::kDateModifiedValue; ++i)
        row.push_back(text(record.GetValue(i)));
    row.push_back(DateValueCell(record.GetValue(CRecord::kDateModifiedValue), text));
    row.push_back(text(record.GetNotes()));
    row.push_back(FlagCell(record.HasAttachment() || owed));
    row.push_back(FlagCell(record.IsCustom()));
    // The service has always been sent the time stamp plus one, as an
    // unsigned 32-bit number.
    row.push_back(NumberCell(static_cast<std::uint32_t>(static_cast<std::uint32_t>(record.GetTimeStamp()) + 1u)));
    row.push_back(FlagCell(record.IsDeleted()));
    return row;
}

Row FieldArrayRow(const CRecord& record, const CTextCells& text)
{
    if (!record.IsCustom())
        return Row(CSyncDiffCodec::kFieldArrayColumns);
    Row row;
    row.reserve(CSyncDiffCodec::kFieldArrayColumns);
    row.push_back(NumberCell(record.GetIconID(true)));
    row.push_back(NumberCell(record.GetMask(true)));
    for (int i = 0; i < CRecord::kValueCount; ++i)
        row.push_back(text(record.GetOwnLabel(i)));
    return row;
}

// ---- reading

Row Cells(const pt::ptree& row)
{
    Row cells;
    cells.reserve(row.size());
    for (const auto& cell : row)
        cells.push_back(cell.second.data());
    return cells;
}

// Decoded cell texts, which must not be read past their end.
std::string Decoded(const Row& row, std::size_t index)
{
    return index < row.size() ? cloud::DecodeCell(row[index]) : std::string();
}

// A cell's encrypted text; the empty text's old one-block form is read as the
// empty text it is, no bytes.
UserBytes Encrypted(const std::string& bytes, const CEmptyTextBlock& empty)
{
    UserBytes text(bytes.data(), static_cast<int>(bytes.size()));
    empty.Drop(text);
    return text;
}

bool IdCell(const Row& row, std::size_t index, CUID& uid)
{
    return cloud::ReadUIDText(Decoded(row, index), uid);
}

std::int32_t Int32Cell(const Row& row, std::size_t index)
{
    return cloud::LeadingInt32(Decoded(row, index));
}

bool DeletedCell(const Row& row, std::size_t index)
{
    return Decoded(row, index) == "1";
}

// A "timeStamp" that is no number, or one that does not fit the signed
// 32 bits of the stored sync time, ends the reading, as the property tree's
// own conversion would; it is never cut to its low bits.
std::int32_t ReadTimeStamp(const pt::ptree& root)
{
    const std::string text = root.get_child(pt::ptree::path_type("timeStamp", '\0')).data();
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i >= text.size())
        throw pt::ptree_bad_data("timeStamp is no number", text);
    for (std::size_t d = i; d < text.size(); ++d)
        if (text[d] < '0' || text[d] > '9')
            throw pt::ptree_bad_data("timeStamp is no number", text);
    const std::int64_t value = cloud::LeadingInt64(text);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw pt::ptree_bad_data("timeStamp out of range", text);
    return static_cast<std::int32_t>(value);
}

const pt::ptree& Child(const pt::ptree& tree, const char* name)
{
    return tree.get_child(pt::ptree::path_type(name, '\0'));
}

bool ReadJson(const std::string& text, pt::ptree& root)
{
    if (text.empty())
        return false;
    try {
        DataBuf buffer(text.data(), text.size());
        std::istream in(&buffer);
        pt::read_json(in, root);
        return true;
    } catch (const pt::ptree_error&) {
        return false;
    }
}

// What a downloaded record starts with before its cells are read: the texts a
// new record has, encrypted once per diff rather than once per record.
struct RecordDefaults
{
    UserBytes empty;
    // The empty text as older peers send it, to be read as no bytes.
    CEmptyTextBlock emptyBlock{*GetDatabaseCipher()};
    std::array<UserBytes, CRecord::kValueCount> labels;

    RecordDefaults()
    {
        for (int i = 0; i < CRecord::kValueCount; ++i)
            labels[i].SetWideText(QStringLiteral("Field %1").arg(i));
    }
};

std::unique_ptr<CTypeItem> ReadType(const Row& row, const CEmptyTextBlock& empty)
{
    CUID uid;
    if (row.size() < CSyncDiffCodec::kTypeColumns || !IdCell(row, 0, uid))
        return nullptr;
    auto type = std::make_unique<CTypeItem>();
    type->SetUID(uid);
    type->SetName(Encrypted(Decoded(row, 1), empty));
    type->SetIconID(Int32Cell(row, 2));
    type->SetMask(Int32Cell(row, 3));
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        type->SetFieldLabel(i, Encrypted(Decoded(row, 4 + static_cast<std::size_t>(i)), empty));
    type->SetTimeStamp(Int32Cell(row, 14));
    type->SetDeleted(DeletedCell(row, 15));
    type->SetSynced(true);
    return type;
}

std::unique_ptr<CCategoryItem> ReadCategory(const Row& row, const CEmptyTextBlock& empty)
{
    CUID uid;
    if (row.size() < CSyncDiffCodec::kCategoryColumns || !IdCell(row, 1, uid))
        return nullptr;
    auto category = std::make_unique<CCategoryItem>();
    category->SetName(Encrypted(Decoded(row, 0), empty));
    category->SetUID(uid);
    category->SetTimeStamp(Int32Cell(row, 2));
    category->SetDeleted(DeletedCell(row, 3));
    category->SetSynced(true);
    return category;
}

// The record's own icon, mask and labels from its field-array row; a row
// without all twelve cells leaves the record without them.
void ReadOwnFields(const Row& fields, CRecord& record, const CEmptyTextBlock& empty)
{
    if (fields.size() < CSyncDiffCodec::kFieldArrayColumns) {
        record.SetCustom(0);
        return;
    }
    record.SetIconID(Int32Cell(fields, 0));
    record.SetMask(Int32Cell(fields, 1));
    for (int i = 0; i < CRecord::kValueCount; ++i)
        record.SetOwnLabel(i, Encrypted(Decoded(fields, 2 + static_cast<std::size_t>(i)), empty));
    record.SetCustom(1);
}

UserBytes DateValueFromCell(const std::string& bytes, const CEmptyTextBlock& empty)
{
    const UserBytes stored = Encrypted(bytes, empty);
    if (stored.IsEmpty())
        return stored;
    if (const auto local = cloud::ToLongDateText(stored.GetText()))
        return UserBytes(*local);
    return stored;
}

struct RecordContext
{
    const std::vector<Row>& fieldArray;
    const RecordDefaults& defaults;
};

// A link to a category or type neither the wallet nor this diff holds is
// kept all the same: the item may have come in an earlier download that
// did not take it, and a record that dropped the id would take it away
// from every computer once it goes up again.
CUID LinkCell(const Row& row, std::size_t index)
{
    CUID uid;
    if (!IdCell(row, index, uid) || uid.IsNull())
        return CUID();
    return uid;
}

std::unique_ptr<CRecord> ReadRecord(const Row& row, std::size_t position, const RecordContext& context,
                                    bool& hasAttachment)
{
    CUID uid;
    std::uint32_t recordId = 0;
    if (row.size() < CSyncDiffCodec::kRecordColumns || !IdCell(row, 0, uid) ||
        !cloud::ReadLeadingUnsigned(Decoded(row, 1), recordId) || recordId == 0)
        return nullptr;

    auto record = std::make_unique<CRecord>(CRecord::Unfilled{});
    record->SetUID(uid);
    record->SetDUID(static_cast<std::int32_t>(recordId));
    // Links are resolved by the merge against the wallet.
    record->SetCategoryUID(LinkCell(row, 2));
    record->SetTypeUID(LinkCell(row, 3));
    for (int i = 0; i < CRecord::kValueCount; ++i)
        record->SetOwnLabel(i, context.defaults.labels[static_cast<std::size_t>(i)]);
    for (int i = 0; i < CRecord::kDateModifiedValue; ++i)
        record->SetValue(i, Encrypted(Decoded(row, 4 + static_cast<std::size_t>(i)), context.defaults.emptyBlock));
    record->SetValue(CRecord::kDateModifiedValue, DateValueFromCell(Decoded(row, 13), context.defaults.emptyBlock));
    const std::string notes = Decoded(row, 14);
    record->SetNotes(Encrypted(notes, context.defaults.emptyBlock));
    // Name and key of an attachment come from the attachment definition; the
    // cell says whether the service holds a file for the record.
    hasAttachment = Decoded(row, 15) == "1";
    record->SetAttachmentName(context.defaults.empty);
    record->SetAttachmentKey(context.defaults.empty);
    if (Int32Cell(row, 16) != 0 && !context.fieldArray.empty() && position < context.fieldArray.size() &&
        context.fieldArray[position].size() > 1)
        ReadOwnFields(context.fieldArray[position], *record, context.defaults.emptyBlock);
    else
        record->SetCustom(0);
    record->SetTimeStamp(Int32Cell(row, 17));
    record->SetDeleted(DeletedCell(row, 18));
    record->SetSynced(true);
    return record;
}

void ReadResultRows(const pt::ptree& root, const char* member, SyncItemKind kind,
                    std::vector<SyncResultEntry>& entries)
{
    for (const auto& row : Child(root, member)) {
        const Row cells = Cells(row.second);
        if (cells.size() < 2)
            continue;
        SyncResultEntry entry;
        entry.kind = kind;
        entry.id = cells[0];
        entry.status = static_cast<std::uint8_t>(cloud::LeadingInt64(cells[1]) & 0xFF);
        entries.push_back(std::move(entry));
    }
}

}  // namespace

std::string CSyncDiffCodec::BuildSyncDiff(const CTypesList& types, const CRecordList& records,
                                          const CCategoryList& categories, std::int32_t lastSyncTime) const
{
    pt::ptree root;
    root.push_back(pt::ptree::value_type("timeStamp", pt::ptree(std::to_string(lastSyncTime))));
    const CTextCells text;

    pt::ptree& typesTable = AddChild(root, "types");
    AddNames(typesTable, "def", kTypeNames);
    pt::ptree& typeRows = AddChild(typesTable, "data");
    for (int i = 0; i < types.GetCount(); ++i)
        AddRow(typeRows, TypeRow(*static_cast<const CTypeItem*>(types.GetAt(i)), text));

    pt::ptree& categoriesTable = AddChild(root, "categories");
    AddNames(categoriesTable, "def", kCategoryNames);
    pt::ptree& categoryRows = AddChild(categoriesTable, "data");
    for (int i = 0; i < categories.GetCount(); ++i)
        AddRow(categoryRows, CategoryRow(*static_cast<const CCategoryItem*>(categories.GetAt(i)), text));

    pt::ptree& recordsTable = AddChild(root, "records");
    AddNames(recordsTable, "def", kRecordNames);
    pt::ptree& recordRows = AddChild(recordsTable, "data");
    AddNames(recordsTable, "fieldArrayDefArray", kFieldArrayNames);
    pt::ptree& fieldRows = AddChild(recordsTable, "fieldArray");
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (record->IsSynced())
            continue;
        // The two arrays stay aligned row for row.
        AddRow(recordRows,
               RecordRow(*record, m_owed && m_owed->count(static_cast<std::uint32_t>(record->GetDUID())), text));
        AddRow(fieldRows, FieldArrayRow(*record, text));
    }

    std::ostringstream out;
    pt::write_json(out, root, true);
    return out.str();
}

bool CSyncDiffCodec::ParseSyncDiff(const std::string& reply, CTypesList& types, CCategoryList& categories,
                                   CRecordList& records, std::int32_t& timeStamp,
                                   std::unordered_set<const CRecord*>* withAttachment) const
{
    pt::ptree root;
    if (!ReadJson(reply, root))
        return false;
    try {
        timeStamp = ReadTimeStamp(root);
        const RecordDefaults defaults;

        for (const auto& row : Child(Child(root, "types"), "data"))
            if (auto type = ReadType(Cells(row.second), defaults.emptyBlock))
                types.AddItem(type.release());
        for (const auto& row : Child(Child(root, "categories"), "data"))
            if (auto category = ReadCategory(Cells(row.second), defaults.emptyBlock))
                categories.AddItem(category.release());

        const pt::ptree& recordsTable = Child(root, "records");
        std::vector<Row> fieldArray;
        for (const auto& row : Child(recordsTable, "fieldArray"))
            fieldArray.push_back(Cells(row.second));
        const RecordContext context{fieldArray, defaults};
        std::size_t position = 0;
        for (const auto& row : Child(recordsTable, "data")) {
            bool hasAttachment = false;
            if (auto record = ReadRecord(Cells(row.second), position, context, hasAttachment)) {
                if (hasAttachment && withAttachment)
                    withAttachment->insert(record.get());
                records.AddItem(record.release());
            }
            ++position;
        }
        return true;
    } catch (const pt::ptree_error&) {
        return false;
    }
}

void CSyncDiffCodec::ParseSaveResult(const std::string& reply, std::vector<SyncResultEntry>& entries)
{
    entries.clear();
    pt::ptree root;
    if (!ReadJson(reply, root))
        return;
    try {
        ReadResultRows(root, "types", SyncItemKind::Type, entries);
        ReadResultRows(root, "categories", SyncItemKind::Category, entries);
        ReadResultRows(root, "records", SyncItemKind::Record, entries);
    } catch (const pt::ptree_error&) {
    }
}

void CSyncDiffCodec::ParseIconResult(const std::string& reply, std::vector<SyncResultEntry>& entries)
{
    entries.clear();
    pt::ptree root;
    if (!ReadJson(reply, root))
        return;
    try {
        ReadResultRows(root, "icon", SyncItemKind::CustomIcon, entries);
    } catch (const pt::ptree_error&) {
    }
}
