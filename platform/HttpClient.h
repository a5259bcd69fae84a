// One HTTP POST exchange over libcurl, in place of the Windows internet API.
//
// TLS follows the scheme: an https address always uses TLS with the peer's
// certificate and host name verified (there is no way to turn that off); a
// plain http address is accepted only when its host is loopback. A request
// carries the caller's header lines and no others but "Host:" and, where the
// caller wrote none, the body's "Content-Length:": no cookie is kept or sent
// behind the caller's back, and no "Accept:" line is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct HttpSettings
{
    // PEM file of the certificate authorities to trust; empty means the
    // system's trust store.
    std::string caFile;
    long connectTimeoutSeconds = 20;
    // The exchange is abandoned when fewer than one byte per second moves for
    // this long.
    long lowSpeedTimeSeconds = 60;
    // The most reply body bytes the exchange takes; a longer reply ends it
    // with HttpOutcome::TooLarge.
    std::uint64_t maxBodyBytes = std::uint64_t(64) << 20;
};

enum class HttpOutcome
{
    Completed,    // a reply was read (whatever its HTTP status)
    Refused,      // the address is not allowed or not understood; nothing was sent
    Unreachable,  // the host name did not resolve or the connection was refused
    Failed,       // TLS failure, time-out, broken transfer or the body sink gave up
    TooLarge,     // the reply body went past the ceiling
};

struct HttpPostResult
{
    HttpOutcome outcome = HttpOutcome::Failed;
    long httpStatus = 0;
    // The reply's header lines as received, each ending in CRLF.
    std::string headers;
};

// Receives the reply body piece by piece; returning false ends the exchange
// with HttpOutcome::Failed.
using HttpBodySink = std::function<bool(const char* data, std::size_t size)>;

// Sends one HTTP/1.0 POST. headerBlock holds complete header lines, each
// ending in CRLF; they replace libcurl's own lines of the same name. No
// redirect is followed.
HttpPostResult HttpPost(std::string_view url, std::string_view headerBlock, std::string_view body,
                        const HttpSettings& settings, const HttpBodySink& sink);

// Fetches one address with GET, under the same rules as HttpPost.
HttpPostResult HttpGet(std::string_view url, const HttpSettings& settings, const HttpBodySink& sink);

// True for https addresses, and for http addresses whose host is loopback
// ("localhost", 127.0.0.0/8 or ::1).
bool IsAllowedHttpAddress(std::string_view url);

}  // namespace platform
