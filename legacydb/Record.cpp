/*
 * Holds a record's content and converts it to and from the packed form. CalculateRecordSize,
 * WritePalmRecord and ReadPalmRecord follow one sequence: fixed header, values, note, view count,
 * attachment name and key, then labels if there are some. A change to one of these methods needs
 * the same change in the others. An empty own label means that the type's label applies, which the
 * label methods rely on. The PKID and the reminder date are not part of the packed form.
 */
#include "legacydb/Record.h"

#include <cstdio>

#include "legacydb/AnsiText.h"
#include "legacydb/FileSystem.h"
#include "legacydb/LegacyPath.h"
#include "legacydb/TypeItem.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CRecord, CBaseItem)

namespace {

// Stops at the first character that is no digit: "12a" gives 12, and an empty text gives 0. Values
// beyond 32 bits wrap around.
std::uint32_t ParseLeadingDigits(const std::string& text)
{
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + std::uint32_t(c - '0');
    }
    return value;
}

std::string WithoutCarriageReturns(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Cutting at the first NUL keeps the size of the result equal to what WriteString will store
    // of it.
    for (char c : text.substr(0, PalmTextLength(text)))
        if (c != '\r')
            out.push_back(c);
    return out;
}

bool IsWordSeparator(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

bool FindText(const std::string& value, const std::string& text, bool matchCase, bool wholeWord)
{
    const std::string hay = matchCase ? value : detail::ToLowerAnsi(value);
    const std::string needle = matchCase ? text : detail::ToLowerAnsi(text);
    // Advancing by one character also tries overlapping hits. As a whole word, "an" in "can an"
    // fails at 1, where 'c' stands before it, and matches at 4. Punctuation does not separate
    // words, so "an," does not match.
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        if (!wholeWord)
            return true;
        const std::size_t end = at + needle.size();
        if ((at == 0 || IsWordSeparator(hay[at - 1])) && (end == hay.size() || IsWordSeparator(hay[end])))
            return true;
    }
    return false;
}

}  // namespace

// Each new record starts with its own PKID. The assignments below leave m_pkid out, so they do not
// carry over the source's.
CRecord::CRecord() : m_pkid(CUID::Generate()) {}

CRecord::~CRecord() = default;

CRecord& CRecord::operator=(const CRecord& source)
{
    // The cast selects the item assignment; without it this operator would call itself without
    // end.
    operator=(static_cast<const CBaseItem&>(source));
    m_viewCount = source.m_viewCount;
    m_reminderDate = source.m_reminderDate;
    return *this;
}

int CRecord::GetListType() const
{
    return 0;
}

void CRecord::SetPKID(const CUID& id)
{
    m_pkid = id;
}

CUID CRecord::GetPKID() const
{
    return m_pkid;
}

CBaseItem& CRecord::operator=(const CBaseItem& source)
{
    CBaseItem::operator=(source);
    // A source of another class gives only its base part. Assigning through the base type leaves
    // the view count and the reminder date as they were.
    if (const auto* record = dynamic_cast<const CRecord*>(&source); record && record != this) {
        m_recordId = record->m_recordId;
        m_note = record->m_note;
        m_categoryId = record->m_categoryId;
        m_attachedFileName = record->m_attachedFileName;
        m_attachedFileKey = record->m_attachedFileKey;
        m_labels = record->m_labels;
    }
    return *this;
}

// Must add up what WritePalmRecord stores, since writes past the buffer are dropped. Each text
// costs its length plus a NUL, so a view count of 120 takes 4 bytes. The trailer is counted here
// but not written there.
std::uint32_t CRecord::CalculateRecordSize() const
{
    std::size_t size = kPalmHeaderSize + kPalmTrailerSize;
    for (const auto& value : m_custom)
        size += PalmTextLength(value) + 1;
    size += GetNoteSize();
    size += std::to_string(m_viewCount).size() + 1;
    size += PalmTextLength(m_attachedFileName) + 1;
    size += PalmTextLength(m_attachedFileKey) + 1;
    // Labels go in all together or not at all: when one has text, each empty one still takes a
    // NUL, which keeps the reader's indexes right.
    if (GetNumFieldLabelsWithText() > 0)
        for (const auto& label : m_labels)
            size += PalmTextLength(label) + 1;
    return static_cast<std::uint32_t>(size);
}

