// The share payload: the send body as the service reads it, and the summary
// and details replies read back, with their edge cases in tables.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <sstream>

#include "FakeCloudCodec.h"
#include "SyncFixture.h"
#include "cloud/ShareChecks.h"
#include "cloud/SharePayload.h"
#include "core/BuiltinText.h"

namespace {

namespace pt = boost::property_tree;
using synctest::Text;

// The ä is one byte in Windows-1252 and two in UTF-8, so code that keyed the records with the
// wrong encoding would fail the tests that use this password.
const QString kSharePassword = QStringLiteral("pässwort");
// The same password in the ANSI code page (Windows-1252), as every client
// of the service types it: these bytes are the records' key.
const std::string kSharePasswordAnsi = "p\xe4sswort";

// A field as another client of the service writes it.
std::string F(const std::string& text)
{
    // Always keys with the code page bytes, so a reply built from these fields opens here if the
    // QString password is turned into the same bytes first.
    return peers::EncodeUnderKey(kSharePasswordAnsi, text);
}

// Malformed text makes read_json throw, which gtest reports as a failure of the running test. The
// tree holds scalars as strings, so the tests compare numbers as text, such as "2" for
// intNumRecords.
pt::ptree ReadJson(const std::string& text)
{
    pt::ptree tree;
    std::istringstream in(text);
    pt::read_json(in, tree);
    return tree;
}

// A property tree keeps its children in the order they were read, duplicates included. Comparing
// this list with a literal one therefore checks the order and the number of the keys as well as
// their names.
std::vector<std::string> Keys(const pt::ptree& tree)
{
    std::vector<std::string> keys;
    // The binding has to name both halves of the pair; the cast to void keeps the unused child
    // from raising a warning.
    for (const auto& [key, child] : tree) {
        (void)child;
        keys.push_back(key);
    }
    return keys;
}

std::string Decode(const std::string& field)
{
    std::string text;
    // ASSERT_TRUE needs a function returning void, so a failed decode is recorded here with the
    // field's text and the caller goes on with whatever is in text.
    EXPECT_TRUE(peers::DecodeUnderKey(kSharePasswordAnsi, field, text)) << field;
    return text;
}

class SharePayload : public synctest::WalletOnlyTest
{
protected:
    // Values are set by position from index 0, which the send body writes as v1. {"Mail", "",
    // "12345678"} thus gives title "Mail", an empty v2 and the third text in v3; positions past
    // the list are not touched.
    static CRecord MakeRecord(const std::vector<std::string>& values, const std::string& notes = {})
    {
        CRecord record;
        for (std::size_t i = 0; i < values.size(); ++i)
            record.SetValue(static_cast<int>(i), UserBytes(values[i]));
        record.SetNotes(UserBytes(notes));
        return record;
    }
    // Icon 7 and mask 5 are fixed so the send body test can look for "7" and "5" in the type
    // entry; the default labels supply "Date Mod" as the tenth. Tests that need another mask or
    // label change the returned group.
    static SShareGroup Group(const std::string& typeName, std::vector<CRecord> records)
    {
        SShareGroup group;
        group.type.SetNameText(QString::fromStdString(typeName));
        group.type.SetIconID(7);
        group.type.SetMask(5);
        group.type.SetDefaultLabels();
        group.records = std::move(records);
        return group;
    }
    // The input holds a pointer to the caller's groups, not a copy. It is used up before this
    // function returns, so a temporary list such as the one in Build({}) lives long enough.
    static std::string Build(const std::vector<SShareGroup>& groups, bool sendPassword = true)
    {
        SShareSendInput input;
        input.receiverEmail = QStringLiteral("bob@example.org");
        input.password = kSharePassword;
        input.sendPassword = sendPassword;
        input.groups = &groups;
        std::string body;
        EXPECT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::Ok);
        return body;
    }
};

// Compares the codec with an independent one, then checks that a wrong key, a bad alphabet and a
// cut field are each reported as a failure instead of giving garbled text.
TEST_F(SharePayload, FieldsUseTheServicesCipherAndRefuseAWrongKey)
{
    // The built-in key through the share field codec gives what the service's
    // own (independent) codec gives.
    const std::string builtin(vk::kBuiltinText, static_cast<std::size_t>(vk::kBuiltinKeyLength));
    // The lengths matter: 1 byte is a partial block, 8 bytes an exact one and 15 bytes just short
    // of two, while the umlauts bring in bytes above 0x7F.
    for (const std::string text : {"a", "12345678", "bob@example.org", "äöü"})
        EXPECT_EQ(share::EncodeField(builtin, text), peers::EncodeBuiltin(text)) << text;
    EXPECT_EQ(share::EncodeField("key", ""), "");
    // Eight bytes of text grow to 16 because a full block of padding follows a text that ends on a
    // block boundary. Base64 writes 16 bytes as six groups of four characters, hence 24.
    EXPECT_EQ(share::EncodeField("key", "12345678").size(), 24u);  // 16 bytes

    std::string text;
    const std::string field = share::EncodeField("right", "a secret value");
    EXPECT_TRUE(share::DecodeField("right", field, text));
    EXPECT_EQ(text, "a secret value");
    EXPECT_FALSE(share::DecodeField("wrong", field, text));
    EXPECT_FALSE(share::DecodeField("right", "not base64!", text));
    // The whole field is 24 characters. Its first 12 are still valid base64 but give 9 bytes,
    // which is no whole number of 8-byte blocks.
    EXPECT_FALSE(share::DecodeField("right", field.substr(0, 12), text));
}

