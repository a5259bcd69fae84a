/*
 * Gathers what a sync transfer sends besides its body. Current takes the sync time and the
 * password-changed value as they are at the call, Text writes them as a query, and SyncAddress and
 * SyncHeaders join the configured base address and the session cookie to it.
 */
#include "cloud/SyncRequest.h"

#include "cloud/CloudRequest.h"
#include "cloud/CloudSettings.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"

namespace cloud {

SSyncQuery SSyncQuery::Current()
{
    SSyncQuery query;
    query.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncTime(true);
    query.passwordChanged = CUtilities::GetInstance()->IsPasswordChanged();
    return query;
}

std::string SSyncQuery::Text() const
{
    // With lastSync 1700 and passwordChanged 1 this gives
    // "?lastUpdatedTimestamp=1700&passwordChanged=1".
    return "?lastUpdatedTimestamp=" + std::to_string(lastSync) + "&passwordChanged=" + std::to_string(passwordChanged);
}

std::string SyncAddress(std::string_view script, const std::string& query)
{
    return ScriptAddress(GetCloudSettings().baseAddress, script, query);
}

std::string SyncHeaders(std::string_view contentType)
{
    const std::string cookie = GetAppState()->GetSessionCookie();
    HeaderOptions options;
    options.contentType = contentType;
    options.withContentLength = false;
    options.withCookie = true;
    options.cookie = cookie;
    return BuildHeaderBlock(options);
}

}  // namespace cloud
