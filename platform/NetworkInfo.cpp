/*
 * Finds the default route in text laid out like Linux's route tables and picks a local IPv4
 * address by it. DefaultRouteInterface works on text alone; the other two public functions read
 * the files named by their arguments through ReadText, where a file that cannot be opened counts
 * as having no routes.
 */
#include "platform/NetworkInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

bool HasIPv6DefaultRoute(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string dest, destLen, src, srcLen, next, metric, ref, use, flags, iface;
        if (!(f >> dest >> destLen >> src >> srcLen >> next >> metric >> ref >> use >> flags >> iface))
            continue;
        const unsigned long fl = std::stoul(flags, nullptr, 16);
        // A default route has an all-zero destination of 32 hex digits and the prefix length 00.
        // The flags are bits: 00000001 is up, while 00000201 is up but rejecting and does not
        // count.
        if (dest == std::string(32, '0') && destLen == "00" && iface != "lo" && (fl & kRouteUp) &&
            !(fl & kRouteReject))
            return true;
    }
    return false;
}

}  // namespace

std::string DefaultRouteInterface(const std::string& ipv4RoutesText)
{
    std::istringstream lines(ipv4RoutesText);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
            continue;
        unsigned long fl = 0;
        try {
            fl = std::stoul(flags, nullptr, 16);
        } catch (...) {
            // A line with unreadable flags is skipped and the search goes on.
            continue;
        }
        // Flags "0003" read as 3, which has the up bit and lacks 0x0200, so such a line qualifies.
        // The first match wins; metrics are not compared.
        if (dest == "00000000" && mask == "00000000" && iface != "lo" && (fl & kRouteUp) &&
            !(fl & kRouteReject))
            return iface;
    }
    return {};
}

bool HasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes)
{
    if (!DefaultRouteInterface(ReadText(ipv4Routes)).empty())
        return true;
    try {
        // std::stoul throws on flags that are not hex; caught here, that counts as no IPv6 route.
        return HasIPv6DefaultRoute(ReadText(ipv6Routes));
    } catch (...) {
        return false;
    }
}

std::string LocalIPv4Address(const std::string& ipv4Routes)
{
    // Empty without an IPv4 default route; no interface name matches then, and the first address
    // found is the answer.
    const std::string routeIface = DefaultRouteInterface(ReadText(ipv4Routes));
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string first, onRoute;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
            (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        if (first.empty())
            first = text;
        if (onRoute.empty() && a->ifa_name && routeIface == a->ifa_name)
            onRoute = text;
    }
    ::freeifaddrs(list);
    return onRoute.empty() ? first : onRoute;
}

}  // namespace platform