TEST_F(SharePayload, SendBodyCarriesEveryGroupAndLeavesDeletedRecordsOut)
{
    // The deleted record sits in the second group next to a live one, so the count, the titles and
    // the record list below must each skip it without dropping its group.
    CRecord deleted = MakeRecord({"Deleted one", "gone"});
    deleted.SetDeleted(true);
    const std::vector<SShareGroup> groups{
        Group("Web Logins", {MakeRecord({"Mail", "", "12345678"}, "some notes")}),
        Group("Web Logins", {MakeRecord({"Bank"}), deleted}),
    };
    // With the flag off strMail is empty, but strTmpPwd still carries the password: the flag
    // decides about the mail alone.
    const pt::ptree body = ReadJson(Build(groups, false));

    EXPECT_EQ(Keys(body), (std::vector<std::string>{"strReceiverEmail", "strTmpPwd", "strMail", "intNumRecords",
                                                    "strRecordsTitle", "arrRecordDetails"}));
    std::string text;
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strReceiverEmail"), text));
    EXPECT_EQ(text, "bob@example.org");
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strTmpPwd"), text));
    EXPECT_EQ(text, kSharePasswordAnsi);  // in the code page, as the receiver types it
    EXPECT_EQ(body.get<std::string>("strMail"), "");
    EXPECT_EQ(body.get<std::string>("intNumRecords"), "2");
    // Titles go in group order, joined by ":-:", which is the separator ParseReceivedSummary
    // splits on.
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strRecordsTitle"), text));
    EXPECT_EQ(text, "Mail:-:Bank");

    const pt::ptree& types = body.get_child("arrRecordDetails.arrTypes");
    // Two groups with the same type name stay two entries. Types are numbered by group, not merged
    // by name, so a record's link is the position of its group.
    EXPECT_EQ(Keys(types), (std::vector<std::string>{"0", "1"}));
    const pt::ptree& type = types.get_child("1");
    EXPECT_EQ(Keys(type), (std::vector<std::string>{"name", "icon", "mask", "f1", "f2", "f3", "f4", "f5", "f6",
                                                    "f7", "f8", "f9", "f10"}));
    EXPECT_EQ(Decode(type.get<std::string>("name")), "Web Logins");
    EXPECT_EQ(Decode(type.get<std::string>("icon")), "7");
    EXPECT_EQ(Decode(type.get<std::string>("mask")), "5");
    EXPECT_EQ(Decode(type.get<std::string>("f10")), "Date Mod");

    const pt::ptree& records = body.get_child("arrRecordDetails.arrRecords");
    ASSERT_EQ(records.size(), 2u);  // the deleted record stays home
    const pt::ptree& first = records.begin()->second;
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"type", "notes", "v1", "v2", "v3", "v4", "v5", "v6", "v7",
                                                     "v8", "v9", "v10"}));
    // The link is a plain index into arrTypes, not encrypted like the texts around it.
    EXPECT_EQ(first.get<std::string>("type"), "0");
    EXPECT_EQ(Decode(first.get<std::string>("notes")), "some notes");
    EXPECT_EQ(first.get<std::string>("v2"), "");  // empty is not encrypted
    EXPECT_EQ(first.get<std::string>("v3").size(), 24u);
    // The second record belongs to the second group, so its link is "1" although both types are
    // called "Web Logins".
    EXPECT_EQ(std::next(records.begin())->second.get<std::string>("type"), "1");
}

