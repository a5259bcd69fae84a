// A stateful fake of the cloud service for tests and for trying the program
// out on loopback. It speaks the service's scripts under
// "/personal/webclient/sync/", over HTTPS with a certificate authority made
// for the run (or plain HTTP), keeps accounts and sessions, records every
// request for tests to inspect, and can be told to answer a script's next
// request with a fixed reply.
//
// Scripts are plain handlers registered by name, so that further groups of
// scripts (sync, backups, sharing) can be added next to the account scripts.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakeCloudAccounts.h"
#include "FakeCloudBackups.h"
#include "FakeCloudShares.h"
#include "FakeCloudSync.h"
#include "TestCertificates.h"

namespace httplib {
class Server;
}

namespace peers {

struct RecordedRequest
{
    std::string script;  // e.g. "login.php"
    std::string target;  // the request target as sent: path and query string
    std::string path;
    std::string query;  // the raw text after '?', empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // What the service answered.
    int replyStatus = 0;
    std::string replyBody;

    // The value of the first header of that name (names without regard to
    // case), empty when there is none; HeaderCount counts them.
    std::string Header(const std::string& name) const;
    std::size_t HeaderCount(const std::string& name) const;
};

struct FakeReply
{
    int httpStatus = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// How a script can be told to fail its next request.
enum class FakeFailure
{
    Http500,        // an error page with HTTP 500; the script does nothing
    FailureStatus,  // HTTP 200 with {"status":0,...}; the script does nothing
    TruncatedBody,  // the script's own reply, cut off half-way
    BrokenArchive,  // the script's own reply with the first entry's data damaged
};

class FakeCloudService;

// What a script handler gets: the request, its JSON body when it parsed, and
// the account of the request's session cookie.
struct ScriptCall
{
    const RecordedRequest& request;
    boost::property_tree::ptree json;
    bool jsonOk = false;
    std::string sessionId;
    std::string sessionEmail;  // empty without a live session
    FakeCloudService& service;

    // The raw text of a body member; empty when missing.
    std::string Member(const std::string& name) const;
    // A member in the built-in-key encoding or plain base64; false when the
    // member is missing or not in that form.
    bool BuiltinMember(const std::string& name, std::string& text) const;
    bool Base64Member(const std::string& name, std::string& text) const;
    // A decimal value of the query string; fallback when missing.
    long QueryNumber(const std::string& name, long fallback = 0) const;
};

using ScriptHandler = std::function<FakeReply(ScriptCall&)>;

// JSON reply text built member by member, in order.
class JsonReply
{
public:
    JsonReply& Int(const std::string& key, long value);
    JsonReply& Text(const std::string& key, const std::string& value);
    JsonReply& Raw(const std::string& key, const std::string& json);
    FakeReply Reply(int httpStatus = 200) const;
    std::string Text() const { return m_text + "}"; }

private:
    void Key(const std::string& key);
    std::string m_text = "{";
};

// The service's refusals: its error page for a request without a live
// session, and HTTP 400 for a request it cannot read, with the status member
// the script's replies use ("status" or "intStatus") and why, when given.
FakeReply AccessDeniedReply();
FakeReply MalformedReply(const std::string& statusKey);
FakeReply MalformedReply(const std::string& statusKey, const std::string& why);

class FakeCloudService
{
public:
    struct Options
    {
        bool tls = true;
        std::string host = "127.0.0.1";  // only loopback addresses are accepted
        int port = 0;                    // 0: any free port
        std::string statePath;           // empty: accounts in memory only
        std::string tlsFolder;           // empty: a fresh authority in memory
    };

    explicit FakeCloudService(Options options);
    FakeCloudService();
    ~FakeCloudService();
    FakeCloudService(const FakeCloudService&) = delete;
    FakeCloudService& operator=(const FakeCloudService&) = delete;

    // Binds and starts serving on a thread of its own; throws on failure.
    void Start();
    void Stop();

    int Port() const { return m_port; }
    bool UsesTls() const { return m_options.tls; }
    // "https://127.0.0.1:<port>/personal/webclient/" (or http).
    std::string BaseAddress() const;
    const TestPki& Pki() const { return m_pki; }
    // Writes the authority's certificate to the path and returns the path.
    std::string WriteCaFile(const std::string& path) const;

    void RegisterScript(const std::string& name, ScriptHandler handler);
    // The next request to the script is answered with this reply instead of
    // the script's own answer (several queue up in order).
    void QueueReply(const std::string& script, FakeReply reply);
    // The next request to the script fails in that way (several queue up).
    void FailOnce(const std::string& script, FakeFailure failure);
    // Forgets the failures queued by FailOnce that no request met.
    void ClearFailures();
    // While down, every request is answered with HTTP 500 and changes
    // nothing, as a service that a client can no longer reach (or a client
    // that is gone) would leave it.
    void SetDown(bool down);

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsTo(const std::string& script) const;
    void ClearRequests();

    FakeAccounts& Accounts() { return *m_accounts; }
    // Each account's synced wallet (kept beside the accounts' state file).
    FakeSyncStore& Sync() { return *m_sync; }
    // Records accounts have shared with other accounts, until fetched or dropped.
    FakeShareStore& Shares() { return m_shares; }
    // The backups each account has made of its synced items.
    FakeBackupStore& Backups() { return m_backups; }

    std::string OpenSession(const std::string& email);
    std::string SessionEmail(const std::string& sessionId) const;
    void CloseSession(const std::string& sessionId);

    // Seconds since 1970 as the service's clock; tests may fix it.
    long Now() const;
    void SetClock(std::function<long()> clock);

    // The service's outgoing mail (hint, activation, two-factor codes).
    void Mail(const std::string& to, const std::string& text);
    void SetMailSink(std::function<void(const std::string& to, const std::string& text)> sink);
    std::vector<std::pair<std::string, std::string>> SentMail() const;

private:
    FakeReply Dispatch(RecordedRequest& request, std::size_t& index);
    void RecordReply(std::size_t index, const RecordedRequest& request, const FakeReply& reply);
    static void Damage(FakeFailure failure, FakeReply& reply);

    Options m_options;
    TestPki m_pki;
    std::unique_ptr<FakeAccounts> m_accounts;
    std::unique_ptr<FakeSyncStore> m_sync;
    FakeShareStore m_shares;
    FakeBackupStore m_backups;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::map<std::string, ScriptHandler> m_scripts;
    std::map<std::string, std::deque<FakeReply>> m_queued;
    std::map<std::string, std::deque<FakeFailure>> m_failures;
    bool m_down = false;
    std::vector<RecordedRequest> m_requests;
    std::map<std::string, std::string> m_sessions;
    std::function<long()> m_clock;
    std::function<void(const std::string&, const std::string&)> m_mailSink;
    std::vector<std::pair<std::string, std::string>> m_mail;
};

// The scripts of sign-in, sign-up, account maintenance and two-factor checks.
void RegisterAccountScripts(FakeCloudService& service);
// "sendRecords.php" and the three scripts that receive shared records.
void RegisterShareScripts(FakeCloudService& service);
// "dashboardRecords.php": the account's statistics from its synced wallet.
void RegisterDashboardScripts(FakeCloudService& service);

}  // namespace peers
