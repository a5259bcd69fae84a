// CDatabaseObj::MergeImportedItems: one imported row becomes a record.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/IconIds.h"
#include "core/DateTimeValue.h"
#include "core/ImportNameCache.h"
#include "core/Record.h"
#include "core/TextArena.h"
#include "core/TypeItem.h"
#include "core/UnfiledName.h"

namespace {

const QString kUnfiled = QStringLiteral("Unfiled");
constexpr int kValuesInRow = 10;
constexpr std::int32_t kNoTypeIconId = 24;
constexpr std::uint16_t kTypeIconMarker = 255;

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A record's texts encrypted together, each as EncryptString encrypts it (up
// to its first NUL, zero-padded to the next multiple of 8 above its length),
// in one run over the cipher: its blocks go side by side, and no text takes a
// buffer of its own. The empty text is no bytes, as everywhere in the wallet.
class CSealRun
{
public:
    static constexpr std::size_t kEmpty = ~std::size_t{0};

    // Room for texts of that many bytes in all, and their padding.
    void Reserve(std::size_t texts, std::size_t bytes)
    {
        m_starts.reserve(texts);
        m_bytes.reserve(bytes + 8 * texts);
    }
    // The text's number, for Take once Encrypt ran.
    std::size_t Add(std::string_view text)
    {
        const std::size_t length = std::min(text.find('\0'), text.size());
        if (length == 0)
            return kEmpty;
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + ((length + 8) & ~std::size_t{7}), 0);
        std::memcpy(m_bytes.data() + at, text.data(), length);
        m_starts.push_back(at);
        return m_starts.size() - 1;
    }
    void Encrypt(const CBlowfish& cipher) { cipher.EncryptBlocks(m_bytes.data(), m_bytes.data(), m_bytes.size()); }
    UserBytes Take(std::size_t text) const
    {
        UserBytes sealed;
        if (text != kEmpty) {
            const std::size_t end = text + 1 < m_starts.size() ? m_starts[text + 1] : m_bytes.size();
            sealed.SetBytes(m_bytes.data() + m_starts[text], static_cast<int>(end - m_starts[text]));
        }
        return sealed;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_starts;
};

CBaseItem* FindNamed(const CBaseList& list, const QString& name, CImportNameCache* names)
{
    return names ? names->FindByName(list, name) : list.FindByName(name);
}

// The name that stands for no type or category. A restore takes the
// wallet's own names as they stand: "UNFILED" is a type, and "Unfiled" is one
// when its type line says so; a category is none there only when empty, as
// the backup writes none.
bool IsUnfiledType(const QString& name, const CImportNameCache* names)
{
    if (names && names->ExactNames())
        return name == kUnfiled && !names->UnfiledTypeIsItem();
    return vk::IsUnfiledName(name);
}
bool IsUnfiledCategory(const QString& name, const CImportNameCache* names)
{
    return !(names && names->ExactNames()) && vk::IsUnfiledName(name);
}

// Lone carriage returns, as older files write line ends, become CR LF.
std::string NormaliseLineEnds(const std::string& notes)
{
    if (notes.find('\r') == std::string::npos || notes.find("\r\n") != std::string::npos)
        return notes;
    std::string out;
    out.reserve(notes.size() + notes.size() / 8);
    for (char c : notes) {
        out += c;
        if (c == '\r')
            out += '\n';
    }
    return out;
}

} // namespace

CRecord* CDatabaseObj::MergeImportedItems(const std::vector<std::string>& texts, std::uint16_t mask,
                                          const std::vector<std::string>& labels, const std::string& category,
                                          const QString& typeName, std::uint16_t iconId,
                                          const std::string& notes, bool keepLocal, CImportNameCache* names)
{
    // The type name and ten values; a shorter row is no record.
    if (texts.size() < 1 + kValuesInRow)
        return nullptr;
    std::lock_guard guard(m_itemsLock);
    const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
    return AddImportedRecord(SealImportedTexts(*cipher, std::span(texts).subspan(1, kValuesInRow), labels, notes),
                             texts[0], mask, labels, category, typeName, iconId, keepLocal, names);
}

