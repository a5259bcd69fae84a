#include "platform/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/CurlLibrary.h"

namespace platform {
namespace {

struct EasyDeleter
{
    void operator()(CURL* h) const { Curl()->easyCleanup(h); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const { Curl()->slistFreeAll(l); }
};
struct UrlDeleter
{
    void operator()(CURLU* u) const { Curl()->urlCleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlParts
{
    std::string scheme;
    std::string host;
};

bool ParseUrl(std::string_view url, UrlParts& parts)
{
    const CurlLibrary* curl = Curl();
    if (!curl)
        return false;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl->url());
    if (!handle)
        return false;
    const std::string text(url);
    if (curl->urlSet(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = curl->urlGet(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              curl->urlGet(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        parts.host = host;
        std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    curl->freeText(scheme);
    curl->freeText(host);
    return ok;
}

bool IsLoopbackHost(const std::string& host)
{
    // libcurl answers "localhost" itself with a loopback address and never
    // asks the resolver, so the name is as safe as the literal addresses.
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner = host.substr(1, host.size() - 2);
        in6_addr v6{};
        if (inet_pton(AF_INET6, inner.c_str(), &v6) == 1)
            return IN6_IS_ADDR_LOOPBACK(&v6);
    }
    return false;
}

bool IsAllowed(const UrlParts& parts)
{
    if (parts.scheme == "https")
        return true;
    return parts.scheme == "http" && IsLoopbackHost(parts.host);
}

bool HasHeaderLine(std::string_view block, std::string_view name)
{
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(pos, end - pos);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        pos = end + 2;
    }
    return false;
}

// True for a line whose value is blank ("Cookie: " of a request made
// without a session).
bool HasBlankValue(const std::string& line)
{
    const std::size_t colon = line.find(':');
    return colon != std::string::npos && colon > 0 &&
           line.find_first_not_of(" \t", colon + 1) == std::string::npos;
}

// The caller's lines in their order. libcurl would add an "Accept: */*" line
// of its own; a name with nothing after its colon tells it not to. The same
// rule would drop a caller's own line with a blank value, so such a line
// rides on the line before it, joined by the CRLF libcurl would have put
// between them, and reaches the wire byte for byte. A blank line that comes
// first takes libcurl's form for an empty header ("Name;", sent "Name:").
SlistPtr SplitHeaderBlock(std::string_view block)
{
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = block.size();
        std::string line(block.substr(pos, end - pos));
        // A stray bare line feed or carriage return must not start a header
        // line of its own.
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   line.end());
        pos = end + 2;
        if (line.empty())
            continue;
        if (!HasBlankValue(line))
            entries.push_back(std::move(line));
        else if (!entries.empty())
            entries.back() += "\r\n" + line;
        else
            entries.push_back(line.substr(0, line.find(':')) + ";");
    }
    const CurlLibrary& curl = *Curl();
    curl_slist* list = nullptr;
    if (!HasHeaderLine(block, "Accept")) {
        list = curl.slistAppend(nullptr, "Accept:");
        if (!list)
            return nullptr;
    }
    for (const std::string& entry : entries) {
        curl_slist* grown = curl.slistAppend(list, entry.c_str());
        if (!grown) {
            curl.slistFreeAll(list);
            return nullptr;
        }
        list = grown;
    }
    return SlistPtr(list);
}

struct Transfer
{
    const HttpBodySink* sink = nullptr;
    std::string headers;
    std::uint64_t bodyLeft = 0;
    bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n == 0)
        return 0;
    // Nothing past the ceiling reaches the sink.
    if (n > transfer->bodyLeft) {
        transfer->tooLarge = true;
        return 0;  // libcurl ends the exchange with CURLE_WRITE_ERROR
    }
    transfer->bodyLeft -= n;
    if (*transfer->sink && !(*transfer->sink)(data, n))
        return 0;
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // A status line starts a new header block (an interim 100 reply would
    // otherwise mix its lines with the final reply's).
    if (line.rfind("HTTP/", 0) == 0)
        transfer->headers.clear();
    transfer->headers.append(line);
    return n;
}

HttpOutcome MapCurlCode(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpOutcome::Completed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpOutcome::Unreachable;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpOutcome::Refused;
    default:
        return HttpOutcome::Failed;
    }
}

}  // namespace

bool IsAllowedHttpAddress(std::string_view url)
{
    UrlParts parts;
    return ParseUrl(url, parts) && IsAllowed(parts);
}

namespace {

HttpPostResult Exchange(std::string_view url, std::string_view headerBlock, const std::string_view* body,
                        const HttpSettings& settings, const HttpBodySink& sink)
{
    HttpPostResult result;
    UrlParts parts;
    if (!ParseUrl(url, parts) || !IsAllowed(parts)) {
        result.outcome = HttpOutcome::Refused;
        return result;
    }

    // ParseUrl loaded the library.
    const CurlLibrary& curl = *Curl();
    EasyPtr easy(curl.easyInit());
    if (!easy) {
        result.outcome = HttpOutcome::Failed;
        return result;
    }
    SlistPtr headers = SplitHeaderBlock(headerBlock);
    if (!headers) {
        result.outcome = HttpOutcome::Failed;
        return result;
    }

    Transfer transfer;
    transfer.sink = &sink;
    transfer.bodyLeft = settings.maxBodyBytes;
    const std::string address(url);
    CURL* h = easy.get();
    curl.easySetopt(h, CURLOPT_URL, address.c_str());
    curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (body) {
        curl.easySetopt(h, CURLOPT_POST, 1L);
        // Never a null pointer: libcurl would then read the body from stdin.
        curl.easySetopt(h, CURLOPT_POSTFIELDS, body->data() ? body->data() : "");
        curl.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl.easySetopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl.easySetopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl.easySetopt(h, CURLOPT_USERAGENT, "Vellkeep");
    curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(h, CURLOPT_VERBOSE, 0L);
    curl.easySetopt(h, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    curl.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easySetopt(h, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSeconds);
    curl.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easySetopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!settings.caFile.empty())
        curl.easySetopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
    // Loopback traffic never goes through a proxy.
    if (IsLoopbackHost(parts.host))
        curl.easySetopt(h, CURLOPT_PROXY, "");
    curl.easySetopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl.easySetopt(h, CURLOPT_WRITEDATA, &transfer);
    curl.easySetopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl.easySetopt(h, CURLOPT_HEADERDATA, &transfer);

    // A reply that announces its length past the ceiling is refused before
    // its body is read.
    curl.easySetopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(settings.maxBodyBytes,
                                                                      std::numeric_limits<curl_off_t>::max())));

    const CURLcode code = curl.easyPerform(h);
    result.outcome = transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED ? HttpOutcome::TooLarge : MapCurlCode(code);
    curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    result.headers = std::move(transfer.headers);
    return result;
}

}  // namespace

HttpPostResult HttpPost(std::string_view url, std::string_view headerBlock, std::string_view body,
                        const HttpSettings& settings, const HttpBodySink& sink)
{
    return Exchange(url, headerBlock, &body, settings, sink);
}

HttpPostResult HttpGet(std::string_view url, const HttpSettings& settings, const HttpBodySink& sink)
{
    return Exchange(url, {}, nullptr, settings, sink);
}

}  // namespace platform
