// The secure-sharing scripts of the fake service. "sendRecords.php" checks
// the body field by field (every encrypted field canonical base64 of whole
// blocks, or empty) and keeps the share for the receiver; the receiving
// scripts hand it out under the receiver's session only, the details only
// for the share password the sender chose. Times go out as UTC
// "yyyy-MM-dd HH:mm:ss".
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <ctime>
#include <sstream>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"

namespace peers {
namespace {

namespace pt = boost::property_tree;

// A refusal is still an HTTP 200 reply; only intStatus and the message tell the client.
FakeReply Refused(const std::string& why)
{
    return JsonReply().Int("intStatus", 0).Text("strErrorMsg", why).Reply();
}

bool IsEncryptedField(const std::string& text)
{
    // Empty stands for a field that was not filled in. Otherwise 16 decoded bytes pass and 12 do
    // not.
    if (text.empty())
        return true;
    std::string bytes;
    return Base64Decode(text, bytes) && !bytes.empty() && bytes.size() % 8 == 0;
}

// Digits only and at most six of them, so the std::stoul and std::stol calls that follow cannot
// throw or overflow.
bool IsIndex(const std::string& text)
{
    if (text.empty() || text.size() > 6)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string Json(const pt::ptree& tree)
{
    std::ostringstream out;
    pt::write_json(out, tree, false);
    std::string text = out.str();
    // write_json ends its output with a line break, which is removed so that the text can be
    // embedded in a reply.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Copies the encrypted fields of a sent item under the names the receiver
// reads; false when one is not an encrypted field.
bool CopyFields(const pt::ptree& from, pt::ptree& to, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [sent, received] : names) {
        // A missing field reads as empty and is still written, so the receiver finds every name.
        // On failure the target may be partly filled, and the callers then drop it.
        const std::string value = from.get<std::string>(pt::ptree::path_type(sent, '\0'), "");
        if (!IsEncryptedField(value))
            return false;
        to.put(pt::ptree::path_type(received, '\0'), value);
    }
    return true;
}

// Pairs of sent and received names, from "f1" and "FIELD1" to "f10" and "FIELD10"; RecordNames
// does the same for values.
std::vector<std::pair<std::string, std::string>> TypeNames()
{
    std::vector<std::pair<std::string, std::string>> names{{"name", "NAME"}, {"icon", "ICONID"}, {"mask", "MASK"}};
    for (int i = 1; i <= 10; ++i)
        names.emplace_back("f" + std::to_string(i), "FIELD" + std::to_string(i));
    return names;
}

std::vector<std::pair<std::string, std::string>> RecordNames()
{
    std::vector<std::pair<std::string, std::string>> names{{"notes", "NOTES"}};
    for (int i = 1; i <= 10; ++i)
        names.emplace_back("v" + std::to_string(i), "VALUE" + std::to_string(i));
    return names;
}

// Every check comes before the share is added, so a refused request stores nothing and sends no
// mail.
FakeReply SendRecords(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::string receiver, password, mail;
    if (!call.BuiltinMember("strReceiverEmail", receiver) || !call.BuiltinMember("strTmpPwd", password))
        return MalformedReply("intStatus", "receiver or password");
    // The mail text is optional: missing or empty is accepted, but anything else must decode.
    if (!call.Member("strMail").empty() && !call.BuiltinMember("strMail", mail))
        return MalformedReply("intStatus", "strMail");
    const std::string titles = call.Member("strRecordsTitle");
    const std::string count = call.Member("intNumRecords");
    if (!IsEncryptedField(titles) || !IsIndex(count))
        return MalformedReply("intStatus", "titles or count");
    const auto details = call.json.get_child_optional("arrRecordDetails");
    if (!details)
        return MalformedReply("intStatus", "arrRecordDetails");

    pt::ptree types, records;
    std::size_t typeCount = 0;
    if (const auto sentTypes = details->get_child_optional("arrTypes")) {
        for (const auto& [name, node] : *sentTypes) {
            // Types must be named "0", "1", "2" and so on in order, since records refer to them by
            // that number. Elements of a JSON array have empty names in a property tree, so a
            // filled array is refused here.
            if (name != std::to_string(typeCount))
                return MalformedReply("intStatus", "type names");
            pt::ptree type;
            type.put("TYPE_UID", Base64Encode(name));
            if (!CopyFields(node, type, TypeNames()))
                return MalformedReply("intStatus", "type field");
            types.push_back({name, type});
            ++typeCount;
        }
    }
    int recordCount = 0;
    if (const auto sentRecords = details->get_child_optional("arrRecords")) {
        for (const auto& [name, node] : *sentRecords) {
            // Here it is the other way round: array elements have empty names, so a named member
            // means that an object was sent.
            if (!name.empty())
                return MalformedReply("intStatus", "arrRecords is not an array");
            const std::string link = node.get<std::string>("type", "");
            // With two types the links "0" and "1" pass and "2" is refused. IsIndex runs first to
            // keep std::stoul from throwing.
            if (!IsIndex(link) || std::stoul(link) >= typeCount)
                return MalformedReply("intStatus", "record type");
            pt::ptree record;
            record.put("TYPE_UID", Base64Encode(link));
            if (!CopyFields(node, record, RecordNames()))
                return MalformedReply("intStatus", "record field");
            // Naming the records by position makes Json write an object, {"0":{...},"1":{...}},
            // instead of an array.
            records.push_back({std::to_string(recordCount), record});
            ++recordCount;
        }
    }
    // Compared as text, so for two records "2" passes and "02" does not.
    if (std::to_string(recordCount) != count)
        return MalformedReply("intStatus", "intNumRecords");

    const auto target = call.service.Accounts().Find(receiver);
    // An unknown receiver, a password under three characters and a share with oneself all get the
    // same reply without a message.
    if (!target || password.size() < 3 || target->email == call.sessionEmail)
        return JsonReply().Int("intStatus", 0).Reply();

    FakeShare share;
    share.senderEmail = call.sessionEmail;
    // Taken from the account found, not from the request, because the receiving scripts compare it
    // exactly with the session's email.
    share.receiverEmail = target->email;
    share.passwordHash = HashPassword(password);
    share.time = call.service.Now();
    share.numRecords = recordCount;
    share.titlesField = titles;
    // The reply inserts this text as it stands, so a share without records still needs a valid
    // JSON value.
    share.recordsJson = records.empty() ? "{}" : Json(records);
    share.typesJson = types.empty() ? "{}" : Json(types);
    call.service.Shares().Add(share);
    if (!mail.empty())
        call.service.Mail(target->email, "Records were shared with you. Password: " + mail);
    return JsonReply().Int("intStatus", 1).Reply();
}

// Lists the caller's shares without records or types, which need the password. Numbers go out as
// JSON strings, and no shares gives an empty array.
FakeReply ReceiveRecordSummary(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::string list = "[";
    for (const FakeShare& share : call.service.Shares().For(call.sessionEmail)) {
        if (list.size() > 1)
            list += ",";
        list += JsonReply()
                    .Text("intReferenceId", std::to_string(share.referenceId))
                    .Text("strSenderEmail", EncodeBuiltin(share.senderEmail))
                    .Text("intNumRecords", std::to_string(share.numRecords))
                    .Text("strReceivedTime", ServiceTime(share.time))
                    .Text("strRecordsTitle", share.titlesField)
                    .Text();
    }
    list += "]";
    return JsonReply().Int("intStatus", 1).Raw("arrReceivedRecords", list).Reply();
}

// Leaves the reference untouched when it returns false.
bool ReferenceOf(ScriptCall& call, long& reference)
{
    const std::string text = call.Member("intReferenceId");
    if (!IsIndex(text))
        return false;
    reference = std::stol(text);
    return true;
}

FakeReply ReceiveRecordDetails(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    long reference = 0;
    std::string password;
    if (!ReferenceOf(call, reference) || !call.BuiltinMember("strTmpPwd", password))
        return MalformedReply("intStatus", "intReferenceId or strTmpPwd");
    const auto share = call.service.Shares().Find(reference);
    // A share meant for another account gets the same answer as one that does not exist.
    if (!share || share->receiverEmail != call.sessionEmail)
        return Refused("These records are no longer shared with you.");
    if (!CheckPassword(share->passwordHash, password))
        return Refused("The password is not correct.");
    // Both parts were stored as finished JSON, so they go in raw. Reading does not remove the
    // share; that takes receiveRecordDelete.php.
    const std::string details = JsonReply()
                                    .Raw("arrEncRecords", share->recordsJson)
                                    .Raw("arrEncTypes", share->typesJson)
                                    .Text();
    return JsonReply().Int("intStatus", 1).Raw("arrRecordDetails", details).Reply();
}

FakeReply ReceiveRecordDelete(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    long reference = 0;
    if (!ReferenceOf(call, reference))
        return MalformedReply("intStatus", "intReferenceId");
    // The session's email goes along with the number, and the status is 1 only when Remove reports
    // success.
    return JsonReply().Int("intStatus", call.service.Shares().Remove(reference, call.sessionEmail) ? 1 : 0).Reply();
}

}  // namespace

// The handlers are free functions without state of their own; they reach accounts, shares, clock
// and mail through the call's service.
void RegisterShareScripts(FakeCloudService& service)
{
    service.RegisterScript("sendRecords.php", SendRecords);
    service.RegisterScript("receiveRecordSummary.php", ReceiveRecordSummary);
    service.RegisterScript("receiveRecordDetails.php", ReceiveRecordDetails);
    service.RegisterScript("receiveRecordDelete.php", ReceiveRecordDelete);
}

}  // namespace peers
