/*
 * Posts requests to the cloud service and reduces each exchange to one integer. The settings are
 * read anew for each request, the reply arrives in pieces that ReplyText joins into a text, and
 * the transport's outcome and that text then decide the code. SendRequest and SendRequestToFile
 * look for status keys and store the session cookie of a completed exchange; UploadFile does
 * neither and reports 0 for completion. Open and Close only set members, while the HTTP status is
 * kept after each post for the caller to read.
 */
#include "cloud/HttpSession.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "cloud/CloudSettings.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "platform/HttpClient.h"

namespace {

constexpr std::size_t kBlockSize = 1024;

// Appends the reply as the service's reads always did: each 1024-byte block
// of the stream up to its first zero byte.
class ReplyText
{
public:
    // At most limit bytes of text are kept.
    explicit ReplyText(std::string& text, std::uint64_t limit = UINT64_MAX) : m_text(text), m_limit(limit) {}

    // The pieces may have any size: the offset and the zero flag carry over between calls, so the
    // result does not depend on how the stream was split. For 1030 bytes with a zero at position
    // 10, bytes 0 to 9 are kept, the rest of the first block is skipped, and the 6 bytes of the
    // second block are added, 16 in all.
    void Append(const char* data, std::size_t size)
    {
        while (size > 0) {
            const std::size_t room = kBlockSize - m_offset;
            const std::size_t take = std::min(room, size);
            if (!m_zeroSeen) {
                const char* zero = static_cast<const char*>(std::memchr(data, '\0', take));
                const std::size_t keep = zero ? static_cast<std::size_t>(zero - data) : take;
                // A piece that would pass the limit is dropped whole rather than cut; with a limit
                // of 1500 and 1024 bytes held, a piece of 600 is left out.
                if (m_text.size() + keep <= m_limit)
                    m_text.append(data, keep);
                m_zeroSeen = zero != nullptr;
            }
            data += take;
            size -= take;
            m_offset += take;
            // A zero byte silences only its own block, so the flag is cleared when the next one
            // begins.
            if (m_offset == kBlockSize) {
                m_offset = 0;
                m_zeroSeen = false;
            }
        }
    }

private:
    // The text belongs to the caller and must outlive this object.
    std::string& m_text;
    std::uint64_t m_limit;
    // Position within the current block, 0 to 1023 between calls.
    std::size_t m_offset = 0;
    bool m_zeroSeen = false;
};

enum class EReplyKind
{
    InMemory,  // the reply is read into a text
    ToFile,    // the reply is written to a file
};

platform::HttpSettings CurrentHttpSettings(EReplyKind kind = EReplyKind::InMemory)
{
    const CCloudSettings cloud = GetCloudSettings();
    platform::HttpSettings settings;
    settings.caFile = cloud.caFile;
    settings.connectTimeoutSeconds = cloud.connectTimeoutSeconds;
    settings.lowSpeedTimeSeconds = cloud.lowSpeedTimeSeconds;
    // A reply held in memory and a download written to disk have separate ceilings.
    settings.maxBodyBytes = kind == EReplyKind::ToFile ? cloud.maxDownloadBytes : cloud.maxReplyBytes;
    return settings;
}

// The script's name, for the log: never the query, a body or a header.
std::string ScriptName(const std::string& address)
{
    std::string path = address.substr(0, address.find('?'));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void LogFailure(const std::string& address, int result)
{
    // Results of 0 and 1 are not failures and leave no line in the log.
    if (result < 0)
        WriteLog("Cloud request " + ScriptName(address) + " failed (" + std::to_string(result) + ")");
}

// A reply past its ceiling is a failed exchange, and nothing of it is handed
// on: a cut-off text must never read as an answer.
int RefuseOversizedReply(const std::string& address)
{
    WriteLog("Cloud request " + ScriptName(address) + " failed: the reply was too large");
    return -1;
}

// The caller chooses the code for a refused request: -10 in SendRequest, -1 in the other two. An
// unreachable service is -2 for all of them, the same number a reply with "access denied" gives.
int SendFailureResult(platform::HttpOutcome outcome, int notSent)
{
    switch (outcome) {
    case platform::HttpOutcome::Refused:
        return notSent;
    case platform::HttpOutcome::Unreachable:
        return -2;
    default:
        return -1;
    }
}

void CaptureCookie(const std::string& headers)
{
    const std::string cookie = CHttpSession::FindSessionCookie(headers);
    // A reply that sets no session cookie leaves the stored one in place.
    if (!cookie.empty())
        GetAppState()->SetSessionCookie(cookie);
}

bool ContainsNoCase(std::string_view text, std::string_view lowerNeedle)
{
    // Only the text is folded to lower case, so a needle with a capital letter would never match.
    // The cast is needed because tolower is undefined for negative char values.
    const auto it = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it != text.end();
}

bool EqualsNoCase(std::string_view text, std::string_view lower)
{
    // With equal lengths, containing the other text can only mean being equal to it.
    return text.size() == lower.size() && ContainsNoCase(text, lower);
}

}  // namespace

CHttpSession& CHttpSession::Open(int mode, int, const char*, const char*, unsigned long)
{
    m_nMode = mode;
    m_bOpen = true;
    return *this;
}

int CHttpSession::Close()
{
    // A second Close, or one without Open, returns 0 and changes nothing.
    if (!m_bOpen)
        return 0;
    m_bOpen = false;
    return 1;
}

// Reads raw header lines and returns the name together with the value, without attributes:
// "Set-Cookie: PHPSESSID=abc; path=/" gives "PHPSESSID=abc". The result is empty when no line
// matches.
std::string CHttpSession::FindSessionCookie(std::string_view headers)
{
    std::string cookie;
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        // The last line counts even when no line break follows it.
        if (end == std::string_view::npos)
            end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !EqualsNoCase(line.substr(0, colon), "set-cookie"))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // The header name matches in any case, but the cookie name must match exactly and stand at
        // the start of the value.
        if (value.rfind("PHPSESSID=", 0) != 0)
            continue;
        value = value.substr(0, value.find(';'));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        cookie = std::string(value);  // the last one set wins
    }
    return cookie;
}

