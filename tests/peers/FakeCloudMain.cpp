// The fake cloud service on its own, for trying the program out on loopback:
//
//   vk-fake-cloud --state FILE [--port N] [--host 127.0.0.1|::1] [--tls-dir DIR | --http]
//                 [--address-file FILE]
//
// Accounts persist in the state file. With TLS the authority and certificate
// are kept in the TLS folder (made on first start); point the program's CA
// file setting at DIR/ca.pem. The service's mail (hints, two-factor codes) is
// printed on standard output, as the service would send it to the user.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "FakeCloudService.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: vk-fake-cloud --state FILE [--port N] [--host 127.0.0.1|::1] "
                         "[--tls-dir DIR | --http] [--address-file FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    peers::FakeCloudService::Options options;
    std::string addressFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--state" && hasValue)
            options.statePath = argv[++i];
        else if (arg == "--port" && hasValue)
            options.port = std::atoi(argv[++i]);
        else if (arg == "--host" && hasValue)
            options.host = argv[++i];
        else if (arg == "--tls-dir" && hasValue)
            options.tlsFolder = argv[++i];
        else if (arg == "--address-file" && hasValue)
            addressFile = argv[++i];
        else if (arg == "--http")
            options.tls = false;
        else
            return Usage();
    }
    if (options.statePath.empty() || (options.tls && options.tlsFolder.empty()))
        return Usage();

    try {
        // The stop signals are taken by sigwait below; every thread the
        // service starts inherits the blocked mask.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        peers::FakeCloudService service(options);
        service.SetMailSink([](const std::string& to, const std::string& text) {
            std::cout << "mail to " << to << ": " << text << std::endl;
        });
        service.Start();

        std::cout << "fake cloud service at " << service.BaseAddress() << std::endl;
        if (options.tls)
            std::cout << "certificate authority: " << options.tlsFolder << "/ca.pem" << std::endl;
        if (!addressFile.empty()) {
            std::ofstream out(addressFile, std::ios::trunc);
            out << service.BaseAddress() << "\n";
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        service.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vk-fake-cloud: %s\n", e.what());
        return 1;
    }
    return 0;
}
