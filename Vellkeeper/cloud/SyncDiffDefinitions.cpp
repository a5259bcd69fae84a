// The "definition.json" files that describe the entries of the attachment
// and icon archives.
#include <QDir>
#include <QFileInfo>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <sstream>
#include <unordered_map>

#include "cloud/DataBuf.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncDiffCodec.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"

namespace pt = boost::property_tree;

namespace {

// push_back appends even when the parent already has a child of that name, which is what lets
// several nameless children stand side by side as array elements. The reference returned is to the
// node stored inside the parent, so whatever is added through it lands in the tree that WriteJson
// later writes.
pt::ptree& AddChild(pt::ptree& parent, const std::string& name)
{
    return parent.push_back(pt::ptree::value_type(name, pt::ptree()))->second;
}

void AddRow(pt::ptree& array, std::initializer_list<std::string> cells)
{
    // The JSON writer turns a node whose children all have empty names into an array, so the cells
    // "a" and "b" come out as ["a", "b"] inside the array given.
    pt::ptree& row = AddChild(array, "");
    for (const auto& cell : cells)
        row.push_back(pt::ptree::value_type("", pt::ptree(cell)));
}

// A node with neither children nor text is written as "", so a definition without rows carries
// "data": "" and not an empty array. ForEachRow still finds that member, calls back for no row and
// returns true.
std::string WriteJson(const pt::ptree& root)
{
    std::ostringstream out;
    pt::write_json(out, root, true);
    return out.str();
}

// Cells of each "data" row of a definition; false when the text is no
// definition. Rows read before a failure are handed on all the same.
template <typename RowFn>
bool ForEachRow(const std::string& text, RowFn&& onRow)
{
    if (text.empty())
        return false;
    try {
        DataBuf buffer(text.data(), text.size());
        std::istream in(&buffer);
        pt::ptree root;
        pt::read_json(in, root);
        // The separator '\0' makes "data" one plain key. get_child throws when the member is
        // missing, and that exception and the parse errors of read_json both derive from
        // ptree_error, so one handler turns either into false.
        for (const auto& row : root.get_child(pt::ptree::path_type("data", '\0'))) {
            std::vector<std::string> cells;
            for (const auto& cell : row.second)
                cells.push_back(cell.second.data());
            onRow(cells);
        }
        return true;
    } catch (const pt::ptree_error&) {
        return false;
    }
}

}  // namespace

std::string CSyncDiffCodec::BuildAttachmentDefinition(const CRecordList& records, const QString& filesFolder)
{
    // The set belongs to the caller and may still hold ids. One left over would make the insert
    // below fail, and that record would get no row.
    m_archiveIds.clear();
    pt::ptree root;
    pt::ptree& def = AddChild(root, "def");
    for (const char* name : {"DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"})
        def.push_back(pt::ptree::value_type("", pt::ptree(name)));
    pt::ptree& data = AddChild(root, "data");
    const QDir folder(filesFolder);
    // The name is a text the download checks as any other.
    const auto key = GetDatabaseCipher();
    for (int i = 0; i < records.GetCount(); ++i) {
        // Each test drops the record from both the rows and the archive id set, so the two always
        // name the same files. SetOwedAttachments has to be called before this for the owed test
        // to apply.
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        // Only what goes up in this diff; a deleted record's file is gone, and
        // a file that is missing cannot be packed.
        if (record->IsSynced() || record->IsDeleted() || record->GetDUID() == 0 || !record->HasAttachment() ||
            (m_owed && m_owed->count(static_cast<std::uint32_t>(record->GetDUID()))) ||
            !QFileInfo(folder.filePath(record->GetAttachmentFileName())).isFile())
            continue;
        const auto recordId = static_cast<std::uint32_t>(record->GetDUID());
        // When two records share an id, the first one that passes the tests supplies the row and
        // the later ones are skipped, so an id has one row.
        if (!m_archiveIds.insert(recordId).second)
            continue;
        // The cells follow the column order of "def", and the readers below take id, key and name
        // by position. The last cell is the record's time stamp plus one: 100 is written as 101.
        // The sum is unsigned, so 2147483647 becomes 2147483648 without a signed overflow.
        AddRow(data, {cloud::EncodeCell(std::to_string(recordId)), cloud::EncodeCell(record->GetAttachmentKey()),
                      cloud::EncodeTextCell(*key, record->GetAttachmentName()),
                      cloud::EncodeCell(std::to_string(
                          static_cast<std::uint32_t>(static_cast<std::uint32_t>(record->GetTimeStamp()) + 1u)))});
    }
    return WriteJson(root);
}

