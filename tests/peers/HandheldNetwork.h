// How a simulated handheld finds and reaches the desktop: the discovery
// request over UDP and the TCP connection to a listener. Everything here
// talks to loopback addresses only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "SimulatedHandheld.h"

namespace vkpeer {

struct Datagram
{
    std::string bytes;
    std::string fromAddress;
    std::uint16_t fromPort = 0;
};

// A UDP socket bound to 127.0.0.1 at the port (0: the system picks); -1 on
// failure. With reuseAddress it asks to share the port, as some programs do.
int LoopbackUdpSocket(std::uint16_t port = 0, bool reuseAddress = false);
std::uint16_t LocalPort(int socket);
// Sends the bytes to 127.0.0.1 at the port.
bool SendDatagram(int socket, std::uint16_t port, const std::string& bytes);
// One datagram that came within the time; none on time-out.
std::optional<Datagram> ReceiveDatagram(int socket, std::chrono::milliseconds timeout);

// The request the handheld app sends: the iPhone's word, or the Android's
// word with "|" and the port it waits for the answer at.
std::string DiscoveryRequest(EHandheldKind kind, std::uint16_t replyPort);
// Asks the discovery responder at 127.0.0.1:port as the app does; the
// answer, whose source is the desktop's address, or none.
std::optional<Datagram> DiscoverDesktop(EHandheldKind kind, std::uint16_t discoveryPort,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A TCP connection to a loopback address (127.0.0.0/8 or ::1) at the port;
// -1 on failure or for any other address.
int ConnectTcp(const std::string& address, std::uint16_t port);

}  // namespace vkpeer
