/*
 * Holds one wallet record: its field values, notes, type and category, and the labels and
 * attachment texts it may share with other records. Labels and attachment texts live in a counted
 * set that is copied before a change when another record also holds it, so writers go through
 * LabelsToChange. Field labels, mask and icon come from the record itself when it is custom and
 * otherwise from its type. Changing the title must wipe the cached sort key. Records are allocated
 * from the current text arena when it has room, and a mark before each one tells the delete where
 * it came from.
 */
#include "core/Record.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/AttachmentCipher.h"
#include "core/PasswordGenerator.h"
#include "core/SystemHelpers.h"
#include "core/TextArena.h"
#include "core/TypeItem.h"

namespace {

// Lets the getters that return a reference answer a bad index or a missing label set without a
// dangling reference.
const UserBytes kNoText;

// Before each record: where it lies (1 in an arena, 0 on the heap), in the
// room of the heap's own word before a block.
constexpr std::size_t kWhereBytes = 8;

// The attachment key: 19 characters of all four classes.
constexpr int kAttachmentKeyLength = 19;
// 15 is 1 + 2 + 4 + 8, the four class bits together.
constexpr int kAttachmentKeyClasses = 15;

// Takes the full English name or its first three letters in any case, and "sept" besides. The 0
// for anything else makes the QDate built from it invalid, which is how ParseDateText refuses an
// unknown month.
int MonthFromName(const QString& name)
{
    static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                          "july",    "august",   "september", "october", "november", "december"};
    const QString lower = name.toLower();
    if (lower.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m) {
        const QString full = QString::fromLatin1(kMonths[m]);
        if (lower == full || lower == full.left(3) || (m == 8 && lower == QLatin1String("sept")))
            return m + 1;
    }
    return 0;
}

// Two digits pivot at 30: 29 becomes 2029 and 30 becomes 1930. The digit count decides, not the
// value, so a year written "0024" stays 24.
int ExpandYear(int year, qsizetype digits)
{
    if (digits > 2)
        return year;
    return year < 30 ? 2000 + year : 1900 + year;
}

// "h:mm[:ss] [AM|PM]", optionally followed by a "+hhmm" offset that is ignored.
bool ParseTimeOfDay(const QString& text, int& seconds)
{
    seconds = 0;
    // A date without a time is valid and means midnight.
    if (text.trimmed().isEmpty())
        return true;
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?(?:\s*[+-]\d{4})?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return false;
        // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives
        // 12 and 1 PM gives 13.
        hour = (hour % 12) + (half == QLatin1String("PM") ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // "1:05 PM" gives 13 * 3600 + 5 * 60 = 47100.
    seconds = hour * 3600 + minute * 60 + second;
    return true;
}

// The date forms that date-modified values take: the long form the program
// writes ("January 05, 2024"), day before month name, ISO dates and US
// numeric dates, each with an optional time of day.
bool ParseDateText(const QString& raw, QDate& date, int& seconds)
{
    const QString text = raw.trimmed();
    static const QRegularExpression monthFirst(
        QStringLiteral(R"(^([A-Za-z]+)\.?\s+(\d{1,2}),?\s+(\d{4})(?:,?\s+(.*))?$)"));
    static const QRegularExpression dayFirst(
        QStringLiteral(R"(^(\d{1,2})\s+([A-Za-z]+)\.?,?\s+(\d{4})(?:,?\s+(.*))?$)"));
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](.*))?$)"));
    static const QRegularExpression us(QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})(?:\s+(.*))?$)"));

    // The separators and the place of the letters keep the four forms apart, so at most one
    // pattern fits a text. Each branch fills the same variables, and the range checks are left to
    // QDate and ParseTimeOfDay.
    int year = 0, month = 0, day = 0;
    QString rest;
    if (auto m = monthFirst.match(text); m.hasMatch()) {
        month = MonthFromName(m.captured(1));
        day = m.captured(2).toInt();
        year = m.captured(3).toInt();
        rest = m.captured(4);
    } else if (auto d = dayFirst.match(text); d.hasMatch()) {
        day = d.captured(1).toInt();
        month = MonthFromName(d.captured(2));
        year = d.captured(3).toInt();
        rest = d.captured(4);
    } else if (auto i = iso.match(text); i.hasMatch()) {
        year = i.captured(1).toInt();
        month = i.captured(2).toInt();
        day = i.captured(3).toInt();
        rest = i.captured(4);
    } else if (auto u = us.match(text); u.hasMatch()) {
        month = u.captured(1).toInt();
        day = u.captured(2).toInt();
        year = ExpandYear(u.captured(3).toInt(), u.captured(3).size());
        rest = u.captured(4);
    } else {
        return false;
    }
    date = QDate(year, month, day);
    // A day that does not exist, such as February 30, fails here, and the time is then not read at
    // all.
    return date.isValid() && ParseTimeOfDay(rest, seconds);
}

}  // namespace

