// The BlackBerry and Windows Phone 7 apps' wallet: one XML file whose root is
// "Vellkeep5", with DBInfo, Category, Type, CustomType and Record elements
// holding their data in attributes. The reader fills wallet lists from it,
// the writer makes a new file from the merged lists. Texts are encrypted
// under the master password's key (Blowfish ECB, zero-padded, upper-case
// hexadecimal) once decryption or encryption is switched on, plain before.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <string>

#include "devicesync/MergePolicies.h"
#include "devicesync/SyncSession.h"
#include "devicesync/XmlDocument.h"

class CBlowfish;
class CCategoryList;
class CRecord;
class CRecordList;
class CTypeItem;
class CTypesList;

// The two families write the same file; they differ in the name of the
// database version attribute and in whether a record's Flags are read.
enum class EXmlFamily { BlackBerry, WindowsPhone7 };

class IDataBaseReader
{
public:
    virtual ~IDataBaseReader() = default;
    // False when the DBInfo elements could not be selected; with several,
    // the last one's values stand. text6 is the user name, text7 the user
    // mail id.
    virtual bool ReadDBInfo(DeviceDBInfo& info) = 0;
    virtual void ReadTypes(CTypesList& types) = 0;
    virtual void ReadCategories(CCategoryList& categories) = 0;
    virtual void ReadRecords(CRecordList& records, const CTypesList& types, const CCategoryList& categories) = 0;
    // True when a custom type of that identifier gave the record its labels.
    virtual bool ReadCustomType(CRecord& record, const CTypeItem* type, const std::string& uid) = 0;
    virtual void DesktopTypesHook(CTypesList& /*types*/, CRecordList& /*records*/) {}
    virtual void DesktopCategoriesHook(CCategoryList& /*categories*/) {}
    virtual void DesktopRecordsHook(CRecordList& /*records*/) {}
    virtual void DeviceTypesHook(CTypesList& /*types*/) {}
    virtual void DeviceCategoriesHook(CCategoryList& /*categories*/) {}
    virtual void DeviceRecordsHook(CRecordList& /*records*/) {}
};

class IDataBaseWriter
{
public:
    virtual ~IDataBaseWriter() = default;
    virtual void WriteCategories(const ItemVec& categories) = 0;
    virtual void WriteTypes(const ItemVec& types) = 0;
    virtual void WriteRecords(const ItemVec& records, const ItemVec& types) = 0;
    virtual void WriteCustomType(const CRecord& record, const CTypeItem* type, const std::string& uid) = 0;
    virtual bool Save() = 0;
};

class CXmlDeviceReader : public IDataBaseReader
{
public:
    // Loads the file; IsLoaded tells whether it was XML.
    CXmlDeviceReader(EXmlFamily family, const QString& path);
    ~CXmlDeviceReader() override;

    bool IsLoaded() const { return m_loaded; }
    // Decrypts values from now on with the master password's key; false
    // when no master password is set.
    bool EnableDecryption();

    bool ReadDBInfo(DeviceDBInfo& info) override;
    void ReadTypes(CTypesList& types) override;
    void ReadCategories(CCategoryList& categories) override;
    void ReadRecords(CRecordList& records, const CTypesList& types, const CCategoryList& categories) override;
    bool ReadCustomType(CRecord& record, const CTypeItem* type, const std::string& uid) override;

    // The 8-bit (UTF-8) text of an attribute's value.
    std::string DecryptField(const std::string& attribute) const;

private:
    EXmlFamily m_family;
    std::unique_ptr<CXMLDataBaseFile> m_file;
    bool m_loaded = false;
    std::unique_ptr<CBlowfish> m_cipher;
    bool m_decrypt = false;
    // The first custom type of each identifier, by its first 16 characters;
    // made at the first look-up.
    std::optional<std::unordered_map<std::string, int>> m_customTypes;
};

class CXmlDeviceWriter : public IDataBaseWriter
{
public:
    // Deletes the file at path and starts an empty document for it; values
    // are encrypted when encrypt is set and a master password is set.
    CXmlDeviceWriter(const QString& path, bool encrypt);
    ~CXmlDeviceWriter() override;

    bool IsEncrypting() const { return m_encrypt; }

    void WriteCategories(const ItemVec& categories) override;
    void WriteTypes(const ItemVec& types) override;
    void WriteRecords(const ItemVec& records, const ItemVec& types) override;
    void WriteCustomType(const CRecord& record, const CTypeItem* type, const std::string& uid) override;
    // False when the file could not be written.
    bool Save() override;

    std::string EncodeField(const std::string& text) const;

private:
    void WriteRecord(const CRecord& record, const CTypeItem* type);

    std::unique_ptr<CXMLDataBaseFile> m_file;
    std::unique_ptr<CBlowfish> m_cipher;
    bool m_encrypt = false;
};

namespace BlackBerrySync {
class CXMLDataBaseReader : public CXmlDeviceReader
{
public:
    explicit CXMLDataBaseReader(const QString& path) : CXmlDeviceReader(EXmlFamily::BlackBerry, path) {}
};
using CXMLDataBaseWriter = CXmlDeviceWriter;
} // namespace BlackBerrySync

namespace WP7Sync {
class CXMLDataBaseReader : public CXmlDeviceReader
{
public:
    explicit CXMLDataBaseReader(const QString& path) : CXmlDeviceReader(EXmlFamily::WindowsPhone7, path) {}
};
using CXMLDataBaseWriter = CXmlDeviceWriter;
} // namespace WP7Sync
