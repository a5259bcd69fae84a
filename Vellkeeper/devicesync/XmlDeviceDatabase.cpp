/*
 * Converts between the handhelds' XML wallet and the desktop's categories, types and records. The
 * reader turns attribute texts into list items, decrypting them on the way when that is switched
 * on; the writer does the reverse with the items that are not deleted. Both match records to types
 * by identifier, so ReadRecords needs the list ReadTypes has filled. A record whose look differs
 * from its type's travels with a custom type element of its own, which WriteRecord makes and
 * ReadCustomType looks up. Without a usable file the readers add nothing, the write methods do
 * nothing and Save returns false.
 */
#include "devicesync/XmlDeviceDatabase.h"

#include "core/Blowfish.h"
#include "core/Bytes.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DateTimeValue.h"
#include "core/IconIds.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "core/UID.h"

#include <QFile>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Tested against a record's flags number: 16 and 48 have the bit, 32 does not.
constexpr int kLocalFlagBit = 0x10;
// The icon WriteRecord takes as the plain one for a record without a live type; another icon makes
// it write a custom type.
constexpr int kNewTypeIcon = 24;

const char* VersionAttribute(EXmlFamily family)
{
    return family == EXmlFamily::BlackBerry ? "Version" : "DatabaseVersion";
}

std::int64_t LeadingNumber(const std::string& text)
{
    // Digits up to the first other character count: "12abc" gives 12, a text without a number 0.
    // Numbers beyond 64 bits stop at the nearest limit.
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::int32_t LeadingInt(const std::string& text)
{
    const std::int64_t value = LeadingNumber(text);
    // Limits instead of wrapping: "3000000000" gives 2147483647, not a negative number.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

// A decimal number that may have a fraction, read the same whatever the
// process's locale; 0 when there is none.
double LeadingDouble(const std::string& text)
{
    const char* begin = text.c_str();
    // from_chars does not skip blanks itself, and on failure it leaves value at the 0 set below.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    double value = 0;
    std::from_chars(begin, text.c_str() + text.size(), value);
    return value;
}

// Pairs of upper-case hexadecimal digits after any blanks, up to the first
// other character; an unpaired last digit is dropped.
std::string LeadingHexBytes(const std::string& text)
{
    // Lower-case digits give -1 and end the reading. "4A6" yields the single byte 0x4A, since the
    // 6 has no partner; "4a" yields nothing.
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string bytes;
    bytes.reserve((text.size() - i) / 2);
    for (; i + 1 < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::string UpperHex(const std::vector<std::uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // High half first, as LeadingHexBytes expects: 0x3F becomes "3F".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

// The handheld keeps the date-modified value as "2012-03-05 00:00:00 +0000",
// the desktop as "March 05, 2012". An empty value stays empty.
std::string DeviceDateToDesktop(const std::string& text)
{
    return text.empty() ? text : CDateTimeValue(text, CDateTimeValue::kISO).FormatLong();
}

std::string DesktopDateToDevice(const std::string& text)
{
    return text.empty() ? text : CDateTimeValue(text, CDateTimeValue::kLongDate).FormatISO();
}

UserBytes Stored(const std::string& text)
{
    return UserBytes(std::string_view(text));
}

std::string UidText(const CUID& uid)
{
    return CUID::FormatHex(uid);
}

std::string DefaultLabel(int index)
{
    // Counts from 0, so the first label is "Field 0". WriteRecord compares with these to tell
    // whether a record without a type has labels worth sending.
    return "Field " + std::to_string(index);
}

} // namespace

// ---- reader

CXmlDeviceReader::CXmlDeviceReader(EXmlFamily family, const QString& path) : m_family(family)
{
    if (path.isEmpty())
        return;
    // The family decides the version attribute's name, which the file object is given before it
    // opens anything. After a failed load the object is dropped, so the other methods need only
    // test m_file.
    m_file = std::make_unique<CXMLDataBaseFile>(VersionAttribute(family));
    m_loaded = m_file->Open(path);
    if (!m_loaded)
        m_file.reset();
}

CXmlDeviceReader::~CXmlDeviceReader() = default;

bool CXmlDeviceReader::EnableDecryption()
{
    // The cipher is made once and kept. Without a key the method leaves m_decrypt as it was; a
    // later call can try again.
    if (!m_cipher) {
        auto cipher = std::make_unique<CBlowfish>();
        if (!cipher->InitFromMasterKey())
            return false;
        m_cipher = std::move(cipher);
    }
    m_decrypt = true;
    return true;
}

std::string CXmlDeviceReader::DecryptField(const std::string& attribute) const
{
    // With decryption on, a text that is not upper-case hexadecimal comes out empty rather than as
    // it stands: in "Bank" the first pair already fails at the 'a', so no bytes remain.
    if (!m_decrypt || !m_cipher)
        return attribute;
    const std::string bytes = LeadingHexBytes(attribute);
    return bytes.empty() ? std::string() : m_cipher->DecryptText(bytes.data(), bytes.size());
}

bool CXmlDeviceReader::ReadDBInfo(DeviceDBInfo& info)
{
    info = DeviceDBInfo();
    // No file is not a failure here: the caller gets true and a default info. False is kept for a
    // failed selection.
    if (!m_file)
        return true;
    int count = 0;
    if (!m_file->SelectDBInfo(count))
        return false;
    std::array<std::string, 8> texts;
    for (int i = 0; i < count; ++i) {
        if (!m_file->GetDBInfoAttributes(i, texts))
            continue;
        info.name = QString::fromStdString(texts[0]);
        info.version = LeadingInt(texts[1]);
        const std::string verifier = LeadingHexBytes(texts[2]);
        info.verifier.assign(verifier.begin(), verifier.end());
        // Without a verifier the values are taken as plain text, so this undoes an earlier
        // EnableDecryption. Items read afterwards come through undecoded.
        if (texts[2].empty())
            m_decrypt = false;
        info.creationTime = LeadingDouble(texts[4]);
        info.text6 = QString::fromStdString(texts[5]);
        info.text7 = QString::fromStdString(texts[7]);
    }
    return true;
}

void CXmlDeviceReader::ReadCategories(CCategoryList& categories)
{
    int count = 0;
    if (!m_file || !m_file->SelectCategories(count))
        return;
    SXmlItemAttributes a;
    for (int i = 0; i < count; ++i) {
        if (!m_file->GetCategoryAttributes(i, a))
            continue;
        const std::string name = DecryptField(a.texts[1]);
        // A category without a readable name is left out, whereas ReadTypes keeps a type whose
        // name is empty.
        if (name.empty())
            continue;
        auto category = std::make_unique<CCategoryItem>();
        category->SetUID(UIDFromHexString(a.texts[0]));
        category->SetName(Stored(name));
        // A changed item is marked as not yet synced. A missing mark or a time stamp of 0 leaves
        // the new item's own defaults in place.
        if (a.modified)
            category->SetSynced(false);
        if (a.deleted)
            category->SetDeleted(true);
        if (a.timeStamp != 0)
            category->SetTimeStamp(static_cast<std::int32_t>(a.timeStamp));
        // release gives up ownership here; the list holds the item from now on.
        categories.AddItem(category.release());
    }
}

void CXmlDeviceReader::ReadTypes(CTypesList& types)
{
    int count = 0;
    if (!m_file || !m_file->SelectTypes(count))
        return;
    SXmlItemAttributes a;
    for (int i = 0; i < count; ++i) {
        if (!m_file->GetTypeAttributes(i, a))
            continue;
        auto type = std::make_unique<CTypeItem>();
        type->SetUID(UIDFromHexString(a.texts[0]));
        type->SetName(Stored(DecryptField(a.texts[1])));
        // The handheld may name an icon this desktop does not have.
        type->SetIconID(vk::ClampIconId(LeadingInt(a.texts[2]), vk::kNewTypeIconId));
        // Keeps the low 16 bits: 65537 becomes 1, and -1 becomes 65535.
        type->SetMask(LeadingInt(a.texts[3]) & 0xFFFF);
        // The labels start at text 4, after identifier, name, icon and mask. An empty one leaves
        // the type's own label for that field untouched.
        for (int f = 0; f < CTypeItem::kFieldCount; ++f) {
            const std::string label = DecryptField(a.texts[4 + static_cast<std::size_t>(f)]);
            if (!label.empty())
                type->SetFieldLabel(f, Stored(label));
        }
        if (a.modified)
            type->SetSynced(false);
        if (a.deleted)
            type->SetDeleted(true);
        if (a.timeStamp != 0)
            type->SetTimeStamp(static_cast<std::int32_t>(a.timeStamp));
        types.AddItem(type.release());
    }
}

void CXmlDeviceReader::ReadRecords(CRecordList& records, const CTypesList& types, const CCategoryList& /*categories*/)
{
    int count = 0;
    if (!m_file || !m_file->SelectRecords(count))
        return;
    // A deleted type is not written back, so it gives no record its labels:
    // a record's type is the first type of its identifier that is not
    // deleted, as the writer finds it.
    std::unordered_map<CUID, CTypeItem*, CUIDHash> live;
    // emplace keeps the entry already there, so of two live types with one identifier the earlier
    // in the list wins. WriteRecords builds its map by the same rule.
    for (int t = 0; t < types.GetCount(); ++t)
        if (auto* type = dynamic_cast<CTypeItem*>(types.GetAt(t)); type && !type->IsDeleted())
            live.emplace(type->GetUID(), type);
    SXmlItemAttributes a;
    for (int i = 0; i < count; ++i) {
        if (!m_file->GetRecordAttributes(i, a))
            continue;
        auto record = std::make_unique<CRecord>(CRecord::Unfilled{});
        record->SetUID(UIDFromHexString(a.texts[0]));
        // Read as unsigned, then turned to signed bit for bit: "4294967295" becomes -1, and
        // WriteRecord's cast turns it back into 4294967295. LeadingInt would cut it to 2147483647.
        record->SetDUID(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoull(a.texts[1].c_str(), nullptr, 10))));
        record->SetCategoryUID(UIDFromHexString(a.texts[3]));
        const CUID typeUid = UIDFromHexString(a.texts[4]);
        const auto found = live.find(typeUid);
        CTypeItem* type = found == live.end() ? nullptr : found->second;
        // With no live type the record still remembers the identifier it came with, set after
        // SetType(nullptr), so the reference is not lost.
        record->SetType(type);
        if (!type)
            record->SetTypeUID(typeUid);
        // The values start at text 5, with the notes at 15. The date is decrypted first and
        // converted after, because the conversion needs the plain text.
        for (int v = 0; v < CRecord::kValueCount; ++v) {
            std::string text = DecryptField(a.texts[5 + static_cast<std::size_t>(v)]);
            if (v == CRecord::kDateModifiedValue)
                text = DeviceDateToDesktop(text);
            if (!text.empty())
                record->SetValue(v, Stored(text));
        }
        if (const std::string notes = DecryptField(a.texts[15]); !notes.empty())
            record->SetNotes(Stored(notes));
        // A record whose own labels came with it shows them.
        if (LeadingNumber(a.texts[16]) == 1 && ReadCustomType(*record, type, a.texts[17]))
            record->SetCustom(1);
        // For BlackBerry the flags are ignored and the record keeps its default.
        if (m_family == EXmlFamily::WindowsPhone7)
            record->SetLocal((LeadingNumber(a.texts[18]) & kLocalFlagBit) != 0);
        if (const std::string name = DecryptField(a.texts[19]); !name.empty())
            record->SetAttachmentName(Stored(name));
        if (const std::string key = DecryptField(a.texts[20]); !key.empty())
            record->SetAttachmentKey(Stored(key));
        if (a.modified)
            record->SetSynced(false);
        if (a.deleted)
            record->SetDeleted(true);
        if (a.timeStamp != 0)
            record->SetTimeStamp(static_cast<std::int32_t>(a.timeStamp));
        records.AddItem(record.release());
    }
}

bool CXmlDeviceReader::ReadCustomType(CRecord& record, const CTypeItem* /*type*/, const std::string& uid)
{
    if (!m_file)
        return false;
    SXmlItemAttributes a;
    // The index is built at the first look-up and kept even when the selection fails, so later
    // records do not search the file again. It holds positions only; the attributes are read again
    // for the one that matches.
    if (!m_customTypes) {
        m_customTypes.emplace();
        int count = 0;
        if (m_file->SelectCustomTypes(count))
            for (int i = 0; i < count; ++i)
                if (m_file->GetCustomTypeAttributes(i, a))
                    m_customTypes->emplace(a.texts[0].substr(0, 16), i);
    }
    // Both sides are cut to 16 characters, so whatever follows in a longer identifier plays no
    // part in the match.
    const auto it = m_customTypes->find(uid.substr(0, 16));
    if (it == m_customTypes->end() || !m_file->GetCustomTypeAttributes(it->second, a))
        return false;
    // These go into the record itself, not into its type, which other records share. The caller
    // marks the record as custom only after this returns true.
    record.SetIconID(vk::ClampIconId(LeadingInt(a.texts[2]), 0));
    record.SetMask(LeadingInt(a.texts[3]) & 0xFFFF);
    for (int f = 0; f < CRecord::kValueCount; ++f) {
        const std::string label = DecryptField(a.texts[4 + static_cast<std::size_t>(f)]);
        if (!label.empty())
            record.SetOwnLabel(f, Stored(label));
    }
    return true;
}

// ---- writer

CXmlDeviceWriter::CXmlDeviceWriter(const QString& path, bool encrypt)
{
    if (path.isEmpty())
        return;
    // The old file goes first, even if creating the new one or finding a key then fails.
    QFile::remove(path);
    m_file = std::make_unique<CXMLDataBaseFile>(VersionAttribute(EXmlFamily::BlackBerry));
    if (!m_file->CreateNew(path))
        m_file.reset();
    if (!encrypt)
        return;
    auto cipher = std::make_unique<CBlowfish>();
    // m_encrypt is set only together with a ready cipher. Otherwise dropping the file turns each
    // write method into a no-op and makes Save return false, which is how the caller learns of it.
    if (cipher->InitFromMasterKey()) {
        m_cipher = std::move(cipher);
        m_encrypt = true;
    } else {
        // Never a wallet in the clear because no key was at hand.
        m_file.reset();
    }
}

CXmlDeviceWriter::~CXmlDeviceWriter() = default;

std::string CXmlDeviceWriter::EncodeField(const std::string& text) const
{
    if (!m_encrypt || !m_cipher)
        return text;
    // Padding to whole 8-byte blocks makes the result longer than the text: "abc" fills one block
    // and becomes 16 digits.
    return UpperHex(m_cipher->EncryptString(text));
}

void CXmlDeviceWriter::WriteCategories(const ItemVec& categories)
{
    if (!m_file)
        return;
    for (const CBaseItem* item : categories) {
        const auto* category = dynamic_cast<const CCategoryItem*>(item);
        // Deleted items are simply absent from the new file; no deletion mark is written for them.
        if (!category || category->IsDeleted())
            continue;
        m_file->AddCategory(UidText(category->GetUID()), EncodeField(category->GetName().GetText()),
                            static_cast<std::uint32_t>(category->GetTimeStamp()));
    }
}

void CXmlDeviceWriter::WriteTypes(const ItemVec& types)
{
    if (!m_file)
        return;
    for (const CBaseItem* item : types) {
        const auto* type = dynamic_cast<const CTypeItem*>(item);
        if (!type || type->IsDeleted())
            continue;
        std::array<std::string, 10> labels;
        for (int f = 0; f < CTypeItem::kFieldCount; ++f) {
            const std::string label = type->GetFieldLabel(f).GetText();
            // An empty label stays empty instead of being encrypted, so ReadTypes sees it as not
            // given.
            labels[static_cast<std::size_t>(f)] = label.empty() ? std::string() : EncodeField(label);
        }
        m_file->AddType(UidText(type->GetUID()), EncodeField(type->GetName().GetText()), type->GetIconID(),
                        type->GetMask() & 0xFFFF, labels, static_cast<std::uint32_t>(type->GetTimeStamp()));
    }
}

void CXmlDeviceWriter::WriteRecords(const ItemVec& records, const ItemVec& types)
{
    if (!m_file)
        return;
    std::unordered_map<CUID, const CTypeItem*, CUIDHash> typesByUid;
    // Only types that go into the file count. A record whose type is deleted or not in the list is
    // passed on with nullptr and is compared with the defaults instead.
    for (const CBaseItem* item : types)
        if (const auto* type = dynamic_cast<const CTypeItem*>(item); type && !type->IsDeleted())
            typesByUid.emplace(type->GetUID(), type);
    for (const CBaseItem* item : records) {
        const auto* record = dynamic_cast<const CRecord*>(item);
        if (!record || record->IsDeleted())
            continue;
        const auto it = typesByUid.find(record->GetTypeUID());
        WriteRecord(*record, it == typesByUid.end() ? nullptr : it->second);
    }
}

void CXmlDeviceWriter::WriteRecord(const CRecord& record, const CTypeItem* type)
{
    // Decides whether the type alone describes the record's look; if not, a custom type is written
    // before the record that names it.
    CXMLDataBaseFile::SRecordElement e;
    for (int v = 0; v < CRecord::kValueCount; ++v) {
        std::string text = record.GetValue(v).GetText();
        if (v == CRecord::kDateModifiedValue)
            text = DesktopDateToDevice(text);
        e.values[static_cast<std::size_t>(v)] = EncodeField(text);
    }

    const bool own = record.IsCustom();
    const std::int32_t ownMask = record.GetMask(true);
    bool labelsDiffer = false;
    for (int f = 0; f < CRecord::kValueCount && !labelsDiffer; ++f) {
        // Compares field by field and stops at the first difference: an own mask of 5 against a
        // type mask of 4 differs in bit 0, so the loop ends after field 0.
        if (type) {
            // A record without its own labels shows its type's: the labels it
            // stores are placeholders and differ from nothing.
            labelsDiffer = own && (((ownMask >> f) & 1) != ((type->GetMask() >> f) & 1) ||
                                   record.GetOwnLabel(f).GetText() != type->GetFieldLabel(f).GetText());
        } else {
            // Without a type, any mask bit set or any label other than "Field 0", "Field 1" and so
            // on is something the handheld could not know by itself.
            labelsDiffer = ((ownMask >> f) & 1) != 0 || record.GetOwnLabel(f).GetText() != DefaultLabel(f);
        }
    }
    const std::int32_t icon = own ? record.GetIconID(true) : record.GetType() ? record.GetType()->GetIconID() : 0;
    // Without a type to compare with, a record that has neither own settings nor a type pointer
    // gets a custom type in any case. One with own settings, mask 0, default labels and icon 24
    // gets none.
    const bool iconDiffers = type ? icon != type->GetIconID() : (!own && !record.GetType()) || icon != kNewTypeIcon;
    if (labelsDiffer || iconDiffers) {
        e.customTypeUid = UidText(CUID::New());
        // ReadRecords looks a custom type up only when this flag is 1, so flag and identifier have
        // to be set together.
        e.hasCustomFields = 1;
        WriteCustomType(record, type, e.customTypeUid);
    }
    e.notes = EncodeField(record.GetNotes().GetText());
    e.attachmentName = EncodeField(record.GetAttachmentName().GetText());
    e.attachmentKey = EncodeField(record.GetAttachmentKey().GetText());
    // A new identifier at each writing; what carries over from the desktop's record is its number
    // in recordId.
    e.uid = UidText(CUID::New());
    e.recordId = static_cast<std::uint32_t>(record.GetDUID());
    e.categoryUid = UidText(record.GetCategoryUID());
    e.typeUid = UidText(record.GetTypeUID());
    e.timeStamp = static_cast<std::uint32_t>(record.GetTimeStamp());
    m_file->AddRecord(e);
}

void CXmlDeviceWriter::WriteCustomType(const CRecord& record, const CTypeItem* type, const std::string& uid)
{
    if (!m_file)
        return;
    // Has to pick the icon the way WriteRecord does, or the element could lack the very difference
    // it was written for.
    const std::int32_t icon = record.IsCustom() ? record.GetIconID(true)
                              : record.GetType() ? record.GetType()->GetIconID()
                                                 : 0;
    std::array<std::string, 10> labels;
    for (int f = 0; f < CRecord::kValueCount; ++f)
        labels[static_cast<std::size_t>(f)] = EncodeField(record.GetOwnLabel(f).GetText());
    // The name falls back to "Unfiled" without a type. ReadCustomType takes icon, mask and labels
    // from the element and leaves the name unread.
    m_file->AddCustomType(uid, EncodeField(type ? type->GetName().GetText() : std::string("Unfiled")), icon,
                          record.GetMask() & 0xFFFF, labels);
}

bool CXmlDeviceWriter::Save()
{
    // Also false when the constructor dropped the file, so a writer without a key ends here as a
    // failed save.
    return m_file && m_file->Save();
}