CRecord::CRecord()
{
    // Values, notes and the attachment texts start empty: no bytes.
    SetDefaultLabels();
}

// Makes no default labels, so the label getters give empty texts until a set is filled or shared
// in.
CRecord::CRecord(Unfilled) {}

void* CRecord::operator new(std::size_t size)
{
    // The record starts eight bytes into the block, so a stricter alignment than that would be
    // broken by the mark.
    static_assert(alignof(CRecord) <= kWhereBytes);
    const auto length = static_cast<std::uint32_t>(size + kWhereBytes);
    CTextArena* arena = CTextArena::Current();
    std::uint8_t* room = arena ? arena->Take(length) : nullptr;
    const std::uint64_t inArena = room ? 1 : 0;
    // Reached with no current arena and also when the arena gives no room; the mark written below
    // is 0 in both cases.
    if (!room)
        room = static_cast<std::uint8_t*>(::operator new(length));
    std::memcpy(room, &inArena, sizeof inArena);
    return room + kWhereBytes;
}

void CRecord::operator delete(void* record, std::size_t size) noexcept
{
    if (!record)
        return;
    auto* room = static_cast<std::uint8_t*>(record) - kWhereBytes;
    std::uint64_t inArena = 0;
    std::memcpy(&inArena, room, sizeof inArena);
    // The mark decides, not the arena that is current now, which may differ from the one at
    // allocation. The length given back must match the one taken, so the eight bytes are added
    // again.
    if (inArena)
        CTextArena::Give(room, static_cast<std::uint32_t>(size + kWhereBytes));
    else
        ::operator delete(room);  // unsized: clang declares the sized form only with -fsized-deallocation
}

// Copies the base part from any item, and the rest only when the other item is a record too.
// Attachment name and key are copied in either case of IsCustom, while labels, icon and mask come
// across just from a custom record.
void CRecord::CopyFrom(const CBaseItem& other)
{
    CBaseItem::CopyFrom(other);
    const auto* record = dynamic_cast<const CRecord*>(&other);
    if (!record)
        return;
    m_notes.Assign(record->m_notes);
    m_categoryUid = record->m_categoryUid;
    m_category = record->m_category;
    m_typeUid = record->m_typeUid;
    m_type = record->m_type;
    SetAttachmentName(record->GetAttachmentName());
    SetAttachmentKey(record->GetAttachmentKey());
    // Byte for byte: a text that is no valid UTF-8 (an older program's, a
    // handheld's) would lose its bytes on a trip through QString.
    for (int i = 0; i < kValueCount; ++i)
        m_values[i].Assign(record->m_values[i]);
    // The title was replaced above, so a key made from the old one would sort the record wrongly.
    m_titleSortKey.Wipe();
    if (record->IsCustom()) {
        m_custom = 1;
        m_iconId = record->m_iconId;
        m_mask = record->m_mask;
        // Gets a set that belongs to this record alone before writing; otherwise the new labels
        // would show up in every record sharing the old one.
        LabelSet& own = LabelsToChange().labels;
        for (int i = 0; i < kValueCount; ++i)
            own[i].Assign(record->GetOwnLabel(i));
    }
    vk::NoteItemsChanged();
}

// A null type clears the link and leaves an empty type id. Any labels of the record's own are
// replaced by the default ones.
void CRecord::SetType(CTypeItem* type)
{
    Change(m_typeUid, type ? type->GetUID() : CUID());
    m_type = type;
    SetDefaultLabels();
}

const UserBytes& CRecord::GetValue(int index) const
{
    return index >= 0 && index < kValueCount ? m_values[index] : kNoText;
}

void CRecord::SetValue(int index, const Bytes& value)
{
    if (index < 0 || index >= kValueCount)
        return;
    m_values[index].Assign(value);
    // The sort key is derived from the title, so a change of another field can keep it.
    if (index == kTitleValue)
        m_titleSortKey.Wipe();
}