TEST_F(SharePayload, SendBodyEdgeCases)
{
    // With the flag set the password is mailed.
    const std::vector<SShareGroup> one{Group("Notes", {MakeRecord({"x"})})};
    std::string text;
    ASSERT_TRUE(peers::DecodeBuiltin(ReadJson(Build(one, true)).get<std::string>("strMail"), text));
    EXPECT_EQ(text, kSharePasswordAnsi);

    // Nothing to send: the writer's empty objects.
    const pt::ptree empty = ReadJson(Build({}));
    // An empty JSON object reads as a node with empty data, so the two lookups below return "".
    // They also prove that the keys are present, since get throws for a missing path.
    EXPECT_EQ(empty.get<std::string>("intNumRecords"), "0");
    EXPECT_EQ(empty.get<std::string>("arrRecordDetails.arrTypes"), "");
    EXPECT_EQ(empty.get<std::string>("arrRecordDetails.arrRecords"), "");

    // A text longer than a field carries is refused, not cut.
    const std::vector<SShareGroup> tooLong{Group("Notes", {MakeRecord({"x"}, std::string(16377, 'n'))})};
    // The notes are 16377 bytes, a length written out instead of derived from
    // share::kMaxFieldBytes. Raising that limit to 16377 or more makes this case fail, while the
    // next test would follow the change.
    SShareSendInput input;
    input.receiverEmail = QStringLiteral("bob@example.org");
    input.password = kSharePassword;
    input.groups = &tooLong;
    std::string body;
    EXPECT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::FieldTooLong);
    EXPECT_TRUE(body.empty());
}

