// libcurl, loaded when the first address is parsed or the first exchange
// starts rather than when the program starts: a start that never talks to
// the service maps none of libcurl's two dozen libraries (TLS, Kerberos,
// LDAP, ...), which cost time to load and memory to hold. The library is the
// one the program was built against (its soname), found as the dynamic
// linker would have found it, and stays loaded once loaded.
#pragma once

#include <curl/curl.h>

namespace platform {

struct CurlLibrary
{
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL* handle);
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* handle);
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
    curl_slist* (*slistAppend)(curl_slist* list, const char* line);
    void (*slistFreeAll)(curl_slist* list);
    CURLU* (*url)();
    void (*urlCleanup)(CURLU* handle);
    CURLUcode (*urlSet)(CURLU* handle, CURLUPart part, const char* content, unsigned int flags);
    CURLUcode (*urlGet)(const CURLU* handle, CURLUPart part, char** content, unsigned int flags);
    void (*freeText)(void* p);
};

// The library with its global set-up done, or null when it cannot be loaded
// or lacks one of the entry points: then no address is understood and no
// exchange starts.
const CurlLibrary* Curl();

}  // namespace platform