int CHttpSession::ClassifyReply(std::string_view reply, int result)
{
    // The refusal is tested first, so a reply that also holds a status key still gives -2.
    if (ContainsNoCase(reply, "access denied"))
        return -2;
    // The quotes are part of the search, so the bare word status in a message does not count as a
    // key. Without a match the caller's own code is passed through.
    static constexpr std::array<std::string_view, 5> kStatusKeys = {"\"auth\"", "\"timeStamp\"", "\"status\"",
                                                                     "\"save\"", "\"intStatus\""};
    for (std::string_view key : kStatusKeys)
        if (reply.find(key) != std::string_view::npos)
            return 1;
    return result;
}

int CHttpSession::SendRequest(const std::string& address, const std::string& headers, const std::string& body,
                              std::string& reply)
{
    std::string text;
    ReplyText sink(text);
    const auto result = platform::HttpPost(address, headers, body, CurrentHttpSettings(),
                                           [&](const char* data, std::size_t size) {
                                               sink.Append(data, size);
                                               return true;
                                           });
    m_httpStatus = result.httpStatus;
    // This returns before the text is added, so the caller's reply stays as it was.
    if (result.outcome == platform::HttpOutcome::TooLarge)
        return RefuseOversizedReply(address);
    // A completed exchange whose text holds no known key keeps this value, so -10 does not prove
    // that the request was never sent.
    int code = -10;
    if (result.outcome == platform::HttpOutcome::Completed)
        CaptureCookie(result.headers);
    else
        code = SendFailureResult(result.outcome, -10);
    // The text is appended, so a caller that wants this reply alone passes an empty string;
    // UploadFile replaces the contents instead.
    reply += text;
    code = ClassifyReply(text, code);
    LogFailure(address, code);
    return code;
}

int CHttpSession::SendRequestToFile(const QString& filePath, const std::string& address, const std::string& headers,
                                    const std::string& body, std::string& reply)
{
    QFile file(filePath);
    // The file is opened before anything is sent: if that fails there is no request, and if it
    // succeeds any earlier contents are gone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogFailure(address, -1);
        return -1;
    }
    std::string text;
    // The file has every byte; the text is only looked at for a status, so
    // an archive does not come into memory whole.
    ReplyText sink(text, GetCloudSettings().maxReplyBytes);
    const auto result = platform::HttpPost(address, headers, body, CurrentHttpSettings(EReplyKind::ToFile),
                                           [&](const char* data, std::size_t size) {
                                               // A short write, as on a full disk, answers false to
                                               // stop the transfer, and the text is not given a
                                               // piece the file did not take.
                                               if (file.write(data, static_cast<qint64>(size)) !=
                                                   static_cast<qint64>(size))
                                                   return false;
                                               sink.Append(data, size);
                                               return true;
                                           });
    m_httpStatus = result.httpStatus;
    file.close();
    // A download that did not arrive whole leaves no file behind.
    if (result.outcome != platform::HttpOutcome::Completed)
        file.remove();
    // A completed exchange keeps its file even with an HTTP error status, and the file then holds
    // the error page.
    if (result.outcome == platform::HttpOutcome::TooLarge)
        return RefuseOversizedReply(address);
    int code = -1;
    if (result.outcome == platform::HttpOutcome::Completed)
        CaptureCookie(result.headers);
    else
        code = SendFailureResult(result.outcome, -1);
    reply += text;
    code = ClassifyReply(text, code);
    // An archive holds no status key, so a whole one reads -1 as well: only
    // an exchange that did not complete, an HTTP error or a refusal failed.
    const bool archiveCame = result.outcome == platform::HttpOutcome::Completed && code != -2 &&
                             m_httpStatus >= 200 && m_httpStatus <= 299;
    if (!archiveCame)
        LogFailure(address, code);
    // The code alone does not show whether an archive came: -1 goes with a whole one at status 200
    // and with an error page at 500, so the HTTP status has to be read too.
    return code;
}

int CHttpSession::UploadFile(const std::string& address, std::string headers, const void* buffer, std::size_t length,
                             std::string& reply)
{
    std::string text;
    ReplyText sink(text);
    // A null buffer sends an empty body, whatever length was given.
    const std::string_view body(static_cast<const char*>(buffer), buffer ? length : 0);
    const auto result = platform::HttpPost(address, headers, body, CurrentHttpSettings(),
                                           [&](const char* data, std::size_t size) {
                                               sink.Append(data, size);
                                               return true;
                                           });
    m_httpStatus = result.httpStatus;
    if (result.outcome == platform::HttpOutcome::TooLarge) {
        reply.clear();
        return RefuseOversizedReply(address);
    }
    // Completion alone gives 0, even for an HTTP error status; PostArchive checks the status and
    // the reply itself.
    int code = result.outcome == platform::HttpOutcome::Completed ? 0 : SendFailureResult(result.outcome, -1);
    reply = text;
    if (ContainsNoCase(text, "access denied"))
        code = -2;
    LogFailure(address, code);
    return code;
}