// A refused share names what is too long as the backups name a text they
// cut: the record by its title (hidden where its layout hides it) and type,
// then the field by its label; a label of the type copy by the record it
// belongs to; and the titles of many records, which travel together.
TEST_F(SharePayload, ATextTooLongIsNamedByItsRecordAndField)
{
    // One byte past the limit is the smallest text that must be refused, and taking it from the
    // constant keeps the cases right if the limit moves.
    const std::string over(share::kMaxFieldBytes + 1, 'x');
    // Index 2 gets the label "Password" and the other labels keep their defaults. That is why an
    // oversized value at index 2 is reported as "Password" and one at index 8 as "Field 9". The
    // mask is a parameter because mask 1 hides the title.
    const auto group = [](const char* type, int mask, CRecord record) {
        SShareGroup g = Group(type, {std::move(record)});
        g.type.SetMask(mask);
        g.type.SetFieldLabel(2, UserBytes("Password"));
        return g;
    };
    // The title goes to index 0 and the oversized text to the given index, so an index of 0 would
    // overwrite the title the expected message names.
    const auto value = [&](int index, const char* title) {
        CRecord record = MakeRecord({title});
        record.SetValue(index, UserBytes(over));
        return record;
    };
    // Each title is 18 bytes and fits by itself. Joined by the three-byte ":-:" they come to 1200
    // * 18 + 1199 * 3 = 25197 bytes, which is too long for the one field that carries them, so the
    // message names the titles together and no single record.
    std::vector<CRecord> many;
    for (int i = 0; i < 1200; ++i)
        many.push_back(MakeRecord({"Harbor record " + std::to_string(1000 + i)}));
    // With an empty title and the type "Unfiled" there is nothing to name the record by, so the
    // message falls back to "A record without title". The oversized label at index 3 is counted
    // from one, as "label 4", since its own text is what is too long.
    SShareGroup unfiled = group("Unfiled", 0, MakeRecord({""}));
    unfiled.type.SetFieldLabel(3, UserBytes(over));
    const struct
    {
        const char* what;
        std::vector<SShareGroup> groups;
        // The expected lines in group order. A share with two faults must report both, so the
        // search may not stop at the first one.
        QStringList named;
    } cases[] = {
        {"a value under its label", {group("Web Logins", 0, value(2, "Ship's log"))},
         {QStringLiteral("\"Ship's log\" (Web Logins): Password")}},
        {"notes of a record whose title is hidden", {group("Web Logins", 1, MakeRecord({"Ship's log"}, over))},
         {QStringLiteral("\"****\" (Web Logins): Notes")}},
        {"a label of a record without title or type", {unfiled},
         {QStringLiteral("A record without title: label 4")}},
        {"two records", {group("Bank", 0, value(8, "Vault")), group("Web Logins", 0, MakeRecord({"Mail"}, over))},
         {QStringLiteral("\"Vault\" (Bank): Field 9"), QStringLiteral("\"Mail\" (Web Logins): Notes")}},
        {"the titles of many records", {Group("Bank", std::move(many))},
         {QStringLiteral("The titles of the 1200 shared records together")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SShareSendInput input;
        input.receiverEmail = QStringLiteral("bob@example.org");
        input.password = kSharePassword;
        input.groups = &c.groups;
        std::string body;
        QStringList named;
        // The optional third argument collects the names; callers that only need the result leave
        // it out.
        EXPECT_EQ(CSharePayload::BuildSendRequest(input, body, &named), CSharePayload::EBuild::FieldTooLong);
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(named, c.named);
        // The message shown to the user closes with the names, one to a line, so anything added
        // after them breaks this check.
        EXPECT_TRUE(CSharePayload::TooLongMessage(named).endsWith(c.named.join(u'\n')));
    }
}

TEST_F(SharePayload, AShareWithNonAsciiTextsOpensWithAnotherClientBothWays)
{
    // Sent from here: another client reads the addresses and the password in
    // the code page, keys the records with the password's bytes there, and
    // reads the titles and the record texts as UTF-8.
    const std::vector<SShareGroup> groups{Group("Cartes", {MakeRecord({"Café", "", "zoë's pin"}, "àçè")})};
    SShareSendInput input;
    input.receiverEmail = QStringLiteral("zoë@example.org");
    input.password = QStringLiteral("Très sûr €5");
    input.groups = &groups;
    std::string sent;
    ASSERT_EQ(CSharePayload::BuildSendRequest(input, sent), CSharePayload::EBuild::Ok);
    const pt::ptree body = ReadJson(sent);
    // The literal is split before the 5 because a hex escape takes as many hex digits as follow:
    // "\x805" would be read as one oversized character. 0x80 is the euro sign in Windows-1252.
    const std::string typed = "Tr\xe8s s\xfbr \x80" "5";  // what the receiver types, in Windows-1252
    std::string text;
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strTmpPwd"), text));
    EXPECT_EQ(text, typed);
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strReceiverEmail"), text));
    EXPECT_EQ(text, "zo\xeb@example.org");
    // Unlike the password and the address, the titles stay UTF-8: é is the two bytes C3 A9 here,
    // while ë in the address above is the single byte EB.
    ASSERT_TRUE(peers::DecodeBuiltin(body.get<std::string>("strRecordsTitle"), text));
    EXPECT_EQ(text, "Caf\xc3\xa9");
    const pt::ptree& record = body.get_child("arrRecordDetails.arrRecords").begin()->second;
    // The key is the typed code page bytes, not the UTF-8 form of the password. Keying with the
    // latter would still let this client read its own shares but shut out the others.
    ASSERT_TRUE(peers::DecodeUnderKey(typed, record.get<std::string>("v1"), text));
    EXPECT_EQ(text, "Caf\xc3\xa9");
    ASSERT_TRUE(peers::DecodeUnderKey(typed, record.get<std::string>("notes"), text));
    EXPECT_EQ(text, "\xc3\xa0\xc3\xa7\xc3\xa8");
    ASSERT_TRUE(peers::DecodeUnderKey(typed, body.get<std::string>("arrRecordDetails.arrTypes.0.name"), text));
    EXPECT_EQ(text, "Cartes");

    // Sent by another client: its records open here with the same password,
    // and its sender address reads back whole.
    const std::string reply = R"({"intStatus":1,"arrRecordDetails":{"arrEncRecords":{"0":{"TYPE_UID":")" +
                              peers::Base64Encode("0") + R"(","VALUE1":")" + F("Gate") + R"("}},"arrEncTypes":{}}})";
    // The reply links its record to type "0" while arrEncTypes is empty. A link that finds no type
    // does not spoil the reply: the result is Ok and the record comes through.
    std::vector<std::unique_ptr<CRecord>> records;
    std::vector<std::unique_ptr<CTypeItem>> types;
    ASSERT_EQ(CSharePayload::ParseReceivedDetails(kSharePassword, reply, records, types),
              CSharePayload::EDetails::Ok);
    EXPECT_EQ(Text(records.at(0)->GetValue(0)), "Gate");
    std::vector<SharedRecordSummary> shares;
    ASSERT_TRUE(CSharePayload::ParseReceivedSummary(
        R"({"intStatus":1,"arrReceivedRecords":[{"intReferenceId":"3","strSenderEmail":")" +
            peers::EncodeBuiltin("zo\xeb@example.org") + R"("}]})",
        shares));
    EXPECT_EQ(shares.at(0).senderEmail, QStringLiteral("zoë@example.org"));

    // A character the code page lacks would reach the receiver as another
    // one: nothing is built.
    for (const auto& [receiver, password] : {std::pair{QStringLiteral("bob@example.org"), QStringLiteral("пароль")},
                                             std::pair{QStringLiteral("łukasz@example.org"), kSharePassword}}) {
        // Each pair has one faulty part, first the password and then the address, so neither check
        // can hide behind the other.
        input.receiverEmail = receiver;
        input.password = password;
        EXPECT_EQ(CSharePayload::BuildSendRequest(input, sent), CSharePayload::EBuild::NotInCodePage)
            << receiver.toStdString();
        // sent still held the body built at the top of this test, so this shows that a refusal
        // clears the output instead of leaving an old body that could be posted.
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(SharePayload, GroupsCopyTheTypeAsTheReceiverIsToSeeIt)
{
    CTypesList types;
    auto* logins = new CTypeItem;
    logins->SetNameText(QStringLiteral("Web Logins"));
    logins->SetIconID(21);
    logins->SetMask(2);
    logins->SetDefaultLabels();
    types.AddItem(logins);
    auto* gone = new CTypeItem;
    gone->SetNameText(QStringLiteral("Gone"));
    gone->SetDeleted(true);
    types.AddItem(gone);

    CRecord plain = MakeRecord({"Mail"});
    plain.SetTypeUID(logins->GetUID());
    EXPECT_EQ(share::MakeShareGroup(plain, types).type.GetNameText(), QStringLiteral("Web Logins"));
    EXPECT_EQ(share::MakeShareGroup(plain, types).type.GetIconID(), 21);

    // The record's UID still finds an entry in the list, but that type is deleted, so it counts as
    // no type. The copy then has the name "Unfiled", icon 24, mask 0 and default labels, and the
    // deleted type's name does not travel.
    CRecord orphan = MakeRecord({"Orphan"});
    orphan.SetTypeUID(gone->GetUID());
    const SShareGroup unfiled = share::MakeShareGroup(orphan, types);
    EXPECT_EQ(unfiled.type.GetNameText(), QStringLiteral("Unfiled"));
    EXPECT_EQ(unfiled.type.GetIconID(), 24);
    EXPECT_EQ(unfiled.type.GetMask(), 0);
    EXPECT_EQ(unfiled.type.GetFieldLabelText(0), QStringLiteral("Field 1"));

    // Label, mask and icon differ from the type's (mask 9 against 2, icon 33 against 21), so each
    // check shows which side a value came from. Only the name is taken from the type.
    CRecord custom = MakeRecord({"Custom"});
    custom.SetTypeUID(logins->GetUID());
    custom.SetCustom(1);
    custom.SetFieldLabels({QStringLiteral("PIN")});
    custom.SetMask(9);
    custom.SetIconID(33);
    const SShareGroup own = share::MakeShareGroup(custom, types);
    EXPECT_EQ(own.type.GetNameText(), QStringLiteral("Web Logins"));
    EXPECT_EQ(own.type.GetFieldLabelText(0), QStringLiteral("PIN"));
    EXPECT_EQ(own.type.GetMask(), 9);
    EXPECT_EQ(own.type.GetIconID(), 33);
}

TEST_F(SharePayload, SummaryTellsAnEmptyListFromOneThatCannotBeRead)
{
    using S = CSharePayload::ESummary;
    // The reference id decides whether an entry can be used. One entry without an id, or with one
    // that is no number such as "x9", makes the whole reply BadReply even when the entry before it
    // is good; a partial list is not handed out.
    const std::pair<std::string, S> cases[] = {
        {R"({"intStatus":1,"arrReceivedRecords":[]})", S::NoShares},
        {R"({"intStatus":1,"arrReceivedRecords":[{"intReferenceId":9}]})", S::Shares},
        {"not json", S::BadReply},
        {R"({"intStatus":1})", S::BadReply},
        {R"({"intStatus":1,"arrReceivedRecords":"busy"})", S::BadReply},
        {R"({"intStatus":1,"arrReceivedRecords":[{"intReferenceId":9},{"strSenderEmail":""}]})", S::BadReply},
        {R"({"intStatus":1,"arrReceivedRecords":[{"intReferenceId":"x9"}]})", S::BadReply},
    };
    for (const auto& [reply, expected] : cases) {
        std::vector<SharedRecordSummary> shares;
        EXPECT_EQ(CSharePayload::ReadReceivedSummary(reply, shares), expected) << reply;
        // The output must be empty for each result but Shares, including the reply whose first
        // entry could be read.
        EXPECT_EQ(shares.size(), expected == S::Shares ? 1u : 0u) << reply;
    }
}

TEST_F(SharePayload, SummaryReadsSharesAndTheirTitles)
{
    std::vector<SharedRecordSummary> shares;
    // This call answers false both for a reply it cannot read and for a good one with no shares.
    // Code that has to tell the two apart uses ReadReceivedSummary.
    EXPECT_FALSE(CSharePayload::ParseReceivedSummary("not json", shares));
    EXPECT_FALSE(CSharePayload::ParseReceivedSummary(R"({"intStatus":1,"arrReceivedRecords":[]})", shares));

    // The first entry is complete and the second has a time in no known form, which must not cost
    // the entry. The "unknown" member checks that extra keys are passed over.
    const std::string reply =
        R"({"intStatus":1,"unknown":"x","arrReceivedRecords":[)"
        R"({"intReferenceId":"42","strSenderEmail":")" + peers::EncodeBuiltin("alice@example.org") +
        R"(","intNumRecords":"3","strReceivedTime":"2026-01-05 14:30:00","strRecordsTitle":")" +
        peers::EncodeBuiltin("One:-:Two:-:Three") + R"("},)"
        R"({"intReferenceId":"7","strSenderEmail":")" + peers::EncodeBuiltin("carol@example.org") +
        R"(","intNumRecords":"1","strReceivedTime":"soon","strRecordsTitle":")" + peers::EncodeBuiltin("Only") +
        R"("}]})";
    ASSERT_TRUE(CSharePayload::ParseReceivedSummary(reply, shares));
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].referenceId, 42);
    EXPECT_EQ(shares[0].senderEmail, QStringLiteral("alice@example.org"));
    EXPECT_EQ(shares[0].numRecords, 3);
    EXPECT_EQ(shares[0].titles, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(shares[1].titles, (std::vector<std::string>{"Only"}));
    // Not a time in the service's form: shown as it came.
    EXPECT_EQ(shares[1].receivedTime, QStringLiteral("soon"));

    // Read as UTC, shown in local time.
    const QDateTime utc(QDate(2026, 1, 5), QTime(14, 30), Qt::UTC);
    // The expected text is computed through the machine's own time zone, so the test holds
    // wherever it runs.
    EXPECT_EQ(share::FormatReceivedTime("2026-01-05 14:30:00"),
              QLocale::c().toString(utc.toLocalTime(), QStringLiteral("MMM dd, yyyy @ hh:mm AP")));
    // Between UTC-12 and UTC+14 this moment falls on January 5 or 6, so the year can be checked
    // literally. It catches a fault in the format that the comparison above would share.
    EXPECT_TRUE(share::FormatReceivedTime("2026-01-05 14:30:00").contains(QStringLiteral(", 2026 @ ")));
}

