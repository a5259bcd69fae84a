// The XML wallet file of the BlackBerry and Windows Phone 7 apps: written by
// our writer and read back by our reader, and the reader's rules on files
// written by hand.
#include "XmlHandheldFixture.h"

#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/MasterPwdMgr.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/XmlDeviceDatabase.h"

using namespace xmltest;

namespace {

// Fixture for tests that write or read one wallet file, m_path, in the test's own home folder. The
// reader and the writer are given no password by the tests, so the one SetUp puts into the master
// password manager has to match the default of EncHex and DecHex.
class XmlDeviceDatabase : public XmlSyncTest
{
protected:
    void SetUp() override
    {
        XmlSyncTest::SetUp();
        CMasterPwdMgr::GetInstance()->SetPassword(PasswordKeyBytes(kWalletPassword));
        m_path = QString::fromStdString(home.Base()) + "/handheld.xml";
    }
    void TearDown() override
    {
        // The manager is a singleton that outlives the test. Without this the password would still
        // be set when the next test starts.
        CMasterPwdMgr::GetInstance()->SetPassword({});
        XmlSyncTest::TearDown();
    }
    template <typename T>
    T* Own(std::unique_ptr<T> item)
    {
        // The pool takes ownership and hands back a base pointer, hence the cast. The raw pointers
        // stay usable for as long as the fixture holds m_pool, so a test can put one item into
        // several lists.
        return static_cast<T*>(m_pool.Own(std::move(item)));
    }
    CRecord* Rec(std::int32_t id, const std::string& title)
    {
        auto* r = Own(std::make_unique<CRecord>());
        r->SetUID(UidOf(id));
        r->SetDUID(id);
        r->SetValue(0, UserBytes(title));
        // Gives each record a stamp that can be told from the others: id 10 gets 1010, which the
        // round trip checks.
        r->SetTimeStamp(1000 + id);
        return r;
    }
    // Reads the file with decryption on, as the controller does after the
    // verifiers matched.
    void Read(EXmlFamily family, CCategoryList& categories, CTypesList& types, CRecordList& records, bool decrypt = true)
    {
        CXmlDeviceReader reader(family, m_path);
        // A failed ASSERT here leaves only Read, not the calling test. Callers therefore assert
        // the list counts before they take item 0.
        ASSERT_TRUE(reader.IsLoaded());
        if (decrypt) {
            ASSERT_TRUE(reader.EnableDecryption());
        }
        // ReadRecords is handed the types and categories to link against, so both lists have to be
        // filled first.
        reader.ReadCategories(categories);
        reader.ReadTypes(types);
        reader.ReadRecords(records, types, categories);
    }
    // pugixml nodes are handles into their document, so callers keep the returned document in a
    // variable for as long as they use its nodes.
    pugi::xml_document Raw() const
    {
        pugi::xml_document doc;
        doc.load_string(ReadAll(m_path).c_str());
        return doc;
    }

