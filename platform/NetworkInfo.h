// What the routing tables and interfaces say about the network: whether a
// route out exists, and the address others on the local network reach us at.
#pragma once

#include <string>

namespace platform {

// True when the routing tables hold a default route (IPv4 or IPv6) through an
// interface other than loopback.
bool HasDefaultRoute(const std::string& ipv4Routes = "/proc/net/route",
                     const std::string& ipv6Routes = "/proc/net/ipv6_route");

// The interface of the IPv4 default route in a /proc/net/route text; empty
// when there is none.
std::string DefaultRouteInterface(const std::string& ipv4RoutesText);

// The IPv4 address of the interface of the default route, else of the first
// interface that is up and not loopback, in dotted form; empty when none.
std::string LocalIPv4Address(const std::string& ipv4Routes = "/proc/net/route");

}  // namespace platform