// One row of the details table. records and types are JSON fragments without their outer braces,
// which the loop adds. A null check means that the parser must leave both output lists empty.
struct DetailsCase
{
    const char* name;
    std::string records;  // members of arrEncRecords
    std::string types;    // members of arrEncTypes
    QString password;
    CSharePayload::EDetails expected;
    std::function<void(const std::vector<std::unique_ptr<CRecord>>&,
                       const std::vector<std::unique_ptr<CTypeItem>>&)>
        check;
};

// Builds one entry as the service sends it. The link is plain base64 and the other texts are
// encrypted under the share password; base64 output needs no JSON escaping, so the pieces can be
// joined as strings. The caller supplies the entry's key.
std::string RecordJson(int link, const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string json = R"({"TYPE_UID":")" + peers::Base64Encode(std::to_string(link)) + "\"";
    for (const auto& [key, text] : fields)
        json += ",\"" + key + "\":\"" + F(text) + "\"";
    return json + "}";
}

// A type entry has the same form as a record, link included, so RecordJson writes it. Icon and
// mask are strings so that a case can send "", "-3" or a number out of range.
std::string TypeJson(int link, const std::string& name, const std::string& icon, const std::string& mask,
                     const std::string& label1 = "Label 1")
{
    return RecordJson(link, {{"NAME", name}, {"ICONID", icon}, {"MASK", mask}, {"FIELD1", label1},
                             {"FIELD10", "Date Mod"}});
}