    CMergeItems m_pool;
    QString m_path;
};

// Covers both directions: four kinds of record, a category and a type go through the writer, the
// raw XML is checked, and then each family's reader has to give the same items back.
TEST_F(XmlDeviceDatabase, WrittenAndReadBack)
{
    auto* category = Own(std::make_unique<CCategoryItem>());
    category->SetUID(UidOf(1));
    category->SetName(UserBytes("Banking"));
    category->SetTimeStamp(77);
    auto* gone = Own(std::make_unique<CCategoryItem>());
    gone->SetUID(UidOf(2));
    gone->SetName(UserBytes("Deleted"));
    // A deleted category is left out of the file, so one Category element is expected from the two
    // items passed in.
    gone->SetDeleted(true);
    auto* type = Own(std::make_unique<CTypeItem>());
    type->SetUID(UidOf(3));
    type->SetName(UserBytes("Login"));
    type->SetIconID(5);
    // Bit 16 is set on purpose: 0x10002 is written, but the type comes back with mask 2.
    type->SetMask(0x10002);
    type->SetFieldLabel(0, UserBytes("User"));
    type->SetFieldLabel(1, UserBytes("Password"));
    type->SetTimeStamp(88);

    CRecord* typed = Rec(10, "typed");  // its type's labels: no custom type
    typed->SetType(type);
    typed->SetCategoryUID(category->GetUID());
    // Index 9 is attribute value10, since the attributes count from one. The text becomes
    // 2012-03-05 00:00:00 +0000 in the file, and the reader turns it back into this form.
    typed->SetValue(9, UserBytes("March 05, 2012"));
    // Holds a two-byte UTF-8 character and characters that XML reserves, so a fault in either
    // encoding would show up when the notes are compared after reading.
    typed->SetNotes(UserBytes("a note \xC3\xA9 & <more>"));
    typed->SetAttachmentName(UserBytes("scan.pdf"));
    typed->SetAttachmentKey(UserBytes("key"));
    CRecord* own = Rec(11, "own labels");  // a type, but labels of its own
    own->SetType(type);
    // The own flag together with a changed icon, mask and label gives this record a CustomType
    // element although it also has a type.
    own->SetCustom(1);
    own->SetIconID(7);
    own->SetMask(4);
    own->SetOwnLabel(0, UserBytes("PIN"));
    CRecord* unfiled = Rec(-1, "no type");  // record id 0xFFFFFFFF
    CRecord* deleted = Rec(13, "deleted");
    // Deleted records are skipped like deleted categories: four records go in and three Record
    // elements come out.
    deleted->SetDeleted(true);

    {
        CXmlDeviceWriter writer(m_path, true);
        ASSERT_TRUE(writer.IsEncrypting());
        // The order of the calls is the order of the elements in the file: categories, then types,
        // then records.
        writer.WriteCategories({category, gone});
        writer.WriteTypes({type});
        writer.WriteRecords({typed, own, unfiled, deleted}, {type});
        ASSERT_TRUE(writer.Save());
    }
    EXPECT_EQ(QFile::permissions(m_path) & 0077, 0);

    // The file: elements in their order, Flags 0, no DBInfo, every text
    // encrypted, the date in the handheld's layout.
    const pugi::xml_document doc = Raw();
    std::vector<std::string> order;
    for (const pugi::xml_node& n : doc.document_element().children())
        order.push_back(n.name());
    EXPECT_EQ(std::string(doc.document_element().name()), "Vellkeep5");
    // A CustomType stands directly before the record that uses it. The typed record has none, the
    // other two live records have one each, which makes seven elements.
    EXPECT_EQ(order, (std::vector<std::string>{"Category", "Type", "Record", "CustomType", "Record", "CustomType",
                                               "Record"}));
    const pugi::xml_node first = doc.document_element().child("Record");
    EXPECT_EQ(DecHex(first.attribute("value10").value()), "2012-03-05 00:00:00 +0000");
    // Encrypting an empty text still yields one 8-byte Blowfish block, so 16 hexadecimal digits
    // and not an empty attribute. The reader has to turn it back into an empty value.
    EXPECT_EQ(std::string(first.attribute("value2").value()).size(), 16u);  // an empty text, encrypted
    EXPECT_EQ(std::string(first.attribute("Flags").value()), "0");
    EXPECT_EQ(std::string(first.attribute("hasCustomFields").value()), "0");
    EXPECT_EQ(DecHex(doc.document_element().child("Category").attribute("Name").value()), "Banking");
    // The last element is the record without a type, so the one before it is its custom type.
    const pugi::xml_node unfiledType = doc.document_element().last_child().previous_sibling();
    EXPECT_EQ(DecHex(unfiledType.attribute("Name").value()), "Unfiled");
    // The record id is written unsigned: -1 becomes 4294967295, and the reader brings it back to
    // -1.
    EXPECT_EQ(std::string(doc.document_element().last_child().attribute("dUID").value()), "4294967295");
    // This is the first record's title. Finding it in the raw file would mean that a value was
    // written in the clear.
    EXPECT_EQ(ReadAll(m_path).find("typed"), std::string::npos);

    for (const EXmlFamily family : {EXmlFamily::BlackBerry, EXmlFamily::WindowsPhone7}) {
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        Read(family, categories, types, records);
        ASSERT_EQ(categories.GetCount(), 1);
        const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(0));
        EXPECT_EQ(c->GetUID(), UidOf(1));
        EXPECT_EQ(c->GetName().GetText(), "Banking");
        EXPECT_EQ(c->GetTimeStamp(), 77);
        ASSERT_EQ(types.GetCount(), 1);
        const auto* t = static_cast<const CTypeItem*>(types.GetAt(0));
        EXPECT_EQ(t->GetName().GetText(), "Login");
        EXPECT_EQ(t->GetIconID(), 5);
        EXPECT_EQ(t->GetMask(), 2);
        EXPECT_EQ(t->GetFieldLabel(1).GetText(), "Password");
        EXPECT_TRUE(t->GetFieldLabel(2).IsEmpty());
        ASSERT_EQ(records.GetCount(), 3);
        const auto* r0 = static_cast<const CRecord*>(records.GetAt(0));
        EXPECT_EQ(r0->GetDUID(), 10);
        // Compares pointers: the record has to refer to the very object in the types list, not to
        // a copy with the same content.
        EXPECT_EQ(r0->GetType(), t);
        EXPECT_FALSE(r0->IsCustom());
        EXPECT_EQ(r0->GetCategoryUID(), UidOf(1));
        EXPECT_EQ(r0->GetValue(9).GetText(), "March 05, 2012");
        EXPECT_TRUE(r0->GetValue(1).IsEmpty());
        EXPECT_EQ(r0->GetNotes().GetText(), "a note \xC3\xA9 & <more>");
        EXPECT_EQ(r0->GetAttachmentName().GetText(), "scan.pdf");
        EXPECT_EQ(r0->GetTimeStamp(), 1010);
        const auto* r1 = static_cast<const CRecord*>(records.GetAt(1));
        // What the CustomType element carries (icon, mask, labels) lands on the record itself. The
        // types list stays at one entry.
        EXPECT_TRUE(r1->IsCustom());
        EXPECT_EQ(r1->GetIconID(), 7);
        EXPECT_EQ(r1->GetMask(), 4);
        EXPECT_EQ(r1->GetOwnLabel(0).GetText(), "PIN");
        const auto* r2 = static_cast<const CRecord*>(records.GetAt(2));
        EXPECT_EQ(r2->GetDUID(), -1);
        EXPECT_EQ(r2->GetValue(0).GetText(), "no type");
    }
}