void CRecord::SetValueText(int index, const QString& text)
{
    if (index < 0 || index >= kValueCount)
        return;
    m_values[index].SetWideText(text);
    if (index == kTitleValue)
        m_titleSortKey.Wipe();
}

void CRecord::GetFieldValues(QStringList& values) const
{
    for (const auto& value : m_values)
        values.append(value.GetWideText());
}

// Sets every field: values missing from a short list become empty, and those beyond the last field
// are ignored.
void CRecord::SetFieldValues(const QStringList& values)
{
    for (int i = 0; i < kValueCount; ++i)
        m_values[i].SetWideText(i < values.size() ? values[i] : QString());
    m_titleSortKey.Wipe();
}

// Returns a view, not a copy, so do not keep it across a change of the title, which wipes the
// cache it is read through.
QStringView CRecord::FoldedTitle(const CBlowfish& cipher, std::uint32_t generation) const
{
    return m_titleSortKey.Get(m_values[kTitleValue], cipher, generation);
}

// The gate for each write to labels or attachment texts. If two records share a set, its count is
// 2: the first to write gets a copy of its own, and the other keeps the old set with a count of 1.
// Take the reference anew for each change, since a later share can make the set common again.
CRecord::SSharedLabels& CRecord::LabelsToChange()
{
    // Only this record holds a set whose count is one: nobody can take a
    // share of it meanwhile, as that would read this record.
    if (!m_labels)
        m_labels = new SSharedLabels;
    else if (m_labels->use_count() > 1)
        m_labels = new SSharedLabels(*m_labels);
    return *m_labels;
}

void CRecord::ShareOwnLabels(const CRecord& other)
{
    // The set also carries the attachment name and key. Sharing it whole would hand over the other
    // record's attachment or drop this one's, so with an attachment on either side the labels are
    // copied one at a time.
    if ((!m_labels || !m_labels->HasAttachment()) && (!other.m_labels || !other.m_labels->HasAttachment())) {
        m_labels = other.m_labels;
        return;
    }
    for (int i = 0; i < kValueCount; ++i)
        SetOwnLabel(i, other.GetOwnLabel(i));
}

// A missing set reads the same as a set of empty labels.
const UserBytes& CRecord::GetOwnLabel(int index) const
{
    return index >= 0 && index < kValueCount && m_labels ? m_labels->labels[index] : kNoText;
}

void CRecord::SetOwnLabel(int index, const Bytes& label)
{
    if (index < 0 || index >= kValueCount)
        return;
    // Setting an empty label where the set is missing or has one leaves it.
    if (label.IsEmpty() && (!m_labels || m_labels->labels[index].IsEmpty()))
        return;
    // An equal label returns before LabelsToChange, which would otherwise split a shared set for
    // no change.
    if (m_labels && m_labels->labels[index].Compare(label) == 0)
        return;
    LabelsToChange().labels[index].Assign(label);
}

// Labels missing from a short list become empty, as in SetFieldValues.
void CRecord::SetFieldLabels(const QStringList& labels)
{
    LabelSet& own = LabelsToChange().labels;
    for (int i = 0; i < kValueCount; ++i)
        own[i].SetWideText(i < labels.size() ? labels[i] : QString());
}

// Appends to the list without clearing it. A record that is not custom but has no type falls back
// to its own labels.
void CRecord::GetFieldLabels(QStringList& labels) const
{
    if (!IsCustom() && m_type) {
        m_type->GetFieldLabels(labels);
        return;
    }
    for (int i = 0; i < kValueCount; ++i)
        labels.append(GetOwnLabel(i).GetWideText());
}

void CRecord::SetDefaultLabels()
{
    LabelSet& own = LabelsToChange().labels;
    // Numbering starts at 0, so the first label is "Field 0".
    for (int i = 0; i < kValueCount; ++i)
        own[i].SetWideText(QStringLiteral("Field %1").arg(i));
}

const UserBytes& CRecord::GetAttachmentName() const
{
    return m_labels ? m_labels->attachmentName : kNoText;
}

void CRecord::SetAttachmentName(const Bytes& name)
{
    // Clearing a name that is already empty does nothing, which spares a new or split set.
    // SetAttachmentKey follows the same rule.
    if (!name.IsEmpty() || (m_labels && !m_labels->attachmentName.IsEmpty()))
        LabelsToChange().attachmentName.Assign(name);
}