TEST_F(SharePayload, DetailsEdgeCases)
{
    const std::vector<DetailsCase> cases{
        {"values and notes by exact key", R"("0":)" + RecordJson(0, {{"VALUE1", "one"}, {"VALUE10", ""},
                                                                     {"NOTES", "n"}, {"VALUE2", ""}}),
         R"("0":)" + TypeJson(0, "Web Logins", "21", "3"), kSharePassword, CSharePayload::EDetails::Ok,
         [](const auto& records, const auto& types) {
             ASSERT_EQ(records.size(), 1u);
             // VALUE1 and VALUE10 share a prefix. Matching by prefix could let the empty tenth
             // value overwrite "one" or land in the wrong place, so the first and the tenth are
             // both checked.
             EXPECT_EQ(Text(records[0]->GetValue(0)), "one");
             EXPECT_EQ(Text(records[0]->GetValue(9)), "");
             EXPECT_EQ(Text(records[0]->GetValue(1)), "");
             EXPECT_EQ(Text(records[0]->GetNotes()), "n");
             // A parsed record has no id yet; the records get distinct ones when they are stored
             // in the wallet.
             EXPECT_EQ(records[0]->GetDUID(), 0);
             ASSERT_EQ(types.size(), 1u);
             EXPECT_EQ(types[0]->GetIconID(), 21);
             EXPECT_EQ(types[0]->GetMask(), 3);
             EXPECT_EQ(Text(types[0]->GetFieldLabel(0)), "Label 1");
             EXPECT_EQ(Text(types[0]->GetFieldLabel(9)), "Date Mod");
         }},
        // As an import keeps it: a text that reads as no date stays as it
        // stands, and so does an empty one.
        {"tenth value: every text takes the long form an import gives it",
         R"("0":)" + RecordJson(0, {{"VALUE10", "2013-01-05 14:30:00 +0100"}}) + R"(,"1":)" +
             RecordJson(0, {{"VALUE10", "january 5, 2013"}}) + R"(,"2":)" +
             RecordJson(0, {{"VALUE10", "next Tuesday"}}) + R"(,"3":)" + RecordJson(0, {{"VALUE10", "garbage"}}) +
             R"(,"4":)" + RecordJson(0, {{"VALUE10", "ten"}}) + R"(,"5":)" +
             RecordJson(0, {{"VALUE10", "march 5, 2024"}}) + R"(,"6":)" + RecordJson(0, {{"VALUE10", ""}}),
         "", kSharePassword, CSharePayload::EDetails::Ok,
         [](const auto& records, const auto&) {
             // The first text loses its time and its offset and keeps the date as written, and
             // "january 5, 2013" gains a capital and a two-digit day. The sent texts and these
             // results are matched by position.
             const char* const kept[] = {"January 05, 2013", "January 05, 2013", "next Tuesday", "garbage",
                                         "ten",              "March 05, 2024",   ""};
             ASSERT_EQ(records.size(), std::size(kept));
             for (std::size_t i = 0; i < std::size(kept); ++i)
                 EXPECT_EQ(Text(records[i]->GetValue(9)), kept[i]) << "record " << i;
         }},
        {"icon ids outside the built-in icons become 24",
         R"("0":)" + RecordJson(0, {{"VALUE1", "r"}}),
         R"("0":)" + TypeJson(0, "A", "999", "") + R"(,"1":)" + TypeJson(1, "B", "1000", "") + R"(,"2":)" +
             TypeJson(2, "C", "329", "") + R"(,"3":)" + TypeJson(3, "D", "", "") + R"(,"4":)" +
             TypeJson(4, "E", "-3", ""),
         kSharePassword, CSharePayload::EDetails::Ok,
         [](const auto&, const auto& types) {
             // 329 is accepted as it stands. 999, 1000, an empty text and -3 each become 24, the
             // icon an "Unfiled" type is sent with. An empty mask reads as 0.
             ASSERT_EQ(types.size(), 5u);
             EXPECT_EQ(types[0]->GetIconID(), 24);
             EXPECT_EQ(types[1]->GetIconID(), 24);
             EXPECT_EQ(types[2]->GetIconID(), 329);
             EXPECT_EQ(types[3]->GetIconID(), 24);
             EXPECT_EQ(types[4]->GetIconID(), 24);
             EXPECT_EQ(types[0]->GetMask(), 0);
         }},
        {"an Unfiled entry lends its labels to its own records only",
         R"("0":)" + RecordJson(0, {{"VALUE1", "typed"}}) + R"(,"1":)" + RecordJson(1, {{"VALUE1", "loose"}}),
         R"("0":)" + TypeJson(0, "Web Logins", "21", "0") + R"(,"1":)" + TypeJson(1, "unfiled", "5", "2", "Own"),
         kSharePassword, CSharePayload::EDetails::Ok,
         [](const auto& records, const auto& types) {
             // The name is matched without regard to case, and the entry does not come out as a
             // type, so the receiver's wallet gains no type called "unfiled". Its label, icon 5
             // and mask 2 move to the record linked to it as that record's own layout, while the
             // record linked to "Web Logins" stays uncustomised.
             ASSERT_EQ(types.size(), 1u);
             ASSERT_EQ(records.size(), 2u);
             EXPECT_FALSE(records[0]->IsCustom());
             EXPECT_EQ(records[0]->GetDUID(), 0);
             EXPECT_TRUE(records[1]->IsCustom());
             EXPECT_EQ(Text(records[1]->GetOwnLabel(0)), "Own");
             EXPECT_EQ(records[1]->GetIconID(true), 5);
             EXPECT_EQ(records[1]->GetMask(true), 2);
         }},
        {"a wrong password opens nothing", R"("0":)" + RecordJson(0, {{"VALUE1", "secret title"}}), "",
         QStringLiteral("wrong"), CSharePayload::EDetails::BadText, nullptr},
        // Texts that are no UTF-8 (an older program's Latin-1) show only
        // their padding: they open beside a text taken alone (the type's
        // icon and mask are always such texts), never under a wrong password.
        {"texts that are no UTF-8 open beside others",
         R"("0":)" + RecordJson(0, {{"VALUE1", "Caf\xE9"}, {"NOTES", std::string(40, '\xFF') + "\xC0\xAF\xE2\x82"}}),
         R"("0":)" + TypeJson(0, "Typ\xE9", "21", "3"), kSharePassword, CSharePayload::EDetails::Ok,
         [](const auto& records, const auto& types) {
             ASSERT_EQ(records.size(), 1u);
             // The bytes are compared as they were sent: nothing is converted to UTF-8 or replaced
             // on the way in.
             EXPECT_EQ(Text(records[0]->GetValue(0)), "Caf\xE9");
             EXPECT_EQ(Text(records[0]->GetNotes()), std::string(40, '\xFF') + "\xC0\xAF\xE2\x82");
             ASSERT_EQ(types.size(), 1u);
             EXPECT_EQ(Text(types[0]->GetName()), "Typ\xE9");
         }},
        {"texts that are no UTF-8 under a wrong password",
         R"("0":)" + RecordJson(0, {{"VALUE1", "Caf\xE9"}}), R"("0":)" + TypeJson(0, "Typ\xE9", "21", "3"),
         QStringLiteral("wrong"), CSharePayload::EDetails::BadText, nullptr},
        {"a text that is no UTF-8 with nothing beside it", R"("0":)" + RecordJson(0, {{"VALUE1", "Caf\xE9"}}), "",
         kSharePassword, CSharePayload::EDetails::BadText, nullptr},
        {"a share without records", "", R"("0":)" + TypeJson(0, "A", "1", "0"), kSharePassword,
         CSharePayload::EDetails::Empty, nullptr},
    };
    for (const DetailsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = R"({"intStatus":1,"arrRecordDetails":{"arrEncRecords":{)" + c.records +
                                  R"(},"arrEncTypes":{)" + c.types + "}}}";
        std::vector<std::unique_ptr<CRecord>> records;
        std::vector<std::unique_ptr<CTypeItem>> types;
        EXPECT_EQ(CSharePayload::ParseReceivedDetails(c.password, reply, records, types), c.expected);
        // In the rows without a check the share did not open or held no records. The lists must
        // then be empty, even for the row whose reply did contain a readable type.
        if (c.check)
            c.check(records, types);
        else
            EXPECT_TRUE(records.empty() && types.empty());
    }
    // Broken JSON stands outside the table because the loop wraps each row in a well-formed reply.
    // BadReply is told apart from BadText, which the table expects for a wrong password.
    std::vector<std::unique_ptr<CRecord>> records;
    std::vector<std::unique_ptr<CTypeItem>> types;
    EXPECT_EQ(CSharePayload::ParseReceivedDetails(kSharePassword, "{broken", records, types),
              CSharePayload::EDetails::BadReply);
}

