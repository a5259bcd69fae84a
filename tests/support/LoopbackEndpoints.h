// Wi-Fi sync endpoints for tests: loopback only, on ports the system picks,
// so no test holds or meets the handhelds' real ports.
#pragma once

#include "devicesync/WiFiSyncHost.h"

namespace vktest {

inline SWiFiSyncEndpoints LoopbackWiFiEndpoints()
{
    SWiFiSyncEndpoints endpoints;
    endpoints.bindAddress = "127.0.0.1";
    endpoints.iPhonePort = endpoints.androidPort = 0;
    endpoints.iPhoneDiscoveryPort = endpoints.androidDiscoveryPort = 0;
    return endpoints;
}

}  // namespace vktest
