/*
 * Moves an item between its fields, its packed byte block and the archive. Storing packs the
 * fields into m_palmRecord and writes that block ahead of the sync fields; loading reads both back
 * and picks an unpacker by schema. Packing and unpacking go through the virtual
 * CalculateRecordSize, WritePalmRecord and ReadPalmRecord, so a derived class has to keep the
 * three in step. The cipher comes from the process-wide context, so the password must be set
 * before a protected archive is stored or loaded.
 */
#include "legacydb/BaseItem.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "legacydb/Archive.h"
#include "legacydb/Cipher.h"
#include "legacydb/Clock.h"
#include "legacydb/Crc16.h"
#include "legacydb/Random.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CBaseItem, CObject)

namespace {

// The check sum and cipher calls take 16-bit lengths. A plain cast would wrap, turning 65536 into
// 0; this stops at 65535.
std::uint16_t Clamp16(std::size_t length)
{
    return static_cast<std::uint16_t>(std::min<std::size_t>(length, kMaxPalmRecordSize));
}

}  // namespace

// Clock values replace the zero defaults of the class. Serialize overwrites the record id on each
// load, but the time stamp only from schema 6 on, so items from older files keep their
// construction time.
CBaseItem::CBaseItem() : m_recordId(GetSecondsSince1904()), m_timeStamp(static_cast<std::uint32_t>(std::time(nullptr)))
{
    detail::SeedRandomFromTicks();
}

CBaseItem::~CBaseItem() = default;

void CBaseItem::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Checked before packing, because PackPalmRecord cuts its lengths to 16 bits and loading
        // refuses a longer block.
        if (CalculateRecordSize() > kMaxPalmRecordSize)
            throw CArchiveException(CArchiveException::badLength);
        // Packs afresh so that the block matches the current fields. With protection on and a
        // cipher set, m_palmRecord stays enciphered afterwards.
        PackPalmRecord(ar.IsProtected());
        ar.WriteDWord(static_cast<std::uint32_t>(m_palmRecord.size()));
        ar.Write(m_palmRecord.data(), m_palmRecord.size());
        ar.WriteDWord(m_recordId);
        ar.Write(GetPKID().GetBytes(), 8);
        ar.WriteDWord(m_timeStamp);
        ar.WriteWord(m_needsSync ? 1 : 0);
        ar.WriteWord(m_deleted ? 1 : 0);
        ar.WriteWord(m_cloudSync ? 1 : 0);
        ar.WriteDWord(m_hasAttachment);
        ar.WriteDWord(m_attachmentDeleted);
        ar.WriteString(m_carried.textA);
        ar.WriteString(m_carried.textB);
        ar.WriteDWord(m_carried.valueA);
        ar.WriteWord(m_carried.valueB);
        ar.WriteDWord(m_carried.valueC);
        ar.WriteWord(m_flags);
        return;
    }

    const unsigned schema = ar.GetObjectSchema();
    const std::uint32_t length = ar.ReadDWord();
    // The bound is tested before the bytes are read, and a zero length is refused because the last
    // line of this method needs at least one byte.
    if (length == 0 || length > kMaxPalmRecordSize)
        throw CArchiveException(CArchiveException::badLength);
    m_palmRecord = ar.ReadBytes(length);
    m_recordId = ar.ReadDWord();
    if (schema >= 6) {
        std::uint8_t pk[8];
        ar.Read(pk, sizeof pk);
        // Only a record keeps its own identifier here; the others take theirs
        // from the packed record.
        if (GetListType() == 0)
            SetPKID(CUID(pk));
        m_timeStamp = ar.ReadDWord();
    }
    m_needsSync = ar.ReadWord() != 0;
    m_deleted = ar.ReadWord() != 0;
    if (schema <= 2)
        (void)ar.ReadWord();  // the old check sum field; the re-pack below makes a new one
    m_cloudSync = ar.ReadWord() == 1;
    m_hasAttachment = ar.ReadDWord();
    m_attachmentDeleted = ar.ReadDWord();
    // Older schemas lack these fields, so the members keep the values they had and the next store
    // writes those.
    if (schema >= 8) {
        m_carried.textA = ar.ReadString();
        m_carried.textB = ar.ReadString();
        m_carried.valueA = ar.ReadDWord();
        m_carried.valueB = ar.ReadWord();
    }
    if (schema >= 9) {
        m_carried.valueC = ar.ReadDWord();
        m_flags = ar.ReadWord();
    }

    const unsigned fileVersion = ar.GetFileVersion();
    // The first form is read and then packed again, which leaves m_palmRecord in the current
    // layout.
    if (schema <= 2) {
        PuffPalmRecordV1(fileVersion);
        PackPalmRecord(ar.IsProtected());
    } else if (schema == 4) {
        // This form keeps no usable check sum; what tells a wrong or missing
        // password is that the texts read no longer end where the block does.
        const bool enciphered = ar.IsProtected() && m_palmRecord.size() >= kPalmV2TextStart + 8;
        // The read must stay the first operand: it fills the fields, and with the order swapped a
        // plain record would be skipped unread.
        if (!ReadPalmRecordV2(ar.IsProtected(), fileVersion) && enciphered)
            throw CArchiveException(CArchiveException::wrongPassword);
    } else {
        PuffPalmRecord(ar.IsProtected(), fileVersion);
        // The only sign of a wrong password: the check sum is kept in clear and
        // was made from the plain text.
        if (ar.IsProtected()) {
            // PuffPalmRecord has already deciphered the block in place, which this check requires.
            if (!IsPalmRecordCrcValid())
                throw CArchiveException(CArchiveException::wrongPassword);
            // From 22 + 8 = 30 bytes on, at least one block went through the cipher. A shorter
            // record passes the check sum under any password and so proves nothing.
            if (m_palmRecord.size() >= kPalmHeaderSize + 8 && GetLegacyCipher())
                ar.NotePasswordProven();
        }
    }
    // High byte first: 0x12 0x34 gives 0x1234. A block of one byte supplies the high half only.
    m_crc = static_cast<std::uint16_t>((m_palmRecord[0] << 8) | (m_palmRecord.size() > 1 ? m_palmRecord[1] : 0));
}