// A record with the own flag gets a custom type only when something differs from the defaults: an
// icon other than 24, a mask other than 0 or a renamed label. A record with neither a type nor the
// flag gets one even with all the defaults.
TEST_F(XmlDeviceDatabase, WhichRecordsGetACustomType)
{
    struct Case
    {
        const char* name;
        bool own;
        std::int32_t icon;
        std::int32_t mask;
        bool renamed;
        bool customType;
    };
    const std::vector<Case> cases = {
        {"own flag, placeholders, icon 24", true, 24, 0, false, false},
        {"own flag, icon 25", true, 25, 0, false, true},
        {"own flag, a mask", true, 24, 1, false, true},
        {"own flag, a label of its own", true, 24, 0, true, true},
        {"neither type nor own flag", false, 24, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecord* r = Rec(20, "r");
        r->SetType(nullptr);
        // The writer gets an empty type list below, so this identifier cannot be resolved and the
        // record counts as having no type.
        r->SetTypeUID(UidOf(99));  // a type the list does not have
        r->SetCustom(c.own ? 1 : 0);
        r->SetIconID(c.icon);
        r->SetMask(c.mask);
        if (c.renamed)
            r->SetOwnLabel(3, UserBytes("Serial"));
        {
            CXmlDeviceWriter writer(m_path, true);
            writer.WriteRecords({r}, {});
            ASSERT_TRUE(writer.Save());
        }
        const pugi::xml_document doc = Raw();
        const pugi::xml_node custom = doc.document_element().child("CustomType");
        // A missing child is a null node, which converts to false. The explicit cast gives
        // EXPECT_EQ a real bool to compare.
        EXPECT_EQ(static_cast<bool>(custom), c.customType);
        if (custom) {
            EXPECT_EQ(DecHex(custom.attribute("Name").value()), "Unfiled");
            // The two identifiers tie the record to its custom type. Both are wrapped in
            // std::string because pugixml returns C strings, which would otherwise be compared by
            // address.
            EXPECT_EQ(std::string(custom.attribute("UID").value()),
                      std::string(doc.document_element().child("Record").attribute("CustomTypeUID").value()));
        }
    }
}

// One hand-written file is read by both families. Its root has another name and its DBInfo sits
// one level deeper, and the reader has to accept both.
TEST_F(XmlDeviceDatabase, ReaderRules)
{
    const std::string name = EncHex("Cat");
    // An encrypted empty text, which is not the same as an empty attribute: it only proves to be
    // empty once it has been decrypted.
    const std::string empty = EncHex("");
    const std::string xml =
        "<Other><Nested>" +
        Element("DBInfo", {{"DatabaseName", "Mine"}, {"DatabaseVersion", "9"}, {"UserName", "P\xC3\xA4t"},
                           {"UserMailID", "p@x"}, {"DateCreated", "12.5"}}) +
        "</Nested>" + Element("Category", {{"UID", HexId(1)}, {"Name", name}, {"isModified", "1"}}) +
        Element("Category", {{"UID", HexId(2)}, {"Name", empty}}) +
        Element("Type", {{"UID", HexId(3)}, {"Name", empty}, {"IconID", "99999"}}) +
        Element("Record", {{"UID", HexId(4)}, {"dUID", "4"}, {"Flags", "17"}, {"hasCustomFields", "1"},
                           {"CustomTypeUID", HexId(77)}, {"isDeleted", "1"}}) +
        "</Other>";
    ASSERT_TRUE(WriteAll(m_path, xml));

    struct Case
    {
        EXmlFamily family;
        int version;
        bool local;
    };
    // The families differ on the same input. BlackBerry finds no version under DatabaseVersion and
    // reports 0, and its record is not local; Windows Phone 7 reads version 9 and a local record.
    for (const Case& c : {Case{EXmlFamily::BlackBerry, 0, false}, Case{EXmlFamily::WindowsPhone7, 9, true}}) {
        CXmlDeviceReader reader(c.family, m_path);
        DeviceDBInfo info;
        // DBInfo is read before decryption is enabled, because its texts stand in the file
        // unencrypted.
        ASSERT_TRUE(reader.ReadDBInfo(info));
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.name, "Mine");
        EXPECT_EQ(info.text6, QStringLiteral("P\u00E4t"));
        EXPECT_EQ(info.text7, "p@x");
        EXPECT_DOUBLE_EQ(info.creationTime, 12.5);
        // The element has no PasswordCrib attribute, which leaves the verifier empty and is not a
        // read error.
        EXPECT_TRUE(info.verifier.empty());

        // Before decryption a hexadecimal name is taken as it stands.
        CCategoryList plain;
        reader.ReadCategories(plain);
        // Both categories count here, since the second name is still a run of hexadecimal digits.
        // After decryption it is empty and only one category remains.
        ASSERT_EQ(plain.GetCount(), 2);
        EXPECT_EQ(static_cast<CCategoryItem*>(plain.GetAt(0))->GetName().GetText(), name);

        ASSERT_TRUE(reader.EnableDecryption());
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        reader.ReadCategories(categories);
        reader.ReadTypes(types);
        reader.ReadRecords(records, types, categories);
        ASSERT_EQ(categories.GetCount(), 1);  // the empty name drops the category
        // Follows from isModified being 1 in the file.
        EXPECT_FALSE(categories.GetAt(0)->IsSynced());
        ASSERT_EQ(types.GetCount(), 1);  // an empty type name does not
        // An icon number out of range is not taken over, but the type itself is kept.
        EXPECT_NE(static_cast<CTypeItem*>(types.GetAt(0))->GetIconID(), 99999);
        ASSERT_EQ(records.GetCount(), 1);
        const auto* r = static_cast<const CRecord*>(records.GetAt(0));
        EXPECT_EQ(r->IsLocal(), c.local);
        // Unlike the writer, the reader keeps deleted records and passes the mark on.
        EXPECT_TRUE(r->IsDeleted());
        EXPECT_FALSE(r->IsCustom());  // no such custom type: labels as made
        EXPECT_EQ(r->GetOwnLabel(0).GetText(), "Field 0");
    }
    // Cut off inside a tag, so parsing fails and the reader reports that it is not loaded.
    ASSERT_TRUE(WriteAll(m_path, "<Vellkeep5><Record"));
    EXPECT_FALSE(CXmlDeviceReader(EXmlFamily::BlackBerry, m_path).IsLoaded());
}