void CRecord::WritePalmRecord(CPalmWriter& out) const
{
    // The word at offset 0, which ReadPalmRecord takes as m_crc, is not written here.
    out.PutUID(2, m_uniqueId);
    out.PutUID(10, m_categoryId);
    out.PutWord(18, m_iconIndex);
    out.PutWord(20, m_maskBits);
    out.SetPosition(kPalmHeaderSize);
    for (const auto& value : m_custom)
        out.WriteString(value);
    WriteNote(out);
    out.WriteString(std::to_string(m_viewCount));
    out.WriteString(m_attachedFileName);
    out.WriteString(m_attachedFileKey);
    if (GetNumFieldLabelsWithText() > 0)
        for (const auto& label : m_labels)
            out.WriteString(label);
}

void CRecord::ReadPalmRecord(CPalmReader& in)
{
    m_crc = in.WordAt(0);
    m_uniqueId = in.UIDAt(2);
    m_categoryId = in.UIDAt(10);
    m_iconIndex = in.WordAt(18);
    m_maskBits = in.WordAt(20);
    in.SetPosition(kPalmHeaderSize);
    // An old record fills only the first six values; the slots after them are not read.
    const unsigned count = in.GetCustomCount();
    for (unsigned i = 0; i < count; ++i)
        m_custom[i] = in.ReadString();
    ReadNote(in);
    // Older records go straight from the note to the labels, so reading these strings there would
    // swallow labels. The members keep their values instead.
    if (in.GetFileVersion() >= 7) {
        m_viewCount = ParseLeadingDigits(in.ReadString());
        m_attachedFileName = in.ReadString();
        m_attachedFileKey = in.ReadString();
    }
    // Labels are present only when more than the trailer remains. If exactly the trailer is left,
    // m_labels stays as it was.
    if (in.GetPosition() + kPalmTrailerSize < in.GetSize())
        for (unsigned i = 0; i < count; ++i)
            m_labels[i] = in.ReadString();
    // Slot 9 lies beyond what a six-value record stores, so its value and label are supplied here.
    if (count == 6) {
        m_custom[9] = "Unknown";
        m_labels[9] = "Date Mod";
    }
}

std::string CRecord::GetNote() const
{
    return m_note;
}

std::size_t CRecord::GetNoteSize() const
{
    // Uses the same filter as WriteNote so that both agree: "a\r\nb" is stored as "a\nb" and a
    // NUL, 4 bytes.
    return WithoutCarriageReturns(m_note).size() + 1;
}

std::size_t CRecord::WriteNote(CPalmWriter& out) const
{
    return out.WriteString(WithoutCarriageReturns(m_note));
}

void CRecord::ReadNote(CPalmReader& in)
{
    const std::string stored = in.ReadString();
    m_note.clear();
    m_note.reserve(stored.size());
    for (char c : stored) {
        // Notes are stored with '\n' alone and kept in memory with "\r\n", so a stored "a\nb"
        // becomes "a\r\nb".
        if (c == '\n')
            m_note.push_back('\r');
        m_note.push_back(c);
    }
}

void CRecord::SetAttachedFileName(const std::string& name)
{
    m_attachedFileName = name;
    SetHasAttachment(!name.empty());
}

void CRecord::SetAttachedFileEncryptionKey(const std::string& key)
{
    m_attachedFileKey = key;
    SetHasAttachment(!key.empty());
}

std::string CRecord::GetField(int index, bool hide) const
{
    const std::string& value = GetCustom(index);
    // The fixed text gives away neither the value nor its length. An empty value is returned empty
    // even when masked.
    if (hide && !value.empty() && GetMask(index))
        return "****";
    return value;
}

int CRecord::GetNumFieldLabelsWithText() const
{
    int count = 0;
    for (const auto& label : m_labels)
        count += label.empty() ? 0 : 1;
    return count;
}

bool CRecord::HasFieldLabel(int index) const
{
    return !GetFieldLabelA(index).empty();
}

const std::string& CRecord::GetFieldLabelA(int index) const
{
    // Checked before the cast, which would turn -1 into a huge index.
    CheckIndex(index);
    return m_labels[std::size_t(index)];
}