int CBaseItem::GetListType() const
{
    return -1;
}

void CBaseItem::SetUniqueID(const CUID& id)
{
    m_uniqueId = id;
}

CUID CBaseItem::GetUniqueID() const
{
    return m_uniqueId;
}

// Shares m_uniqueId with SetUniqueID here, so setting either identifier replaces the other unless
// a derived class separates them.
void CBaseItem::SetPKID(const CUID& id)
{
    m_uniqueId = id;
}

CUID CBaseItem::GetPKID() const
{
    return m_uniqueId;
}

bool CBaseItem::WasSynced() const
{
    return m_recordId != 0;
}

// Looks at the custom texts alone; name and note do not count here.
bool CBaseItem::IsEmpty() const
{
    return std::all_of(m_custom.begin(), m_custom.end(), [](const std::string& s) { return s.empty(); });
}

bool CBaseItem::IsBuiltin() const
{
    return false;
}

// Attachment state, flags, carried fields, attributes and sync status are not copied; the target
// keeps its own.
CBaseItem& CBaseItem::operator=(const CBaseItem& source)
{
    if (this == &source)
        return *this;
    m_recordId = source.m_recordId;
    m_needsSync = source.m_needsSync;
    m_deleted = source.m_deleted;
    m_cloudSync = source.m_cloudSync;
    m_custom = source.m_custom;
    m_maskBits = source.m_maskBits;
    m_uniqueId = source.m_uniqueId;
    m_iconIndex = source.m_iconIndex;
    m_palmRecord = source.m_palmRecord;
    m_crc = source.m_crc;
    // Read as signed, so a stamp of 0 or from 0x80000000 up is not taken over and the target keeps
    // its own.
    if (static_cast<std::int32_t>(source.m_timeStamp) >= 1)
        m_timeStamp = source.m_timeStamp;
    return *this;
}

// The filler alone, as the base writes no content. An override must return everything its
// WritePalmRecord writes plus this filler, since PackPalmRecord sizes the buffer from it.
std::uint32_t CBaseItem::CalculateRecordSize() const
{
    return kPalmTrailerSize;
}

void CBaseItem::WritePalmRecord(CPalmWriter&) const {}

void CBaseItem::ReadPalmRecord(CPalmReader&) {}

// Takes the bytes as they are. The item's other fields stay unchanged until one of the Puff
// methods unpacks the block.
void CBaseItem::SetPalmRecord(const std::uint8_t* data, std::uint32_t length)
{
    m_palmRecord.assign(data, data + length);
    m_crc = length >= 2 ? static_cast<std::uint16_t>((data[0] << 8) | data[1]) : 0;
}

std::uint32_t CBaseItem::GetPalmRecord(std::vector<std::uint8_t>& out) const
{
    out = m_palmRecord;
    return static_cast<std::uint32_t>(m_palmRecord.size());
}