std::unique_ptr<CRecord> CDatabaseObj::SealImportedTexts(const CBlowfish& cipher, std::span<const std::string> values,
                                                         const std::vector<std::string>& labels,
                                                         const std::string& notes)
{
    static const std::string kNone;
    // The record and the texts it keeps are made in the arena in use on this
    // thread, if any (an import's workers have one each); the run's working
    // copies take the heap, as they are gone by the end.
    CTextArena* const arena = CTextArena::Current();
    const CTextArena::CUse heap(nullptr);
    const auto value = [&](int i) -> const std::string& {
        return static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : kNone;
    };
    CSealRun run;
    std::size_t bytes = notes.size() + 32;  // the date's long form is shorter
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes += values[i].size();
    for (const std::string& label : labels)
        bytes += label.size();
    run.Reserve(2 * CRecord::kValueCount + 1, bytes + (labels.empty() ? 8 * CRecord::kValueCount : 0));
    std::size_t valueText[CRecord::kValueCount];
    for (int i = 0; i < CRecord::kDateModifiedValue; ++i)
        valueText[i] = run.Add(value(i));
    // Every imported date takes the one form of the date-modified value.
    valueText[CRecord::kDateModifiedValue] =
        run.Add(DateModifiedLongForm(value(CRecord::kDateModifiedValue)));
    std::size_t labelText[CRecord::kValueCount];
    for (int i = 0; i < CRecord::kValueCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        // Without labels, as SetDefaultLabels writes them.
        labelText[i] = labels.empty()        ? run.Add("Field " + std::to_string(i))
                       : at < labels.size() ? run.Add(labels[at])
                                            : CSealRun::kEmpty;
    }
    const std::size_t notesText = run.Add(NormaliseLineEnds(notes));
    run.Encrypt(cipher);

    // Every text of the record is set below.
    std::unique_ptr<CRecord> record;
    {
        const CTextArena::CUse use(arena);
        record = std::make_unique<CRecord>(CRecord::Unfilled{});
    }
    for (int i = 0; i < CRecord::kValueCount; ++i) {
        const UserBytes sealed = run.Take(valueText[i]);
        const CTextArena::CUse use(arena);
        record->SetValue(i, sealed);
    }
    const UserBytes empty;
    record->SetAttachmentName(empty);
    record->SetAttachmentKey(empty);
    for (int i = 0; i < CRecord::kValueCount; ++i)
        record->SetOwnLabel(i, run.Take(labelText[i]));
    {
        const UserBytes sealed = run.Take(notesText);
        const CTextArena::CUse use(arena);
        record->SetNotes(sealed);
    }
    return record;
}

CRecord* CDatabaseObj::AddImportedRecord(std::unique_ptr<CRecord> sealed, const std::string& typeText,
                                         std::uint16_t mask, const std::vector<std::string>& labels,
                                         const std::string& category, const QString& typeName, std::uint16_t iconId,
                                         bool keepLocal, CImportNameCache* names)
{
    if (!sealed)
        return nullptr;
    std::lock_guard guard(m_itemsLock);
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    std::int32_t icon = vk::IconIdFrom16Bits(iconId);

    CTypeItem* type = nullptr;
    if (!IsUnfiledType(typeName, names)) {
        const QString name = FromUtf8(typeText);
        type = static_cast<CTypeItem*>(FindNamed(m_types, name, names));
        if (!type) {
            type = new CTypeItem();
            type->SetNameText(name);
            type->SetDefaultLabels();
            type->SetIconID(kNoTypeIconId);
            type->SetSynced(false);
            type->SetTimeStamp(now);
            m_types.AddItem(type);
            if (names)
                names->Remember(m_types, name, *type);
        }
        if (iconId == kTypeIconMarker)
            icon = type->GetIconID();
    }

    CCategoryItem* group = nullptr;
    const QString categoryName = FromUtf8(category);
    if (!categoryName.isEmpty() && !IsUnfiledCategory(categoryName, names)) {
        group = static_cast<CCategoryItem*>(FindNamed(m_categories, categoryName, names));
        if (!group) {
            group = new CCategoryItem();
            group->SetNameText(categoryName);
            group->SetSynced(false);
            group->SetTimeStamp(now);
            m_categories.AddItem(group);
            if (names)
                names->Remember(m_categories, categoryName, *group);
        }
    }

    CRecord* record = sealed.release();
    record->SetDUID(m_records.NewRecordID());
    record->SetUID(CUID::New());
    record->SetTypeUID(type ? type->GetUID() : CUID());
    record->SetTypeLink(type);
    record->SetCategoryUID(group ? group->GetUID() : CUID());
    record->SetCategoryLink(group);

    record->SetMask(mask);
    // An icon this desktop does not have reads as the type's.
    icon = vk::ClampIconId(icon, type ? type->GetIconID() : 0);
    record->SetIconID(icon);

    // Custom when the row departs from its type (or, without one, from a
    // type of default labels, no mask and no icon). A row that gives labels
    // gives each of them, the tenth and the empty ones too, as the writer
    // writes a record's own; a row that gives none (the built-in sample's)
    // takes its type's.
    const std::int32_t typeMask = type ? type->GetMask() : 0;
    const std::int32_t typeIcon = type ? type->GetIconID() : -1;
    bool custom = std::int32_t(mask) != typeMask || icon != typeIcon;
    const bool labelsGiven =
        std::any_of(labels.begin(), labels.end(), [](const std::string& label) { return !label.empty(); });
    // The labels are compared only while they can still decide it.
    for (int i = 0; !custom && labelsGiven && i < CRecord::kValueCount && static_cast<std::size_t>(i) < labels.size();
         ++i) {
        const std::string& given = labels[static_cast<std::size_t>(i)];
        // Equal bytes are one text, a shortcut; unequal bytes may still hold
        // one text (a label that came in its two-block form): the texts
        // decide below.
        if (type && record->GetOwnLabel(i).Compare(type->GetFieldLabel(i)) == 0)
            continue;
        const QString typeLabel = type ? type->GetFieldLabelText(i) : QStringLiteral("Field %1").arg(i + 1);
        custom = FromUtf8(given) != typeLabel;
    }
    record->SetCustom(custom ? 1 : 0);

    record->SetLocal(keepLocal);
    record->SetSynced(false);
    record->SetTimeStamp(now);
    m_records.InsertSorted(record);
    return record;
}
