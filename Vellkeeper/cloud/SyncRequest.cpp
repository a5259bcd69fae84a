#include "cloud/SyncRequest.h"

#include "cloud/CloudRequest.h"
#include "cloud/CloudSettings.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"

namespace cloud {

SSyncQuery SSyncQuery::Current()
{
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    SSyncQuery query;
    query.lastSync = prefs->GetSyncTime(true);
    const int method = prefs->GetSyncMethod();
    query.passwordChanged = (query.lastSync == 0 && (method == 1 || method == 0)) ? 1 : prefs->GetPasswordChanged();
    return query;
}

std::string SSyncQuery::Text() const
{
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