// The order matters: content, filler, check sum, then cipher. For a 34-byte block the check sum
// covers the first 27 bytes, leaving out the 7 of filler, and the cipher starts at byte 22.
void CBaseItem::PackPalmRecord(bool encipher)
{
    const std::size_t size = CalculateRecordSize();
    m_palmRecord.assign(size, 0);
    CPalmWriter out(m_palmRecord.data(), size, 0);
    WritePalmRecord(out);
    // Filler: any bytes do; no reader looks at them.
    for (std::size_t i = 0; i < kPalmTrailerSize; ++i) {
        const std::size_t at = out.GetPosition() + i;
        if (at < size)
            m_palmRecord[at] = static_cast<std::uint8_t>(std::rand() >> 4);
    }
    const std::size_t covered = size >= kPalmTrailerSize ? size - kPalmTrailerSize : 0;
    // The sum is made with its own two bytes at zero, as IsPalmRecordCrcValid assumes. In the base
    // item's 7-byte block the filler has just landed on them.
    for (std::size_t i = 0; i < 2 && i < size; ++i)
        m_palmRecord[i] = 0;
    m_crc = CalcCRC16(m_palmRecord.data(), Clamp16(covered), kPackedRecordCrcStart);
    if (size >= 2) {
        m_palmRecord[0] = static_cast<std::uint8_t>(m_crc >> 8);
        m_palmRecord[1] = static_cast<std::uint8_t>(m_crc);
    }
    // Enciphering comes last because the check sum is made from plain text; bytes 0-1 lie before
    // the enciphered part and stay readable.
    if (encipher)
        CryptPalmRecord(true, GetLegacyCipher(), m_palmRecord.data(), Clamp16(size));
}

// Deciphers in place, so the block is plain afterwards. Asking for deciphering a second time would
// run the cipher over plain text and garble it.
void CBaseItem::PuffPalmRecord(bool decipher, unsigned fileVersion)
{
    if (decipher)
        CryptPalmRecord(false, GetLegacyCipher(), m_palmRecord.data(), Clamp16(m_palmRecord.size()));
    CPalmReader in(m_palmRecord.data(), m_palmRecord.size(), fileVersion, 0);
    ReadPalmRecord(in);
}

// Reads the unenciphered first form: id in bytes 0-1, icon in byte 2, texts from byte 3. The short
// id fills the last two of eight bytes, so 0x01 0x02 becomes six zeros, 1, 2.
void CBaseItem::PuffPalmRecordV1(unsigned fileVersion)
{
    CPalmReader in(m_palmRecord.data(), m_palmRecord.size(), fileVersion, 3);
    const std::uint8_t id[8] = {0, 0, 0, 0, 0, 0, in.ByteAt(0), in.ByteAt(1)};
    SetUniqueID(CUID(id));
    m_iconIndex = in.ByteAt(2);
    ReadName(in);
    for (unsigned i = 0; i < in.GetCustomCount(); ++i)
        m_custom[i] = in.ReadString();
    ReadNote(in);
}

void CBaseItem::PuffPalmRecordV2(bool decipher, unsigned fileVersion)
{
    (void)ReadPalmRecordV2(decipher, fileVersion);
}

// Fields are assigned even when the result is false, so a caller that treats false as failure must
// discard the item.
bool CBaseItem::ReadPalmRecordV2(bool decipher, unsigned fileVersion)
{
    if (decipher)
        CryptPalmRecordV2(false, GetLegacyCipher(), m_palmRecord.data(), Clamp16(m_palmRecord.size()));
    CPalmReader in(m_palmRecord.data(), m_palmRecord.size(), fileVersion, kPalmV2TextStart);
    const std::uint8_t id[8] = {0, 0, 0, 0, 0, 0, in.ByteAt(0), in.ByteAt(1)};
    SetUniqueID(CUID(id));
    m_iconIndex = in.ByteAt(2);
    m_crc = in.WordAt(4);
    // The texts are read one after another, so name, custom texts and note must keep this order.
    ReadName(in);
    for (unsigned i = 0; i < in.GetCustomCount(); ++i)
        m_custom[i] = in.ReadString();
    ReadNote(in);
    // Every text ends with its NUL inside the block, and only zero fill may
    // follow the last one.
    const std::size_t end = in.GetPosition();
    // The bound has to be tested first, since an iterator formed past the end of the block would
    // be invalid.
    return end <= m_palmRecord.size() &&
           std::all_of(m_palmRecord.begin() + static_cast<std::ptrdiff_t>(end), m_palmRecord.end(),
                       [](std::uint8_t b) { return b == 0; });
}

std::string CBaseItem::GetName() const
{
    return {};
}

std::size_t CBaseItem::GetNameSize() const
{
    return 0;
}

std::size_t CBaseItem::WriteName(CPalmWriter&) const
{
    return 0;
}

