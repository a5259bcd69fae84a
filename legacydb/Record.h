// A record of a version-7 wallet: ten values, a note, its type and category,
// its own labels, and an attached file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "legacydb/BaseItem.h"

namespace VKDB7 {

class CTypeItem;

class VKDB7_API CRecord : public CBaseItem
{
    VKDB7_DECLARE_SERIAL(CRecord)

public:
    CRecord();
    ~CRecord() override;
    CRecord(const CRecord&) = delete;
    // The item assignment, then also the view count and the reminder date.
    CRecord& operator=(const CRecord& source);

    int GetListType() const override;
    void SetPKID(const CUID& id) override;
    CUID GetPKID() const override;
    CBaseItem& operator=(const CBaseItem& source) override;
    std::uint32_t CalculateRecordSize() const override;
    void WritePalmRecord(CPalmWriter& out) const override;
    void ReadPalmRecord(CPalmReader& in) override;
    std::string GetNote() const override;
    std::size_t GetNoteSize() const override;
    std::size_t WriteNote(CPalmWriter& out) const override;
    void ReadNote(CPalmReader& in) override;

    // The type id is the item's unique id.
    void SetTypeID(const CUID& id) { SetUniqueID(id); }
    CUID GetTypeID() const { return GetUniqueID(); }
    const CUID& GetCategoryID() const { return m_categoryId; }
    void SetCategoryID(const CUID& id) { m_categoryId = id; }
    void SetNote(const std::string& note) { m_note = note; }
    bool HasNote() const { return !m_note.empty(); }
    std::uint32_t GetViewCount() const { return m_viewCount; }
    void SetViewCount(std::uint32_t count) { m_viewCount = count; }
    // Gives the count, then adds one.
    std::uint32_t RecordViewed() { return m_viewCount++; }
    const std::string& GetAttachedFileName() const { return m_attachedFileName; }
    void SetAttachedFileName(const std::string& name);
    const std::string& GetAttachedFileEncryptionKey() const { return m_attachedFileKey; }
    void SetAttachedFileEncryptionKey(const std::string& key);
    bool HasAttachment() const { return !m_attachedFileName.empty(); }
    const std::string& GetReminderDate() const { return m_reminderDate; }
    void SetReminderDate(const std::string& date) { m_reminderDate = date; }

    void SetField(int index, const std::string& value) { SetCustom(index, value); }
    void SetFields(const std::vector<std::string>& values) { SetCustom(values); }
    bool HasFieldText(int index) const { return !GetCustom(index).empty(); }
    // The value; "****" instead when hiding is asked, the value is not empty
    // and its mask bit is set.
    std::string GetField(int index, bool hide) const;
    bool GetFieldMask(int index) const { return GetMask(index); }
    void SetFieldMask(int index, bool hidden) { SetMask(index, hidden); }

    int GetNumFieldLabelsWithText() const;
    bool HasFieldLabel(int index) const;
    // The own label, unchanged.
    const std::string& GetFieldLabelA(int index) const;
    // The own label; when it is empty the type's stored label, or without a
    // type "Field %d" with the index from 0. With the colon flag a ":" ends a
    // non-empty label.
    std::string GetFieldLabel(int index, const CTypeItem* type, bool colon) const;
    std::vector<std::string> GetFieldLabels(const CTypeItem* type) const;
    // With a type, a text equal to the type's label clears the own label.
    void SetFieldLabel(int index, const CTypeItem* type, const std::string& text);
    void ClearFieldLabel(int index);
    void ClearFieldLabels();
    // Copies the array and makes it ten long.
    void SetFieldLabels(const std::vector<std::string>& labels);
    // Copies the other record's own labels and mask.
    void Duplicate(const CRecord& other);
    void InitFromType(const CTypeItem* type);

    // A filter of CUID::All() matches everything; a deleted record is never in view.
    bool IsInView(const CUID& typeFilter, const CUID& categoryFilter) const;
    bool ContainsText(const std::string& text, bool matchCase, bool wholeWord, std::uint16_t fieldBits) const;

    // The record id in lower-case hexadecimal followed by ".zfa".
    std::string GetEncryptedAttachedFileName() const;
    // Deletes the attachment file in "Files" beside the database file and
    // clears the attachment fields; 0 for an empty path, else non-zero when
    // the file was deleted.
    int RemoveAttachment(const std::string& databasePath);

private:
    std::string m_note;
    CUID m_categoryId;
    std::array<std::string, kCustomCount> m_labels;
    CUID m_pkid;
    std::uint32_t m_viewCount = 0;
    std::string m_attachedFileName;
    std::string m_attachedFileKey;
    std::string m_reminderDate;
};

}  // namespace VKDB7
