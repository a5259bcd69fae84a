// What every sync transfer sends besides its body: the script's address with
// the sync query, and the header block with the session cookie and no
// Content-Length line.
#pragma once

#include <string>
#include <string_view>

namespace cloud {

struct SSyncQuery
{
    long lastSync = 0;        // key38
    int passwordChanged = 0;  // the password-changed value of the request

    // key38 and CUtilities::IsPasswordChanged.
    static SSyncQuery Current();
    // "?lastUpdatedTimestamp=%ld&passwordChanged=%d"
    std::string Text() const;
};

std::string SyncAddress(std::string_view script, const std::string& query);
// "Content-Type:", "User-Agent:" and "Cookie: " lines.
std::string SyncHeaders(std::string_view contentType = "application/json");

}  // namespace cloud