void CBaseItem::ReadName(CPalmReader&) {}

std::string CBaseItem::GetNote() const
{
    return {};
}

std::size_t CBaseItem::GetNoteSize() const
{
    return 0;
}

std::size_t CBaseItem::WriteNote(CPalmWriter&) const
{
    return 0;
}

void CBaseItem::ReadNote(CPalmReader&) {}

void CBaseItem::CheckIndex(int index)
{
    if (index < 0 || index >= kCustomCount)
        throw std::invalid_argument("VKDB7: field index outside 0 to 9");
}

bool CBaseItem::GetMask(int index) const
{
    return GetFieldMask(m_maskBits, index);
}

void CBaseItem::SetMask(int index, bool hidden)
{
    SetFieldMask(m_maskBits, index, hidden);
}

// A mask of 0x0005 has bits 0 and 2 set, so index 2 gives true and index 1 false.
bool CBaseItem::GetFieldMask(std::uint16_t mask, int index)
{
    CheckIndex(index);
    return (mask >> index) & 1;
}

// Changes one bit and keeps the rest: hiding field 3 in 0x0005 gives 0x000D. The index check comes
// before the mask is touched.
void CBaseItem::SetFieldMask(std::uint16_t& mask, int index, bool hidden)
{
    CheckIndex(index);
    if (hidden)
        mask = static_cast<std::uint16_t>(mask | (1u << index));
    else
        mask = static_cast<std::uint16_t>(mask & ~(1u << index));
}

// Clearing the flag counts as a change too, so the item needs sync either way.
void CBaseItem::SetDeleted(bool deleted)
{
    m_deleted = deleted;
    m_needsSync = true;
    m_cloudSync = false;
}

void CBaseItem::renewTimeStamp()
{
    m_timeStamp = static_cast<std::uint32_t>(std::time(nullptr));
}

// Touches only its own bit; the other bits of m_flags came from the file and must go back
// unchanged.
void CBaseItem::SetLocalOnly(bool localOnly)
{
    if (localOnly)
        m_flags = static_cast<std::uint16_t>(m_flags | kLocalOnlyFlag);
    else
        m_flags = static_cast<std::uint16_t>(m_flags & ~kLocalOnlyFlag);
}

const std::string& CBaseItem::GetCustom(int index) const
{
    CheckIndex(index);
    return m_custom[static_cast<std::size_t>(index)];
}

void CBaseItem::SetCustom(int index, const std::string& text)
{
    CheckIndex(index);
    m_custom[static_cast<std::size_t>(index)] = text;
}

// Entries beyond the tenth are ignored.
void CBaseItem::SetCustom(const std::vector<std::string>& texts)
{
    for (std::size_t i = 0; i < m_custom.size(); ++i)
        m_custom[i] = i < texts.size() ? texts[i] : std::string();
}

// Compares whole blocks, filler included, so it matches copies of one packing rather than equal
// field values. Two empty blocks do not match.
bool CBaseItem::CompareRecord(const CBaseItem& other) const
{
    return !m_palmRecord.empty() && !other.m_palmRecord.empty() && m_palmRecord == other.m_palmRecord;
}

// Leaves the block unaltered by feeding two zero bytes in place of the stored sum and carrying on
// from byte 2. A 34-byte block has 27 covered bytes: 2 zeros, then 25 of its own.
bool CBaseItem::IsPalmRecordCrcValid() const
{
    const std::size_t size = m_palmRecord.size();
    const std::size_t covered = size >= kPalmTrailerSize ? size - kPalmTrailerSize : 0;
    if (size < 2 || covered > kMaxPalmRecordSize)
        return false;
    static const std::uint8_t kZero[2] = {0, 0};
    // Blocks of 7 or 8 bytes have only 0 or 1 covered bytes, so fewer zeros are fed, just as in
    // packing.
    const std::uint16_t head = static_cast<std::uint16_t>(std::min<std::size_t>(covered, 2));
    std::uint16_t crc = CalcCRC16(kZero, head, kPackedRecordCrcStart);
    if (covered > 2)
        crc = CalcCRC16(m_palmRecord.data() + 2, static_cast<std::uint16_t>(covered - 2), crc);
    return crc == static_cast<std::uint16_t>((m_palmRecord[0] << 8) | m_palmRecord[1]);
}

// The value comes from a clock in seconds, so two calls within the same second return the same id.
std::uint32_t CBaseItem::GenerateRecordID()
{
    detail::SeedRandomFromTicks();
    return GetSecondsSince1904();
}

void CBaseItem::logRecord(const std::string&) const {}

}  // namespace VKDB7