TEST(ShareInfoChecks, ComeInOrderAndStopAtTheFirst)
{
    // Written with capitals so that the second row, all in lower case, is still recognised as the
    // user's own address.
    const QString me = QStringLiteral("Alice@Example.org");
    struct Case
    {
        const char* email;
        const char* password;
        const char* confirm;
        // The number of the message to show, or 0 when nothing is wrong. The rows go in the order
        // of the checks: each one mends the fault of an earlier row and meets the next. "ab" typed
        // twice is refused and "abc" passes, so three characters is the shortest password
        // accepted.
        int message;
    } cases[] = {
        {"", "", "", 255},
        {"alice@example.org", "", "", 259},  // letter case does not matter
        {"not an address", "", "", 256},
        {"bob@example.org", "", "", 238},
        {"bob@example.org", "abc", "abd", 239},
        {"bob@example.org", "ab", "ab", 252},
        {"bob@example.org", "abc", "abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(share::ShareInfoProblem(QString::fromUtf8(c.email), QString::fromUtf8(c.password),
                                          QString::fromUtf8(c.confirm), me),
                  c.message)
            << c.email << " / " << c.password;

    // What the code page carries goes; anything else is named before sending.
    EXPECT_TRUE(share::CodePageProblem(QStringLiteral("zoë@example.org"), QStringLiteral("Très sûr €5")).isEmpty());
    // Each call has one part that Windows-1252 cannot hold, and the text returned must say which.
    // An empty text, as in the check above, means there is no problem.
    EXPECT_TRUE(share::CodePageProblem(QStringLiteral("łukasz@example.org"), QStringLiteral("abc"))
                    .contains(QStringLiteral("email address")));
    EXPECT_TRUE(share::CodePageProblem(QStringLiteral("bob@example.org"), QStringLiteral("пароль"))
                    .contains(QStringLiteral("password")));
    // The password can also be checked without an address, and one bad character among good ones
    // is enough to refuse it.
    EXPECT_TRUE(share::SharePasswordCodePageProblem(QStringLiteral("ab✓c")).contains(QStringLiteral("password")));
}

}  // namespace
