// The UDP discovery responder of one handheld kind: a handheld broadcasts a
// request and takes the answer's source address as the desktop's. The iPhone
// app gets a 316-byte block back at the request's source; the Android app
// names the port it wants its 100-byte answer at.
#pragma once

#include "devicesync/SocketWorker.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>

class CWiFiDiscovery final : public CSocketWorker
{
public:
    enum class EKind { iPhone, Android };

    static constexpr std::size_t kiPhoneDatagramSize = 316;
    static constexpr std::size_t kAndroidDatagramSize = 100;
    static constexpr int kPausePollMs = 300;

    // hostName: the name put in the answer; an empty one is the system's
    // (resolved to the full name for the iPhone app). paused: while it
    // answers true, requests stay queued unanswered.
    CWiFiDiscovery(EKind kind, std::string bindAddress, std::uint16_t port, std::string hostName,
                   std::function<bool()> paused);
    ~CWiFiDiscovery() override;

    // The answer to one request, or none when the request is not for us.
    // The iPhone answer goes to the request's source port; the Android one
    // to the port its request names, given in replyPort.
    static std::optional<std::array<char, kiPhoneDatagramSize>> iPhoneReply(std::string_view request,
                                                                           const std::string& fullHostName);
    static std::optional<std::array<char, kAndroidDatagramSize>> AndroidReply(std::string_view request,
                                                                             const std::string& hostName,
                                                                             std::uint16_t& replyPort);
    // The computer's host name as the system reports it, and the full name
    // the system resolves for it (empty when the lookup fails).
    static std::string SystemHostName();
    static std::string SystemFullHostName();

protected:
    int OpenSocket(std::string& error) override;
    void Run() override;

private:
    void Answer();

    EKind m_kind;
    std::string m_hostName;
    bool m_hostNameKnown;
    std::function<bool()> m_paused;
};