const UserBytes& CRecord::GetAttachmentKey() const
{
    return m_labels ? m_labels->attachmentKey : kNoText;
}

void CRecord::SetAttachmentKey(const Bytes& key)
{
    if (!key.IsEmpty() || (m_labels && !m_labels->attachmentKey.IsEmpty()))
        LabelsToChange().attachmentKey.Assign(key);
}

// With forceOwn the stored value is returned even if the type's is the one in effect. Without a
// type the effective mask is 0, so no field is hidden.
std::int32_t CRecord::GetMask(bool forceOwn) const
{
    if (IsCustom() || forceOwn)
        return m_mask;
    return m_type ? m_type->GetMask() : 0;
}

std::int32_t CRecord::GetIconID(bool forceOwn) const
{
    if (IsCustom() || forceOwn)
        return m_iconId;
    return m_type ? m_type->GetIconID() : 0;
}

QString CRecord::GetFieldDisplayText(int index, bool applyMask) const
{
    if (applyMask && index >= 0 && index < kValueCount && (IsCustom() || m_type)) {
        const std::int32_t mask = IsCustom() ? m_mask : m_type->GetMask();
        // Bit n hides field n: a mask of 5 is 1 + 4 and hides fields 0 and 2. The fixed text does
        // not show the length of the value.
        if (mask & (1 << index))
            return QStringLiteral("****");
    }
    return GetValueText(index);
}

// Searches the values and the notes; labels and the attachment name are not looked at.
bool CRecord::ContainsText(const QString& text, bool matchCase, bool wholeWord) const
{
    for (const auto& value : m_values) {
        if (ContainsWord(value.GetWideText(), text, matchCase, wholeWord))
            return true;
    }
    return ContainsWord(m_notes.GetWideText(), text, matchCase, wholeWord);
}

bool CRecord::IsInView(const CUID& typeFilter, const CUID& categoryFilter) const
{
    if (IsDeleted())
        return false;
    // The AllItems id works as a wildcard in either filter, and both filters must agree.
    const CUID all = CUID::AllItems();
    return (typeFilter == all || typeFilter == m_typeUid) &&
           (categoryFilter == all || categoryFilter == m_categoryUid);
}

// When this answers false, date may already hold an invalid value, so test the answer before using
// the outputs.
bool CRecord::ReadDateModified(QDate& date, int& secondsOfDay) const
{
    return ParseDateText(GetValueText(kDateModifiedValue), date, secondsOfDay);
}

bool CRecord::HasAttachment() const
{
    // The name alone decides; the file on disk is not looked for.
    return !GetAttachmentName().GetText().empty();
}

QString CRecord::GetAttachmentFileName() const
{
    // The id in upper-case hexadecimal: 255 gives "FF.zfa". The unsigned cast keeps a minus sign
    // out of the name.
    return QString::number(static_cast<std::uint32_t>(GetDUID()), 16).toUpper() + QStringLiteral(".zfa");
}

bool CRecord::AttachFile(const QString& sourcePath)
{
    // Without a record id every new record would share "0.zfa".
    if (GetDUID() == 0)
        return false;
    // One more than the key length, for the terminator that GeneratePassword writes.
    char generated[kAttachmentKeyLength + 1] = {};
    GeneratePassword(kAttachmentKeyLength, kAttachmentKeyClasses, generated);
    const std::string key(generated);
    std::fill(std::begin(generated), std::end(generated), '\0');
    CAttachmentCipher cipher(key, GetAttachmentFileName());
    if (!cipher.EncryptFile(sourcePath))
        return false;
    // Name and key are stored after the encryption succeeded, so a failure leaves the record's
    // texts as they were. The two belong together: the key is what this file was encrypted with.
    SSharedLabels& own = LabelsToChange();
    own.attachmentName.SetWideText(QFileInfo(sourcePath).fileName());
    own.attachmentKey.SetText(key);
    return true;
}

bool CRecord::DeleteAttachment()
{
    const QString folder = CAttachmentCipher::GetFilesFolder();
    // An empty folder must stop here, or the joined path would point into the root of the disk.
    const bool removed = !folder.isEmpty() && QFile::remove(folder + u'/' + GetAttachmentFileName());
    // Both texts are cleared even when no file was removed; the answer tells about the file alone.
    SetAttachmentName(Bytes());
    SetAttachmentKey(Bytes());
    return removed;
}
