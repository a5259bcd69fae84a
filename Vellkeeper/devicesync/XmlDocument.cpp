/*
 * Reads and writes the wallet's XML with pugixml, keeping one document for reading and another for
 * writing. To read, a caller opens a file, selects one kind of element and copies its attributes
 * out by index; the index refers to whatever was selected last, except for custom types, which
 * have a selection of their own. To write, CreateNew comes first, the Add methods append elements
 * in memory, and Save puts the text on disk. Two name tables tie the attributes of types and
 * records to positions that both directions use.
 */
#include "devicesync/XmlDocument.h"

#include "devicesync/ReceivedFile.h"

#include <QFile>

#include <cstdlib>

namespace {

constexpr unsigned kParseOptions = pugi::parse_default;

class CStringWriter : public pugi::xml_writer
{
public:
    explicit CStringWriter(std::string& out) : m_out(out) {}
    void write(const void* data, size_t size) override { m_out.append(static_cast<const char*>(data), size); }

private:
    std::string& m_out;
};

// The leading decimal number of a text (blanks and a sign allowed), 0 when
// there is none.
std::int64_t LeadingNumber(const std::string& text)
{
    // Parsing stops at the first non-digit, so "12abc" gives 12; a number too large is clamped to
    // the type's limit.
    return std::strtoll(text.c_str(), nullptr, 10);
}

bool IsSet(const std::string& text)
{
    // A flag is a number here: "1" and "-1" are set, while "0", "true" and a missing attribute are
    // not.
    return LeadingNumber(text) != 0;
}

} // namespace

// ---- one document

bool CXMLDomDocument::Load(const QString& path)
{
    // Loading destroys the old nodes, so the selection pointing into them is dropped first, even
    // if the load then fails.
    m_current = pugi::xpath_node_set();
    const QByteArray native = QFile::encodeName(path);
    return static_cast<bool>(m_document.load_file(native.constData(), kParseOptions));
}

bool CXMLDomDocument::LoadText(std::string_view xml)
{
    m_current = pugi::xpath_node_set();
    return static_cast<bool>(m_document.load_buffer(xml.data(), xml.size(), kParseOptions));
}

bool CXMLDomDocument::Select(const char* xpath, pugi::xpath_node_set& into, int& count) const
{
    into = pugi::xpath_node_set();
    count = 0;
    try {
        // A malformed expression throws here, as does one that does not yield nodes; into was
        // emptied above and stays so.
        into = m_document.select_nodes(xpath);
    } catch (const pugi::xpath_exception&) {
        return false;
    }
    count = static_cast<int>(into.size());
    return true;
}

pugi::xml_node CXMLDomDocument::GetItem(int index) const
{
    // With three nodes selected, 0 to 2 are valid; -1 and 3 give a null node, which callers test
    // as false.
    if (index < 0 || static_cast<std::size_t>(index) >= m_current.size())
        return {};
    return m_current[static_cast<std::size_t>(index)].node();
}

pugi::xml_node CXMLDomDocument::AppendToRoot(const char* name)
{
    // In a document without a root this yields a null node, and setting attributes on that
    // silently does nothing.
    return m_document.document_element().append_child(name);
}

