// The base of every item of a version-7 wallet: the fields all items share and
// the packed record that carries their texts in the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "legacydb/Export.h"
#include "legacydb/Object.h"
#include "legacydb/PalmRecord.h"
#include "legacydb/UID.h"

namespace VKDB7 {

inline constexpr int kCustomCount = 10;
inline constexpr std::uint16_t kDefaultIconIndex = 24;
// The schema this library writes.
inline constexpr unsigned kCurrentVersion = 9;
// Header bytes before the strings of a packed record, and the filler after them.
inline constexpr std::size_t kPalmHeaderSize = 22;
inline constexpr std::size_t kPalmTrailerSize = 7;
// Where the texts of the schema-4 form start.
inline constexpr std::size_t kPalmV2TextStart = 6;
inline constexpr std::uint32_t kMaxPalmRecordSize = 65535;

class VKDB7_API CBaseItem : public CObject
{
    VKDB7_DECLARE_SERIAL(CBaseItem)

public:
    // Fields the file keeps for later versions; read and written back unchanged.
    struct CarriedFields
    {
        std::string textA, textB;
        std::uint32_t valueA = 0;
        std::uint16_t valueB = 0;
        std::uint32_t valueC = 0;
    };

    CBaseItem();
    ~CBaseItem() override;
    CBaseItem(const CBaseItem&) = delete;

    void Serialize(CArchive& ar) override;

    virtual int GetListType() const;
    virtual void SetUniqueID(const CUID& id);
    virtual CUID GetUniqueID() const;
    virtual void SetPKID(const CUID& id);
    virtual CUID GetPKID() const;
    virtual bool WasSynced() const;
    virtual bool IsEmpty() const;
    virtual bool IsBuiltin() const;
    virtual CBaseItem& operator=(const CBaseItem& source);
    virtual std::uint32_t CalculateRecordSize() const;
    virtual void WritePalmRecord(CPalmWriter& out) const;
    virtual void ReadPalmRecord(CPalmReader& in);
    virtual void SetPalmRecord(const std::uint8_t* data, std::uint32_t length);
    virtual std::uint32_t GetPalmRecord(std::vector<std::uint8_t>& out) const;
    virtual void PackPalmRecord(bool encipher);
    virtual void PuffPalmRecord(bool decipher, unsigned fileVersion = kCurrentVersion);
    virtual void PuffPalmRecordV1(unsigned fileVersion = 2);
    virtual void PuffPalmRecordV2(bool decipher, unsigned fileVersion = 4);
    virtual std::string GetName() const;
    virtual std::size_t GetNameSize() const;
    virtual std::size_t WriteName(CPalmWriter& out) const;
    virtual void ReadName(CPalmReader& in);
    virtual std::string GetNote() const;
    virtual std::size_t GetNoteSize() const;
    virtual std::size_t WriteNote(CPalmWriter& out) const;
    virtual void ReadNote(CPalmReader& in);

    std::uint32_t GetRecordID() const { return m_recordId; }
    void SetRecordID(std::uint32_t id) { m_recordId = id; }
    std::uint16_t GetIconIndex() const { return m_iconIndex; }
    void SetIconIndex(std::uint16_t icon) { m_iconIndex = icon; }
    std::uint16_t GetMaskBits() const { return m_maskBits; }
    void SetMaskBits(std::uint16_t mask) { m_maskBits = mask; }
    bool GetMask(int index) const;
    void SetMask(int index, bool hidden);
    std::uint8_t GetAttribs() const { return m_attribs; }
    void SetAttribs(std::uint8_t attribs) { m_attribs = attribs; }
    std::uint16_t GetCRC() const { return m_crc; }
    void SetCRC(std::uint16_t crc) { m_crc = crc; }
    std::int32_t SyncStatus() const { return m_syncStatus; }
    void SetSyncStatus(std::int32_t status) { m_syncStatus = status; }
    bool NeedsSync() const { return m_needsSync; }
    void SetNeedsSync(bool needsSync) { m_needsSync = needsSync; }
    bool IsDeleted() const { return m_deleted; }
    // deleted = the flag; the item then needs sync and is no longer cloud-synced.
    void SetDeleted(bool deleted);
    bool getCloudSync() const { return m_cloudSync; }
    void setCloudSync(bool synced) { m_cloudSync = synced; }
    std::uint32_t getTimeStamp() const { return m_timeStamp; }
    void setTimeStamp(std::uint32_t stamp) { m_timeStamp = stamp; }
    void renewTimeStamp();
    bool IsAttachmentDeleted() const { return m_attachmentDeleted != 0; }
    void SetAttachmentDeleted(bool deleted) { m_attachmentDeleted = deleted ? 1 : 0; }
    bool AttachmentPresent() const { return m_hasAttachment != 0; }
    void SetHasAttachment(bool present) { m_hasAttachment = present ? 1 : 0; }
    bool IsLocalOnly() const { return (m_flags & kLocalOnlyFlag) != 0; }
    void SetLocalOnly(bool localOnly);
    std::uint16_t GetFlags() const { return m_flags; }
    void SetVirginSync(bool virgin) { m_virginSync = virgin; }
    bool IsVirginSync() const { return m_virginSync; }
    const std::string& GetCustom(int index) const;
    void SetCustom(int index, const std::string& text);
    // Sets all ten; positions past the end of the array become empty.
    void SetCustom(const std::vector<std::string>& texts);
    const CarriedFields& GetCarriedFields() const { return m_carried; }
    void SetCarriedFields(const CarriedFields& fields) { m_carried = fields; }

    // True when both packed records exist and hold the same bytes.
    bool CompareRecord(const CBaseItem& other) const;
    // Whether the check sum in bytes 0-1 of the (plain) current-form packed
    // record matches its content.
    bool IsPalmRecordCrcValid() const;
    // PuffPalmRecordV2, telling whether the texts read fit the block: each
    // ends with its NUL inside it, and nothing but zeros follows the last.
    bool ReadPalmRecordV2(bool decipher, unsigned fileVersion);

    static bool GetFieldMask(std::uint16_t mask, int index);
    static void SetFieldMask(std::uint16_t& mask, int index, bool hidden);
    // Seconds since 1904-01-01, local time.
    static std::uint32_t GenerateRecordID();
    void logRecord(const std::string& text) const;

    static constexpr std::uint16_t kLocalOnlyFlag = 0x10;

protected:
    static void CheckIndex(int index);

    std::int32_t m_syncStatus = 0;
    std::array<std::string, kCustomCount> m_custom;
    std::uint16_t m_maskBits = 0;
    CUID m_uniqueId;
    std::uint16_t m_iconIndex = kDefaultIconIndex;
    bool m_needsSync = false;
    bool m_deleted = false;
    std::uint32_t m_recordId = 0;
    std::uint8_t m_attribs = 0;
    std::uint16_t m_crc = 0;
    bool m_cloudSync = false;
    std::uint32_t m_hasAttachment = 0;
    std::uint32_t m_attachmentDeleted = 0;
    CarriedFields m_carried;
    std::uint16_t m_flags = 0;
    std::vector<std::uint8_t> m_palmRecord;
    bool m_virginSync = false;
    std::uint32_t m_timeStamp = 0;
};

}  // namespace VKDB7
