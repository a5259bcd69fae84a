// A wallet record: ten values, notes, one attached file, a link to one
// category and one type, and its own labels, mask and icon when it departs
// from its type. Every text is held encrypted.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include "core/BaseItem.h"
#include "core/Bytes.h"
#include "core/TitleSortKey.h"

class CCategoryItem;
class CTypeItem;

class CRecord : public CBaseItem
{
public:
    static constexpr int kValueCount = 10;
    static constexpr int kTitleValue = 0;
    static constexpr int kDateModifiedValue = 9;
    using LabelSet = std::array<UserBytes, kValueCount>;

    // Ten empty values, empty notes and attachment texts (no bytes), own
    // labels Field 0 to 9 (encrypted, so the wallet key must be available).
    CRecord();
    // A record whose texts hold no bytes at all, for readers that fill every
    // field themselves.
    struct Unfilled {};
    explicit CRecord(Unfilled);
    CRecord(const CRecord&) = default;
    // Every member, texts as encrypted bytes, view count and own data included.
    CRecord& operator=(const CRecord&) = default;
    ~CRecord() override = default;

    // A record made while a CTextArena is in use on the thread (a load's
    // readers) lies in that arena's blocks, any other on the heap; either is
    // deleted the same way, on any thread.
    static void* operator new(std::size_t size);
    static void operator delete(void* record, std::size_t size) noexcept;

    // Base fields; from another record also notes, category and type, the
    // attachment and the values (re-encrypted), and the own labels, mask and
    // icon when that record is custom. The view count is not copied.
    void CopyFrom(const CBaseItem& other) override;
    int GetListType() const override { return kListRecords; }

    // Category and type. The links are not owned; null when unresolved.
    const CUID& GetCategoryUID() const { return m_categoryUid; }
    void SetCategoryUID(const CUID& uid) { Change(m_categoryUid, uid); }
    CCategoryItem* GetCategory() const { return m_category; }
    void SetCategoryLink(CCategoryItem* category) { m_category = category; }
    const CUID& GetTypeUID() const { return m_typeUid; }
    void SetTypeUID(const CUID& uid) { Change(m_typeUid, uid); }
    CTypeItem* GetType() const { return m_type; }
    void SetTypeLink(CTypeItem* type) { m_type = type; }
    // Sets the type uid (null for none) and link, and resets the own labels.
    void SetType(CTypeItem* type);

    std::int32_t GetViewCount() const { return m_viewCount; }
    void SetViewCount(std::int32_t count) { m_viewCount = count; }

    // Values 0 to 9: 0 is the title, 9 the date-modified text. Another index
    // reads as an empty value and sets nothing.
    const UserBytes& GetValue(int index) const;
    void SetValue(int index, const Bytes& value);
    QString GetValueText(int index) const { return GetValue(index).GetWideText(); }
    void SetValueText(int index, const QString& text);
    void GetFieldValues(QStringList& values) const;
    // Missing texts (a list shorter than ten) become empty values.
    void SetFieldValues(const QStringList& values);

    const UserBytes& GetNotes() const { return m_notes; }
    void SetNotes(const Bytes& notes) { m_notes.Assign(notes); }
    QString GetNotesText() const { return m_notes.GetWideText(); }
    void SetNotesText(const QString& text) { m_notes.SetWideText(text); }

    const UserBytes& GetAttachmentName() const;
    void SetAttachmentName(const Bytes& name);
    const UserBytes& GetAttachmentKey() const;
    void SetAttachmentKey(const Bytes& key);

    // Own labels, mask and icon replace the type's when custom is non-zero.
    std::int32_t GetCustom() const { return m_custom; }
    bool IsCustom() const { return m_custom != 0; }
    void SetCustom(std::int32_t custom) { m_custom = custom; }
    const UserBytes& GetOwnLabel(int index) const;
    void SetOwnLabel(int index, const Bytes& label);
    // Own labels from the list; missing texts become empty labels.
    void SetFieldLabels(const QStringList& labels);
    // The own labels when custom, else the type's; the own labels too when the
    // record has no type.
    void GetFieldLabels(QStringList& labels) const;
    // Own labels "Field 0" to "Field 9".
    void SetDefaultLabels();
    // Takes the other record's own labels; the two share them until either
    // changes one (or its attachment) when neither has an attachment.
    void ShareOwnLabels(const CRecord& other);
    // The own value when custom or forced, else the type's (0 without type).
    std::int32_t GetMask(bool forceOwn = false) const;
    void SetMask(std::int32_t mask) { m_mask = mask; }
    std::int32_t GetIconID(bool forceOwn = false) const;
    void SetIconID(std::int32_t iconId) { m_iconId = iconId; }

    // Value `index` as text, "****" when the mask applies to it.
    QString GetFieldDisplayText(int index, bool applyMask) const;
    // One of the values, else the notes, holds the text.
    bool ContainsText(const QString& text, bool matchCase, bool wholeWord) const;
    // Not deleted, and each filter is the all-items id or the record's own.
    bool IsInView(const CUID& typeFilter, const CUID& categoryFilter) const;
    // Value 9 read as a date and time; false when it does not read as one.
    bool ReadDateModified(QDate& date, int& secondsOfDay) const;

    bool HasAttachment() const;
    // "%0X.zfa" of the record id.
    QString GetAttachmentFileName() const;
    // Stores the file encrypted under a new random key. The record's name and
    // key change only when the file was stored completely; on failure an
    // attachment the record had stays as it was.
    bool AttachFile(const QString& sourcePath);
    // Deletes the stored file and clears name and key; the deletion's result.
    bool DeleteAttachment();

    // The folded title the list's sorts keep (see CTitleSortKey), wiped
    // whenever the title is set.
    CTitleSortKey& TitleSortKey() const { return m_titleSortKey; }
    // The folded title, decrypted with `cipher` of that generation when not
    // kept; valid until the title is set or the key wiped.
    QStringView FoldedTitle(const CBlowfish& cipher, std::uint32_t generation) const;

private:
    friend class CRecordLabelPool;
    // The own labels and the attachment's texts: records with the same
    // labels and no attachment share one (most records carry their type's
    // labels and no attachment); a record copies it when it changes either.
    // Both are encrypted texts, so a record that shares them shares nothing
    // secret it does not hold anyway.
    struct SSharedLabels : boost::intrusive_ref_counter<SSharedLabels>
    {
        LabelSet labels;
        UserBytes attachmentName;
        UserBytes attachmentKey;
        bool HasAttachment() const { return !attachmentName.IsEmpty() || !attachmentKey.IsEmpty(); }
    };
    using SharedLabels = boost::intrusive_ptr<SSharedLabels>;
    // Labels and attachment held by no other record, to change.
    SSharedLabels& LabelsToChange();

    CUID m_categoryUid;
    CUID m_typeUid;
    CCategoryItem* m_category = nullptr;
    CTypeItem* m_type = nullptr;
    std::int32_t m_viewCount = 0;
    std::int32_t m_custom = 0;
    std::int32_t m_mask = 0;
    std::int32_t m_iconId = -1;
    std::array<UserBytes, kValueCount> m_values;
    UserBytes m_notes;
    mutable CTitleSortKey m_titleSortKey;
    SharedLabels m_labels;
};
