// The share replies as the service hands them out, made from what the
// sender's program sent: the sender's body is relabelled field by field into
// the receiver's details reply, the way the service stores a share. Used by
// the share fuzz target (to send parsed records again) and by the seeds.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Base64.h"

namespace vkfuzz {

inline std::string JsonText(const boost::property_tree::ptree& tree)
{
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    return out.str();
}

// The details reply for a "sendRecords.php" body; empty when the body is no
// JSON or has no records part.
inline std::string DetailsReplyFromSendBody(const std::string& body)
{
    namespace pt = boost::property_tree;
    pt::ptree sent;
    try {
        std::istringstream in(body);
        pt::read_json(in, sent);
    } catch (const pt::ptree_error&) {
        return {};
    }
    const auto details = sent.get_child_optional("arrRecordDetails");
    if (!details)
        return {};
    const auto copy = [](const pt::ptree& from, pt::ptree& to, const std::vector<std::pair<std::string, std::string>>& names) {
        for (const auto& [name, received] : names) {
            const auto found = from.find(name);
            to.push_back({received, pt::ptree(found == from.not_found() ? std::string() : found->second.data())});
        }
    };
    const auto link = [](const std::string& text) {
        return Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
    };
    std::vector<std::pair<std::string, std::string>> typeNames{{"name", "NAME"}, {"icon", "ICONID"}, {"mask", "MASK"}};
    std::vector<std::pair<std::string, std::string>> recordNames{{"notes", "NOTES"}};
    for (int i = 1; i <= 10; ++i) {
        typeNames.emplace_back("f" + std::to_string(i), "FIELD" + std::to_string(i));
        recordNames.emplace_back("v" + std::to_string(i), "VALUE" + std::to_string(i));
    }

    pt::ptree types, records;
    if (const auto sentTypes = details->get_child_optional("arrTypes")) {
        for (const auto& [name, node] : *sentTypes) {
            pt::ptree type;
            type.push_back({"TYPE_UID", pt::ptree(link(name))});
            copy(node, type, typeNames);
            types.push_back({name, type});
        }
    }
    if (const auto sentRecords = details->get_child_optional("arrRecords")) {
        int count = 0;
        for (const auto& [name, node] : *sentRecords) {
            (void)name;
            pt::ptree record;
            record.push_back({"TYPE_UID", pt::ptree(link(node.get<std::string>("type", "")))});
            copy(node, record, recordNames);
            records.push_back({std::to_string(count++), record});
        }
    }
    pt::ptree received;
    received.push_back({"arrEncRecords", records});
    received.push_back({"arrEncTypes", types});
    pt::ptree reply;
    reply.push_back({"intStatus", pt::ptree("1")});
    reply.push_back({"arrRecordDetails", received});
    return JsonText(reply);
}

// One share of the summary reply, its texts already in their fields.
struct SummaryEntry
{
    std::string referenceId, senderField, numRecords, receivedTime, titlesField;
};

inline std::string SummaryReply(const std::vector<SummaryEntry>& entries)
{
    namespace pt = boost::property_tree;
    pt::ptree list;
    for (const SummaryEntry& entry : entries) {
        pt::ptree item;
        item.push_back({"intReferenceId", pt::ptree(entry.referenceId)});
        item.push_back({"strSenderEmail", pt::ptree(entry.senderField)});
        item.push_back({"intNumRecords", pt::ptree(entry.numRecords)});
        item.push_back({"strReceivedTime", pt::ptree(entry.receivedTime)});
        item.push_back({"strRecordsTitle", pt::ptree(entry.titlesField)});
        list.push_back({"", item});
    }
    pt::ptree reply;
    reply.push_back({"intStatus", pt::ptree("1")});
    reply.push_back({"arrReceivedRecords", list});
    return JsonText(reply);
}

}  // namespace vkfuzz