std::string CXMLDomDocument::SaveText() const
{
    std::string out;
    CStringWriter writer(out);
    // XML without a declaration is read as UTF-8, so the encoding must stay UTF-8 here.
    m_document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

std::string GetAttributeText(const pugi::xml_node& element, const char* name)
{
    return element.attribute(name).value();
}

// ---- the database file

bool CXMLDataBaseFile::Open(const QString& path)
{
    return m_read.Load(path);
}

bool CXMLDataBaseFile::SelectCustomTypes(int& count)
{
    // -1 means not selected yet; 0 is a remembered result, so a file without custom types is
    // searched once.
    if (m_customTypeCount < 0 && !m_read.Select("//CustomType", m_customTypes, m_customTypeCount)) {
        // Select has set the count to 0; without this reset the next call would report success
        // with no types.
        m_customTypeCount = -1;
        count = 0;
        return false;
    }
    count = m_customTypeCount;
    return true;
}

bool CXMLDataBaseFile::CreateNew(const QString& path)
{
    m_path = path;
    return m_write.LoadText("<Vellkeep5></Vellkeep5>");
}

bool CXMLDataBaseFile::Save() const
{
    if (m_path.isEmpty())
        return false;
    const std::string text = m_write.SaveText();
    CReceivedFile file(m_path);
    if (!file.IsOpen())
        return false;
    file.Write(text.data(), text.size());
    return file.Complete();
}

namespace {

// Fills texts[i] from names[i]. N may not exceed the 21 slots, and slots from N on keep their
// content, which is why callers clear out first.
template <std::size_t N>
void ReadTexts(const pugi::xml_node& element, const std::array<const char*, N>& names, SXmlItemAttributes& out)
{
    for (std::size_t i = 0; i < N; ++i)
        out.texts[i] = GetAttributeText(element, names[i]);
    out.modified = IsSet(GetAttributeText(element, "isModified"));
    out.deleted = IsSet(GetAttributeText(element, "isDeleted"));
    // Going through 64 bits lets 4294967295 through whole; the cast then wraps, so 4294967296
    // becomes 0.
    out.timeStamp = static_cast<std::uint32_t>(LeadingNumber(GetAttributeText(element, "TimeStamp")));
}

// UID to Mask take positions 0 to 3 and field1 to field10 take 4 to 13; SetTypeAttributes counts
// on that.
constexpr std::array<const char*, 14> kTypeNames = {"UID",    "Name",   "IconID", "Mask",   "field1",
                                                    "field2", "field3", "field4", "field5", "field6",
                                                    "field7", "field8", "field9", "field10"};

// value1 to value10 take positions 5 to 14, which AddRecord relies on. The spelling of each name,
// AttachementName included, is the key in the file and must match the one AddRecord writes.
constexpr std::array<const char*, 21> kRecordNames = {
    "UID",    "dUID",   "PalmUID", "CategoryUID",     "TypeUID",       "value1", "value2",
    "value3", "value4", "value5",  "value6",          "value7",        "value8", "value9",
    "value10", "Notes", "hasCustomFields", "CustomTypeUID", "Flags", "AttachementName", "AttachmentPassKey"};

} // namespace

bool CXMLDataBaseFile::GetCategoryAttributes(int index, SXmlItemAttributes& out) const
{
    out = SXmlItemAttributes();
    const pugi::xml_node element = m_read.GetItem(index);
    if (!element)
        return false;
    ReadTexts(element, std::array<const char*, 2>{"UID", "Name"}, out);
    return true;
}

bool CXMLDataBaseFile::GetTypeAttributes(int index, SXmlItemAttributes& out) const
{
    out = SXmlItemAttributes();
    // This reads the latest selection, so SelectTypes must come before; after SelectRecords the
    // same index would give a record.
    const pugi::xml_node element = m_read.GetItem(index);
    if (!element)
        return false;
    ReadTexts(element, kTypeNames, out);
    return true;
}

bool CXMLDataBaseFile::GetCustomTypeAttributes(int index, SXmlItemAttributes& out) const
{
    out = SXmlItemAttributes();
    if (index < 0 || static_cast<std::size_t>(index) >= m_customTypes.size())
        return false;
    ReadTexts(m_customTypes[static_cast<std::size_t>(index)].node(), kTypeNames, out);
    // Discards any TimeStamp just read; AddCustomType writes none either.
    out.timeStamp = 0;
    return true;
}

bool CXMLDataBaseFile::GetDBInfoAttributes(int index, std::array<std::string, 8>& out) const
{
    out = {};
    const pugi::xml_node element = m_read.GetItem(index);
    if (!element)
        return false;
    // Slot 1 is looked up under the name passed to the constructor, of which just the pointer is
    // kept, so that string must stay alive.
    const std::array<const char*, 8> names = {"DatabaseName", m_versionAttribute, "PasswordCrib", "Password",
                                              "DateCreated",  "UserName",         "UserID",       "UserMailID"};
    for (std::size_t i = 0; i < names.size(); ++i)
        out[i] = GetAttributeText(element, names[i]);
    return true;
}

bool CXMLDataBaseFile::GetRecordAttributes(int index, SXmlItemAttributes& out) const
{
    out = SXmlItemAttributes();
    const pugi::xml_node element = m_read.GetItem(index);
    if (!element)
        return false;
    ReadTexts(element, kRecordNames, out);
    return true;
}

void CXMLDataBaseFile::AddCategory(const std::string& uid, const std::string& name, std::uint32_t timeStamp)
{
    // None of the Add methods writes isModified or isDeleted, so their elements read back with
    // both flags off. pugixml copies the strings.
    pugi::xml_node element = m_write.AppendToRoot("Category");
    element.append_attribute("UID") = uid.c_str();
    element.append_attribute("Name") = name.c_str();
    element.append_attribute("TimeStamp") = timeStamp;
}

namespace {
void SetTypeAttributes(pugi::xml_node& element, const std::string& uid, const std::string& name, std::int32_t iconId,
                       std::int32_t mask, const std::array<std::string, 10>& labels)
{
    element.append_attribute("UID") = uid.c_str();
    element.append_attribute("Name") = name.c_str();
    element.append_attribute("IconID") = iconId;
    element.append_attribute("Mask") = mask;
    for (std::size_t i = 0; i < labels.size(); ++i)
        element.append_attribute(kTypeNames[4 + i]) = labels[i].c_str();
}
} // namespace

void CXMLDataBaseFile::AddType(const std::string& uid, const std::string& name, std::int32_t iconId,
                               std::int32_t mask, const std::array<std::string, 10>& labels, std::uint32_t timeStamp)
{
    pugi::xml_node element = m_write.AppendToRoot("Type");
    SetTypeAttributes(element, uid, name, iconId, mask, labels);
    element.append_attribute("TimeStamp") = timeStamp;
}

void CXMLDataBaseFile::AddCustomType(const std::string& uid, const std::string& name, std::int32_t iconId,
                                     std::int32_t mask, const std::array<std::string, 10>& labels)
{
    pugi::xml_node element = m_write.AppendToRoot("CustomType");
    SetTypeAttributes(element, uid, name, iconId, mask, labels);
}

void CXMLDataBaseFile::AddRecord(const SRecordElement& r)
{
    pugi::xml_node element = m_write.AppendToRoot("Record");
    element.append_attribute("UID") = r.uid.c_str();
    element.append_attribute("dUID") = static_cast<unsigned long long>(r.recordId);
    element.append_attribute("PalmUID") = r.palmId;
    element.append_attribute("CategoryUID") = r.categoryUid.c_str();
    element.append_attribute("TypeUID") = r.typeUid.c_str();
    for (std::size_t i = 0; i < r.values.size(); ++i)
        element.append_attribute(kRecordNames[5 + i]) = r.values[i].c_str();
    element.append_attribute("Notes") = r.notes.c_str();
    element.append_attribute("hasCustomFields") = r.hasCustomFields;
    element.append_attribute("CustomTypeUID") = r.customTypeUid.c_str();
    element.append_attribute("Flags") = r.flags;
    element.append_attribute("AttachementName") = r.attachmentName.c_str();
    element.append_attribute("AttachmentPassKey") = r.attachmentKey.c_str();
    element.append_attribute("TimeStamp") = r.timeStamp;
}