std::string CRecord::GetFieldLabel(int index, const CTypeItem* type, bool colon) const
{
    std::string label = GetFieldLabelA(index);
    // For index 3 without a type and with the colon flag this gives "Field 3:". A label that
    // already ends in ':' gets no second one.
    if (label.empty())
        label = type ? type->GetCustom(index) : "Field " + std::to_string(index);
    if (colon && !label.empty() && label.back() != ':')
        label += ':';
    return label;
}

std::vector<std::string> CRecord::GetFieldLabels(const CTypeItem* type) const
{
    std::vector<std::string> labels;
    for (int i = 0; i < kCustomCount; ++i)
        labels.push_back(GetFieldLabel(i, type, false));
    return labels;
}

void CRecord::SetFieldLabel(int index, const CTypeItem* type, const std::string& text)
{
    CheckIndex(index);
    // Storing a text equal to the type's label as empty lets the record follow later changes of
    // the type, because GetFieldLabel falls back to it.
    m_labels[std::size_t(index)] = (type && type->GetCustom(index) == text) ? std::string() : text;
}

void CRecord::ClearFieldLabel(int index)
{
    CheckIndex(index);
    m_labels[std::size_t(index)].clear();
}

void CRecord::ClearFieldLabels()
{
    for (auto& label : m_labels)
        label.clear();
}

void CRecord::SetFieldLabels(const std::vector<std::string>& labels)
{
    // Entries beyond the last slot are ignored, and slots without an entry are emptied.
    for (std::size_t i = 0; i < m_labels.size(); ++i)
        m_labels[i] = i < labels.size() ? labels[i] : std::string();
}

// Values, note, ids and attachment of this record stay as they are.
void CRecord::Duplicate(const CRecord& other)
{
    m_labels = other.m_labels;
    m_maskBits = other.m_maskBits;
}

void CRecord::InitFromType(const CTypeItem* type)
{
    if (type) {
        SetTypeID(type->GetUniqueID());
        m_iconIndex = type->GetIconIndex();
        m_maskBits = type->GetMaskBits();
    } else {
        SetTypeID(CUID());
        m_iconIndex = kDefaultIconIndex;
        m_maskBits = 0;
    }
    // Own labels would hide those of the new type, so they go. The field values are kept.
    ClearFieldLabels();
}

bool CRecord::IsInView(const CUID& typeFilter, const CUID& categoryFilter) const
{
    if (m_deleted)
        return false;
    const CUID all = CUID::All();
    if (typeFilter != all && typeFilter != GetTypeID())
        return false;
    return categoryFilter == all || categoryFilter == m_categoryId;
}

bool CRecord::ContainsText(const std::string& text, bool matchCase, bool wholeWord, std::uint16_t fieldBits) const
{
    // Bit i of fieldBits selects value i, so 5 searches values 0 and 2. Masked values are searched
    // by their real text, and the note is searched whatever the bits.
    for (int i = 0; i < kCustomCount; ++i)
        if (((fieldBits >> i) & 1) && FindText(GetField(i, false), text, matchCase, wholeWord))
            return true;
    return FindText(m_note, text, matchCase, wholeWord);
}

std::string CRecord::GetEncryptedAttachedFileName() const
{
    // A 32-bit id takes at most eight hexadecimal digits and a NUL, so it fits. Id 255 gives
    // "ff.zfa".
    char name[16];
    std::snprintf(name, sizeof name, "%x", m_recordId);
    return std::string(name) + ".zfa";
}

int CRecord::RemoveAttachment(const std::string& databasePath)
{
    if (databasePath.empty())
        return 0;
    // For "/a/b.db" this is "/a/Files". A path without '/' gives the relative folder "Files".
    const std::string folder = JoinPath(GetFolderOfPath(databasePath, false), "Files");
    const int result = detail::RemoveFileIgnoringCase(folder, GetEncryptedAttachedFileName()) ? 1 : 0;
    // The fields are cleared whether or not a file was deleted. The file name comes from the
    // record id, so it does not depend on them.
    m_attachedFileName.clear();
    m_attachedFileKey.clear();
    m_hasAttachment = 0;
    return result;
}

}  // namespace VKDB7
