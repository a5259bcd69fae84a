#include "platform/CurlLibrary.h"

#include "platform/SharedLibrary.h"

namespace platform {
namespace {

template <typename Entry> bool TakeCurlEntry(const SharedLibrary& library, const char* name, Entry& entry)
{
    entry = reinterpret_cast<Entry>(library.Symbol(name));
    return entry != nullptr;
}

const CurlLibrary* LoadCurl()
{
    // Held until the process ends: libcurl's global set-up is never undone,
    // and unloading it among the static destructors would pull its code and
    // thread-local memory from under anything that still runs at exit.
    static SharedLibrary& library = *new SharedLibrary;
    static CurlLibrary curl{};
    if (!library.Load("libcurl.so.4"))
        return nullptr;
    const bool whole = TakeCurlEntry(library, "curl_global_init", curl.globalInit) &&
                       TakeCurlEntry(library, "curl_easy_init", curl.easyInit) &&
                       TakeCurlEntry(library, "curl_easy_cleanup", curl.easyCleanup) &&
                       TakeCurlEntry(library, "curl_easy_setopt", curl.easySetopt) &&
                       TakeCurlEntry(library, "curl_easy_perform", curl.easyPerform) &&
                       TakeCurlEntry(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                       TakeCurlEntry(library, "curl_slist_append", curl.slistAppend) &&
                       TakeCurlEntry(library, "curl_slist_free_all", curl.slistFreeAll) &&
                       TakeCurlEntry(library, "curl_url", curl.url) && TakeCurlEntry(library, "curl_url_cleanup", curl.urlCleanup) &&
                       TakeCurlEntry(library, "curl_url_set", curl.urlSet) && TakeCurlEntry(library, "curl_url_get", curl.urlGet) &&
                       TakeCurlEntry(library, "curl_free", curl.freeText);
    if (!whole || curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &curl;
}

}  // namespace

const CurlLibrary* Curl()
{
    static const CurlLibrary* const loaded = LoadCurl();
    return loaded;
}

}  // namespace platform
