// The handheld apps' SQLite wallet file as the simulated handheld keeps it:
// the tables in the column order the desktop addresses by position, written
// and read back whole. Blobs are given and returned as they are stored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vkpeer {

struct HandheldDbInfo
{
    std::string name = "Handheld";
    std::int64_t version = 9;
    std::optional<std::string> verifier;
    double creationTime = 0;
    std::string text6;
    std::string text7;
};

struct HandheldCategory
{
    std::string uid;
    std::string name;
    std::int64_t stamp = 0;
};

struct HandheldType
{
    std::string uid;
    std::string name;
    std::int64_t icon = 0;
    std::int64_t mask = 0;
    std::array<std::string, 10> labels;
    std::int64_t stamp = 0;
};

struct HandheldRecord
{
    std::string uid;
    std::int64_t recordId = 0;
    std::string categoryUid = "0000000000000000";
    std::string typeUid = "0000000000000000";
    std::array<std::string, 10> values;
    std::string notes;
    std::optional<std::int64_t> custom;
    std::optional<std::string> customTypeUid;
    std::optional<std::int64_t> deviceA;
    std::string attachmentName;
    std::string attachmentKey;
    std::optional<std::int64_t> deviceB;
    std::int64_t stamp = 0;
};

struct HandheldCustomType
{
    std::string uid;
    std::string name;
    std::int64_t icon = 0;
    std::int64_t mask = 0;
    std::array<std::optional<std::string>, 10> labels;
};

struct HandheldDbContents
{
    std::optional<HandheldDbInfo> info = HandheldDbInfo();
    std::vector<HandheldCategory> categories;
    std::vector<HandheldType> types;
    std::vector<HandheldRecord> records;
    std::vector<HandheldCustomType> customTypes;
    std::vector<std::string> deletedCategories;
    std::vector<std::string> deletedTypes;
    std::vector<std::pair<std::string, std::int64_t>> deletedRecords;
    std::vector<std::string> localRecords;
};

// Makes the file anew with every table; false when SQLite failed.
bool WriteHandheldDb(const std::string& path, const HandheldDbContents& contents);
// Runs SQL on the file as it stands (a handheld that shapes its file as it
// likes); false when SQLite refused it.
bool ExecOnHandheldDb(const std::string& path, const std::string& sql);
// Reads every table back; none when the file does not open.
std::optional<HandheldDbContents> ReadHandheldDb(const std::string& path);

}  // namespace vkpeer
