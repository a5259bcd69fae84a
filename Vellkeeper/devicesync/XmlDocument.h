// The thin layer between the handheld XML wallet file and the XML parser: one
// document with the selection it walks, and the set of documents one reader
// or writer of the file uses, with an operation per element kind. Texts are
// UTF-8; a missing attribute reads as an empty text.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

class CXMLDomDocument
{
public:
    // False when the file (or text) is not a well-formed XML document.
    bool Load(const QString& path);
    bool LoadText(std::string_view xml);

    // Selects the nodes of the XPath expression, replacing the previous
    // selection; false (and no selection) when the expression fails.
    bool SelectNodes(const char* xpath, int& count) { return Select(xpath, m_current, count); }
    // The same into a selection of the caller's, so that two walks of one
    // document do not replace each other.
    bool Select(const char* xpath, pugi::xpath_node_set& into, int& count) const;
    // The element of the current selection at index; none past its end.
    pugi::xml_node GetItem(int index) const;
    // A new element appended as the root's last child.
    pugi::xml_node AppendToRoot(const char* name);
    // The document's bytes as the parser writes them (no declaration line).
    std::string SaveText() const;

private:
    pugi::xml_document m_document;
    pugi::xpath_node_set m_current;
};

// The text of the attribute; empty when it is absent.
std::string GetAttributeText(const pugi::xml_node& element, const char* name);

// Attribute values of an element read by the database file, in the order the
// element kinds list them.
struct SXmlItemAttributes
{
    std::array<std::string, 21> texts;
    bool modified = false;
    bool deleted = false;
    std::uint32_t timeStamp = 0;
};

class CXMLDataBaseFile
{
public:
    // versionAttribute: the name the family gives the database version.
    explicit CXMLDataBaseFile(const char* versionAttribute) : m_versionAttribute(versionAttribute) {}

    // False when the file does not load as XML.
    bool Open(const QString& path);
    // An empty wallet document; Save writes it to path.
    bool CreateNew(const QString& path);
    // Writes the document to the path, created owner-only without following
    // a link; false when it could not be written whole.
    bool Save() const;

    bool SelectCategories(int& count) { return m_read.SelectNodes("//Category", count); }
    bool SelectDBInfo(int& count) { return m_read.SelectNodes("//DBInfo", count); }
    bool SelectRecords(int& count) { return m_read.SelectNodes("//Record", count); }
    bool SelectTypes(int& count) { return m_read.SelectNodes("//Type", count); }
    // Selected once: the document does not change while it is read.
    bool SelectCustomTypes(int& count);

    // False when the index is past the selection.
    bool GetCategoryAttributes(int index, SXmlItemAttributes& out) const;
    bool GetTypeAttributes(int index, SXmlItemAttributes& out) const;
    bool GetCustomTypeAttributes(int index, SXmlItemAttributes& out) const;
    bool GetDBInfoAttributes(int index, std::array<std::string, 8>& out) const;
    bool GetRecordAttributes(int index, SXmlItemAttributes& out) const;

    void AddCategory(const std::string& uid, const std::string& name, std::uint32_t timeStamp);
    void AddType(const std::string& uid, const std::string& name, std::int32_t iconId, std::int32_t mask,
                 const std::array<std::string, 10>& labels, std::uint32_t timeStamp);
    void AddCustomType(const std::string& uid, const std::string& name, std::int32_t iconId, std::int32_t mask,
                       const std::array<std::string, 10>& labels);
    struct SRecordElement
    {
        std::string uid;
        std::uint32_t recordId = 0;
        std::int32_t palmId = 0;
        std::string categoryUid;
        std::string typeUid;
        std::array<std::string, 10> values;
        std::string notes;
        std::int32_t hasCustomFields = 0;
        std::string customTypeUid;
        std::int32_t flags = 0;
        std::string attachmentName;
        std::string attachmentKey;
        std::uint32_t timeStamp = 0;
    };
    void AddRecord(const SRecordElement& record);

private:
    CXMLDomDocument m_read;
    // A record's custom type is looked up in a selection of its own, so the
    // record selection being walked stays.
    pugi::xpath_node_set m_customTypes;
    int m_customTypeCount = -1;
    CXMLDomDocument m_write;
    QString m_path;
    const char* m_versionAttribute;
};