std::string CSyncDiffCodec::BuildIconDefinition(const QString& syncIconsFolder)
{
    m_archiveIds.clear();
    const QFileInfoList files = QDir(syncIconsFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : files) {
        std::uint32_t number = 0;
        // The suffix is compared with case, so "12.PNG" is passed over. completeBaseName keeps
        // everything before the last dot: "12.png" offers "12" as the number, while "12.old.png"
        // offers "12.old".
        if (file.suffix() == QStringLiteral("png") &&
            cloud::ReadDecimalName(file.completeBaseName().toStdString(), number))
            m_archiveIds.insert(number);
    }
    pt::ptree root;
    pt::ptree& def = AddChild(root, "def");
    def.push_back(pt::ptree::value_type("", pt::ptree("ICONID")));
    pt::ptree& data = AddChild(root, "data");
    // Rows come from the set and not from the file list, so they are unique and in numeric order:
    // "10.png" and "9.png" give 9, then 10.
    for (std::uint32_t number : m_archiveIds)
        AddRow(data, {cloud::EncodeCell(std::to_string(number))});
    return WriteJson(root);
}

std::set<std::uint32_t> CSyncDiffCodec::ApplyAttachmentDefinition(const std::string& text, CRecordList& records) const
{
    // A multimap, because several records of the list may carry the same id and each of them must
    // get the key and name.
    std::unordered_multimap<std::uint32_t, CRecord*> byId;
    byId.reserve(static_cast<std::size_t>(records.GetCount()));
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        byId.emplace(static_cast<std::uint32_t>(record->GetDUID()), record);
    }
    std::set<std::uint32_t> described;
    // The result is ignored: text that cannot be read leaves the described set empty, just as a
    // definition without rows does.
    ForEachRow(text, [&](const std::vector<std::string>& cells) {
        std::uint32_t recordId = 0;
        if (cells.size() < 3 || !cloud::ReadLeadingUnsigned(cloud::DecodeCell(cells[0]), recordId) || recordId == 0)
            return;
        // The id is noted before the records are looked up, so the result also holds ids for which
        // the list has no record.
        described.insert(recordId);
        const std::string key = cloud::DecodeCell(cells[1]);
        const std::string name = cloud::DecodeCell(cells[2]);
        const auto [first, last] = byId.equal_range(recordId);
        for (auto it = first; it != last; ++it) {
            it->second->SetAttachmentKey(UserBytes(key.data(), static_cast<int>(key.size())));
            it->second->SetAttachmentName(UserBytes(name.data(), static_cast<int>(name.size())));
        }
    });
    return described;
}

bool CSyncDiffCodec::ReadAttachmentDefinition(const std::string& text, std::map<std::uint32_t, SAttachmentRow>& rows)
{
    return ForEachRow(text, [&](const std::vector<std::string>& cells) {
        std::uint32_t recordId = 0;
        if (cells.size() < 3 || !cloud::ReadLeadingUnsigned(cloud::DecodeCell(cells[0]), recordId) || recordId == 0)
            return;
        // Assignment lets a later row replace an earlier one with the same id. The map is not
        // emptied first, so entries the caller left in it stay unless a row overwrites them.
        rows[recordId] = SAttachmentRow{cloud::DecodeCell(cells[1]), cloud::DecodeCell(cells[2])};
    });
}

std::set<std::uint32_t> CSyncDiffCodec::ApplyIconDefinition(const std::string& text) const
{
    std::set<std::uint32_t> icons;
    ForEachRow(text, [&](const std::vector<std::string>& cells) {
        std::uint32_t number = 0;
        if (!cells.empty() && cloud::ReadDecimalName(cloud::DecodeCell(cells[0]), number))
            icons.insert(number);
    });
    return icons;
}
