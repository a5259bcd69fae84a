/*
 * Runs the fake service on a listening thread of its own and answers POST requests under the
 * script prefix with handlers looked up by name. A request is logged first, then answered by the
 * first that applies: the down state, a queued reply, a planned failure, the registered handler;
 * afterwards the reply is added to the log and sent. The constructor registers the scripts, and
 * Start must bind the port before BaseAddress gives a usable address. One mutex guards scripts,
 * queues, log, sessions, clock and mail, and it is released before a handler, clock or mail sink
 * runs, since these may call back into the service.
 */
#include "FakeCloudService.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "FakeCloudCodec.h"

namespace peers {

namespace pt = boost::property_tree;

namespace {

// The trailing slash matters because the route pattern appends the script name directly.
// BaseAddress spells out the parent path itself, so the two must change together.
const char kScriptPrefix[] = "/personal/webclient/sync/";

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter second string.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string Trim(std::string s)
{
    // std::isspace is undefined for negative values, hence the unsigned char parameter.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() of the reverse iterator points just past the last character that is kept. A string of
    // blanks is already empty here, so nothing is erased.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Splits the cookie header at semicolons: "a=1; PHPSESSID=ab12" gives "a=1" and " PHPSESSID=ab12",
// and after trimming, the ten characters of "PHPSESSID=" are cut to leave "ab12". The first match
// wins, and an empty result means no session.
std::string SessionIdOf(const RecordedRequest& request)
{
    for (const auto& [name, value] : request.headers) {
        if (!SameName(name, "Cookie"))
            continue;
        std::istringstream parts(value);
        std::string part;
        while (std::getline(parts, part, ';')) {
            part = Trim(part);
            if (part.rfind("PHPSESSID=", 0) == 0)
                return part.substr(10);
        }
    }
    return {};
}

bool IsLoopbackHost(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string JsonEscape(const std::string& text)
{
    std::string out;
    // With a signed char, bytes from 0x80 up would be negative and fall into the control character
    // branch; as unsigned they pass through unchanged, which keeps UTF-8 text intact.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (SameName(key, name))
            return value;
    return {};
}

std::size_t RecordedRequest::HeaderCount(const std::string& name) const
{
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

// ---- ScriptCall ----

std::string ScriptCall::Member(const std::string& name) const
{
    if (!jsonOk)
        return {};
    // A property tree path is normally split at dots; the NUL separator makes a name containing a
    // dot count as one member.
    return json.get<std::string>(pt::ptree::path_type(name, '\0'), "");
}

bool ScriptCall::BuiltinMember(const std::string& name, std::string& text) const
{
    // Presence is tested separately because Member returns an empty string both for a missing
    // member and for an empty one.
    if (!jsonOk || !json.get_child_optional(pt::ptree::path_type(name, '\0')))
        return false;
    return DecodeBuiltin(Member(name), text);
}

bool ScriptCall::Base64Member(const std::string& name, std::string& text) const
{
    if (!jsonOk || !json.get_child_optional(pt::ptree::path_type(name, '\0')))
        return false;
    return Base64Decode(Member(name), text);
}

// For "a=1&b=20" the name "b" yields 20. Names and values are compared as sent, without percent
// decoding, and the first match wins. The fallback is for a missing name only: a value that does
// not start with a number yields 0.
long ScriptCall::QueryNumber(const std::string& name, long fallback) const
{
    std::istringstream parts(request.query);
    std::string pair;
    while (std::getline(parts, pair, '&')) {
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name)
            return std::strtol(pair.c_str() + eq + 1, nullptr, 10);
    }
    return fallback;
}

// ---- JsonReply ----

void JsonReply::Key(const std::string& key)
{
    // The text starts as "{", so a length above 1 means that a member is already there and a comma
    // is due.
    if (m_text.size() > 1)
        m_text += ",";
    m_text += "\"" + JsonEscape(key) + "\":";
}

JsonReply& JsonReply::Int(const std::string& key, long value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonReply& JsonReply::Text(const std::string& key, const std::string& value)
{
    Key(key);
    m_text += "\"" + JsonEscape(value) + "\"";
    return *this;
}

// The text goes in without escaping or checking, so the caller must pass one complete JSON value,
// such as the Text() of another JsonReply.
JsonReply& JsonReply::Raw(const std::string& key, const std::string& json)
{
    Key(key);
    m_text += json;
    return *this;
}

FakeReply JsonReply::Reply(int httpStatus) const
{
    FakeReply reply;
    reply.httpStatus = httpStatus;
    // Text() adds the closing brace to a copy, so the builder itself stays open for more members.
    reply.body = Text();
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

FakeReply AccessDeniedReply()
{
    return FakeReply{403, "<html><body><h1>Access Denied</h1></body></html>", {}};
}

FakeReply MalformedReply(const std::string& statusKey)
{
    return JsonReply().Int(statusKey, 0).Text("strErrorMsg", "Malformed request").Reply(400);
}

FakeReply MalformedReply(const std::string& statusKey, const std::string& why)
{
    return JsonReply().Int(statusKey, 0).Text("strErrorMsg", "Malformed request: " + why).Reply(400);
}

// ---- FakeCloudService ----

FakeCloudService::FakeCloudService() : FakeCloudService(Options{}) {}

FakeCloudService::FakeCloudService(Options options) : m_options(std::move(options))
{
    // Checked before the stores and certificates are made, so a refused host leaves no half-built
    // service.
    if (!IsLoopbackHost(m_options.host))
        throw std::invalid_argument("the fake cloud service listens on loopback only");
    m_accounts = std::make_unique<FakeAccounts>(m_options.statePath);
    if (m_options.tls)
        m_pki = m_options.tlsFolder.empty() ? MakeTestPki() : LoadOrMakeTestPki(m_options.tlsFolder);
    // A state path "s.json" gives "s.json.sync". An empty path must stay empty, or the suffix
    // alone would become a file name.
    m_sync = std::make_unique<FakeSyncStore>(m_options.statePath.empty() ? std::string()
                                                                         : m_options.statePath + ".sync");
    RegisterAccountScripts(*this);
    RegisterSyncScripts(*this);
    RegisterShareScripts(*this);
    RegisterBackupScripts(*this);
    RegisterDashboardScripts(*this);
}

FakeCloudService::~FakeCloudService()
{
    // Joins the listening thread before the members go away: the route uses this object, and
    // destroying a joinable std::thread ends the process.
    Stop();
}

void FakeCloudService::Start()
{
    if (m_options.tls) {
        const TestPki pki = m_pki;
        // httplib runs this callback while it constructs the server; returning false makes
        // is_valid() fail below.
        m_server = std::make_unique<httplib::SSLServer>([pki](SSL_CTX& ctx) {
            BIO* certBio = BIO_new_mem_buf(pki.serverCertPem.data(), static_cast<int>(pki.serverCertPem.size()));
            BIO* keyBio = BIO_new_mem_buf(pki.serverKeyPem.data(), static_cast<int>(pki.serverKeyPem.size()));
            X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
            EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
            const bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 &&
                            SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
                            SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
            // The context holds its own references to the certificate and key, so the local ones
            // are released on success and failure alike. These free functions accept null, which
            // covers a failed parse.
            X509_free(cert);
            EVP_PKEY_free(key);
            BIO_free(certBio);
            BIO_free(keyBio);
            return ok;
        });
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        throw std::runtime_error("fake cloud service: TLS set-up failed");

    // The pattern must match the whole path, so a script name cannot contain a slash. Requests
    // with another method or path are answered by httplib itself and do not reach Dispatch or the
    // log.
    m_server->Post(std::string(kScriptPrefix) + "([A-Za-z0-9_.]+)",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       RecordedRequest request;
                       request.script = req.matches[1];
                       request.target = req.target;
                       request.path = req.path;
                       const std::size_t q = req.target.find('?');
                       if (q != std::string::npos)
                           request.query = req.target.substr(q + 1);
                       // httplib adds these four entries to the headers itself; leaving them out
                       // keeps the log to what the client sent.
                       for (const auto& [name, value] : req.headers)
                           if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                               name != "LOCAL_PORT")
                               request.headers.emplace_back(name, value);
                       request.body = req.body;
                       std::size_t index = 0;
                       const FakeReply reply = Dispatch(request, index);
                       RecordReply(index, request, reply);
                       res.status = reply.httpStatus;
                       // set_content sets the content type header itself, so a handler's value is
                       // handed to it instead of being added as a second header. Replies without
                       // one, such as the error pages, go out as HTML.
                       std::string contentType = "text/html";
                       for (const auto& [name, value] : reply.headers) {
                           if (SameName(name, "Content-Type"))
                               contentType = value;
                           else
                               res.headers.emplace(name, value);
                       }
                       res.set_content(reply.body, contentType.c_str());
                   });

    // bind_to_any_port returns the chosen port or a negative number, while bind_to_port returns
    // only success or failure; the latter is mapped to the same form so that one check covers
    // both.
    m_port = m_options.port == 0 ? m_server->bind_to_any_port(m_options.host)
                                 : (m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (m_port <= 0)
        throw std::runtime_error("fake cloud service: cannot bind " + m_options.host);
    httplib::Server* server = m_server.get();
    m_thread = std::thread([server] { server->listen_after_bind(); });
    // Returns only once the server is running, so a client may connect at once and a following
    // Stop finds a server that it can stop.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeCloudService::Stop()
{
    // Stopping makes listen_after_bind return, which lets the join below finish. A second call, as
    // from the destructor after an explicit Stop, finds no joinable thread.
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeCloudService::BaseAddress() const
{
    std::string host = m_options.host;
    // A colon marks an IPv6 address, which needs brackets in a URL: "::1" on port 8080 becomes
    // "[::1]:8080".
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return std::string(m_options.tls ? "https" : "http") + "://" + host + ":" + std::to_string(m_port) +
           "/personal/webclient/";
}

std::string FakeCloudService::WriteCaFile(const std::string& path) const
{
    WritePrivateFile(path, m_pki.caCertPem);
    return path;
}

void FakeCloudService::RegisterScript(const std::string& name, ScriptHandler handler)
{
    std::lock_guard lock(m_mutex);
    // A second registration under the same name replaces the first. A request already being
    // handled keeps its own copy of the old handler.
    m_scripts[name] = std::move(handler);
}

void FakeCloudService::QueueReply(const std::string& script, FakeReply reply)
{
    std::lock_guard lock(m_mutex);
    m_queued[script].push_back(std::move(reply));
}

void FakeCloudService::FailOnce(const std::string& script, FakeFailure failure)
{
    std::lock_guard lock(m_mutex);
    m_failures[script].push_back(failure);
}

void FakeCloudService::ClearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

void FakeCloudService::SetDown(bool down)
{
    std::lock_guard lock(m_mutex);
    m_down = down;
}

// Completes the log entry that Dispatch made before the reply existed.
void FakeCloudService::RecordReply(std::size_t index, const RecordedRequest& request, const FakeReply& reply)
{
    std::lock_guard lock(m_mutex);
    // Unless the requests were cleared meanwhile.
    if (index < m_requests.size() && m_requests[index].target == request.target) {
        m_requests[index].replyStatus = reply.httpStatus;
        m_requests[index].replyBody = reply.body;
    }
}

std::vector<RecordedRequest> FakeCloudService::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeCloudService::RequestsTo(const std::string& script) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.script == script)
            out.push_back(r);
    return out;
}

void FakeCloudService::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::string FakeCloudService::OpenSession(const std::string& email)
{
    const std::string id = RandomHex(16);
    std::lock_guard lock(m_mutex);
    // Sessions are keyed by their id, so one account can hold several at once.
    m_sessions[id] = email;
    return id;
}

std::string FakeCloudService::SessionEmail(const std::string& sessionId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(sessionId);
    return it == m_sessions.end() ? std::string() : it->second;
}

void FakeCloudService::CloseSession(const std::string& sessionId)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(sessionId);
}

// The clock is copied under the lock and called without it, because a clock that used the service
// would otherwise lock the same mutex twice.
long FakeCloudService::Now() const
{
    std::function<long()> clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_clock;
    }
    return clock ? clock() : static_cast<long>(std::time(nullptr));
}

void FakeCloudService::SetClock(std::function<long()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void FakeCloudService::Mail(const std::string& to, const std::string& text)
{
    std::function<void(const std::string&, const std::string&)> sink;
    {
        std::lock_guard lock(m_mutex);
        // The mail is recorded before the sink sees it, so a sink that calls SentMail finds it
        // there.
        m_mail.emplace_back(to, text);
        sink = m_mailSink;
    }
    if (sink)
        sink(to, text);
}

void FakeCloudService::SetMailSink(std::function<void(const std::string&, const std::string&)> sink)
{
    std::lock_guard lock(m_mutex);
    m_mailSink = std::move(sink);
}

std::vector<std::pair<std::string, std::string>> FakeCloudService::SentMail() const
{
    std::lock_guard lock(m_mutex);
    return m_mail;
}

// Picks the answer under the lock but runs the handler outside it. The index returned is the
// request's place in the log, for RecordReply.
FakeReply FakeCloudService::Dispatch(RecordedRequest& request, std::size_t& index)
{
    ScriptHandler handler;
    std::optional<FakeFailure> failure;
    {
        std::lock_guard lock(m_mutex);
        // Index and entry are taken under one lock, so concurrent requests cannot swap places.
        index = m_requests.size();
        m_requests.push_back(request);
        // While down, queued replies and failures are left in place for later requests.
        if (m_down)
            return FakeReply{500, "<html><body><h1>Internal Server Error</h1></body></html>", {}};
        // A queued reply goes before a planned failure, which then waits for the next request to
        // that script.
        auto queued = m_queued.find(request.script);
        if (queued != m_queued.end() && !queued->second.empty()) {
            FakeReply reply = std::move(queued->second.front());
            queued->second.pop_front();
            return reply;
        }
        auto failing = m_failures.find(request.script);
        if (failing != m_failures.end() && !failing->second.empty()) {
            failure = failing->second.front();
            failing->second.pop_front();
        }
        auto it = m_scripts.find(request.script);
        if (it == m_scripts.end())
            return FakeReply{404, "<html><body>Not Found</body></html>", {}};
        // Copied so that it can run unlocked: handlers call Now, Mail and other methods that take
        // this mutex.
        handler = it->second;
    }
    // A refusal leaves the service's state as it was.
    if (failure == FakeFailure::Http500)
        return FakeReply{500, "<html><body><h1>Internal Server Error</h1></body></html>", {}};
    if (failure == FakeFailure::FailureStatus)
        return JsonReply().Int("status", 0).Text("strErrorMsg", "The request failed").Reply();
    ScriptCall call{request, {}, false, SessionIdOf(request), {}, *this};
    call.sessionEmail = call.sessionId.empty() ? std::string() : SessionEmail(call.sessionId);
    // An empty or unreadable body still reaches the handler, with jsonOk false; the members then
    // read as missing and the handler decides on the refusal.
    if (!request.body.empty()) {
        try {
            std::istringstream in(request.body);
            pt::read_json(in, call.json);
            call.jsonOk = true;
        } catch (const pt::json_parser_error&) {
            call.jsonOk = false;
        }
    }
    FakeReply reply = handler(call);
    // Only the two damaging failures get this far. The handler has already run, so its changes
    // stay although the client receives a spoilt reply.
    if (failure)
        Damage(*failure, reply);
    return reply;
}

void FakeCloudService::Damage(FakeFailure failure, FakeReply& reply)
{
    std::string& body = reply.body;
    if (failure == FakeFailure::TruncatedBody) {
        body.resize(body.size() / 2);
        return;
    }
    // The first entry's data: after its local header (30 bytes), name and
    // extra field. Anything that is no archive is damaged in the middle.
    std::size_t at = body.size() / 2;
    // The size test also guarantees that the length bytes read below, up to offset 29, exist.
    if (body.size() > 30 && body.compare(0, 4, "PK\x03\x04") == 0) {
        const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(body[i])); };
        // Both lengths are little-endian 16-bit numbers. With a name of 8 bytes and no extra field
        // the data starts at 30 + 8 + 0 = 38.
        const std::size_t start = 30 + (byte(26) | byte(27) << 8) + (byte(28) | byte(29) << 8);
        if (start < body.size())
            at = start;
    }
    // XOR with a nonzero value always changes the byte. An empty body is left alone.
    if (at < body.size())
        body[at] = static_cast<char>(body[at] ^ 0x5A);
}

}  // namespace peers
