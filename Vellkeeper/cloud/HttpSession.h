// The only road by which the cloud client talks to the service: one HTTP POST
// per call, the reply body handed back as 8-bit text (and, for downloads,
// written to a file), the service's session cookie captured into the
// process-wide state, and the whole exchange boiled down to a small result:
//
//    1  the reply holds one of the status keys "auth", "timeStamp", "status",
//       "save" or "intStatus" (with their quotes)
//   -1  the exchange failed (TLS and certificate failures included)
//   -2  the service was unreachable, or the reply says "access denied"
//  -10  the request was not made (address refused), or the reply holds no
//       status key
//
// Each call is a self-contained exchange; only the session cookie survives
// between calls, and it travels only in the "Cookie: " line a caller writes.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class CHttpSession
{
public:
    CHttpSession() = default;

    // Keeps the mode; the access type, proxy, bypass list and flags are
    // accepted for the callers' sake (the system's proxy set-up applies).
    CHttpSession& Open(int mode, int accessType = 0, const char* proxy = nullptr, const char* proxyBypass = nullptr,
                       unsigned long flags = 0);
    // 1 when the session was open, 0 when there was nothing to close.
    int Close();

    // The reply body is appended to reply (each 1024-byte block up to its
    // first zero byte). A reply past the settings' reply ceiling fails (-1)
    // and adds nothing to reply.
    int SendRequest(const std::string& address, const std::string& headers, const std::string& body,
                    std::string& reply);
    // The same exchange, with every byte of the reply body also written to
    // the file (created or emptied first). Starts from -1, so a reply without
    // a status key gives -1. A download that does not complete, or goes past
    // the settings' download ceiling, leaves no file.
    int SendRequestToFile(const QString& filePath, const std::string& address, const std::string& headers,
                          const std::string& body, std::string& reply);
    // The bytes as the body; 0 for a completed exchange, -2 when the reply
    // says "access denied", else -1 or -2 as above. Reply headers are not read.
    int UploadFile(const std::string& address, std::string headers, const void* buffer, std::size_t length,
                   std::string& reply);

    // The HTTP status of the last exchange's reply; 0 when none was read.
    long LastHttpStatus() const { return m_httpStatus; }

    // "PHPSESSID=<value>" from a Set-Cookie line of the headers, whatever the
    // length and whether or not a ';' follows; empty when none sets it.
    static std::string FindSessionCookie(std::string_view headers);
    // Step shared by the JSON and download exchanges: "access denied" in any
    // case gives -2, a status key gives 1, otherwise the result stands.
    static int ClassifyReply(std::string_view reply, int result);

private:
    bool m_bOpen = false;
    int m_nMode = 0;
    long m_httpStatus = 0;
};