// A type the file marks deleted is not written back, so it gives its records
// no labels: they read the same after a write, also when a type that is not
// deleted comes later under the same identifier.
TEST_F(XmlDeviceDatabase, ARecordOfADeletedTypeReadsTheSameOnceWritten)
{
    const std::string deleted = Element(
        "Type", {{"UID", HexId(3)}, {"Name", EncHex("Old")}, {"IconID", "21"}, {"field1", EncHex("Gone")}, {"isDeleted", "1"}});
    const std::string live =
        Element("Type", {{"UID", HexId(3)}, {"Name", EncHex("Login")}, {"IconID", "22"}, {"field1", EncHex("User")}});
    // Has no custom type and refers to identifier 3, which both type elements share, so its labels
    // depend on which of them the reader links.
    const std::string record =
        Element("Record", {{"UID", HexId(4)}, {"dUID", "4"}, {"TypeUID", HexId(3)}, {"value1", EncHex("title")}});
    struct Case
    {
        const char* name;
        std::string types;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"deleted type alone", deleted, "Field 0|Field 1|Field 2|Field 3|Field 4|Field 5|Field 6|Field 7|Field 8|Field 9|0"},
        {"then a live one of the same identifier", deleted + live, "User||||||||||22"},
    };
    // Joins the ten labels and the icon number with bars. For the live type that is User, nine
    // empty labels and 22, hence ten bars in a row.
    const auto shown = [](const CRecordList& records) {
        QStringList labels;
        const auto* r = static_cast<const CRecord*>(records.GetAt(0));
        r->GetFieldLabels(labels);
        return (labels.join(u'|') + u'|' + QString::number(r->GetIconID())).toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(m_path, "<Vellkeep5>" + c.types + record + "</Vellkeep5>"));
        // The second read fills lists of its own, so nothing left over from the first can satisfy
        // its checks.
        CCategoryList categories, categoriesAgain;
        CTypesList types, typesAgain;
        CRecordList records, recordsAgain;
        Read(EXmlFamily::BlackBerry, categories, types, records);
        ASSERT_EQ(records.GetCount(), 1);
        EXPECT_EQ(shown(records), c.shown);
        {
            // Writes over the file the items were read from. The reader was local to Read and is
            // gone by now.
            CXmlDeviceWriter writer(m_path, true);
            ItemVec typeItems;
            for (int i = 0; i < types.GetCount(); ++i)
                typeItems.push_back(types.GetAt(i));
            writer.WriteTypes(typeItems);
            writer.WriteRecords({records.GetAt(0)}, typeItems);
            ASSERT_TRUE(writer.Save());
        }
        // From here on the file is the writer's, not the hand-written one, and the expected text
        // is the same.
        Read(EXmlFamily::BlackBerry, categoriesAgain, typesAgain, recordsAgain);
        ASSERT_EQ(recordsAgain.GetCount(), 1);
        EXPECT_EQ(shown(recordsAgain), c.shown);
    }
}

TEST_F(XmlDeviceDatabase, AnEmptyWalletIsTheRootAlone)
{
    CXmlDeviceWriter writer(m_path, true);
    ASSERT_TRUE(writer.Save());
    // Compares the whole file: without any Write call, Save leaves a self-closed root, with no XML
    // declaration and no line break.
    EXPECT_EQ(ReadAll(m_path), "<Vellkeep5/>");
}

} // namespace
