// vk-handheld: a simulated handheld app started by hand. It asks the
// desktop's discovery responder on 127.0.0.1 where the desktop is, connects
// to its listener and runs one sync with its own wallet file, then prints
// what the desktop said and the records the handheld holds afterwards.
//
//   vk-handheld [--kind iphone|android] [--db FILE] [--discovery-port N] [--port N]
//
// The master password is read from standard input (not echoed on a
// terminal); a new wallet file gets the password's verifier and one record.
#include "HandheldDbFile.h"
#include "HandheldNetwork.h"
#include "SimulatedHandheld.h"

#include "core/Bytes.h"
#include "core/DatabaseCipher.h"
#include "core/Utilities.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// Copies by length, so zero bytes inside the data are kept.
std::string Bytes8(const Bytes& bytes)
{
    return bytes.IsEmpty() ? std::string()
                           : std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

// Prompts on the error stream, which keeps standard output for the results. If the input ends at
// once, the password is empty.
std::string ReadPassword()
{
    std::cerr << "Master password of the desktop wallet: " << std::flush;
    termios old{};
    // Echo is changed only when the input is a terminal whose settings could be read; a piped
    // password skips this and is read the same way.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    // The old settings must come back before returning, or the user's shell would be left without
    // echo. The newline stands in for the Enter that was not shown.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << '\n';
    }
    return password;
}

// Gives exit code 2, which sets a wrong command line apart from the 1 returned when a run fails.
int Usage()
{
    std::cerr << "usage: vk-handheld [--kind iphone|android] [--db FILE] [--discovery-port N] [--port N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    vkpeer::EHandheldKind kind = vkpeer::EHandheldKind::iPhone;
    std::string db;
    // -1 means not given. The defaults are filled in after the loop because they depend on the
    // kind, and --kind may come after the other options.
    int discoveryPort = -1;
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option standing last without its value matches none of the branches and ends in the
        // usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--kind" && hasValue) {
            const std::string value = argv[++i];
            if (value == "android")
                kind = vkpeer::EHandheldKind::Android;
            else if (value != "iphone")
                return Usage();
        } else if (arg == "--db" && hasValue) {
            db = argv[++i];
        } else if (arg == "--discovery-port" && hasValue) {
            discoveryPort = std::atoi(argv[++i]);
        } else if (arg == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    const bool iPhone = kind == vkpeer::EHandheldKind::iPhone;
    if (db.empty())
        db = iPhone ? "vk-handheld-iphone.db" : "vk-handheld-android.db";
    // Defaults are 4997 and 6674 for the iPhone, 4998 and 5698 for Android. A negative number on
    // the command line counts as not given.
    if (discoveryPort < 0)
        discoveryPort = iPhone ? 4997 : 4998;
    if (port < 0)
        port = iPhone ? 6674 : 5698;

    const QString password = QString::fromStdString(ReadPassword());
    // The lambda holds its own copy of the password.
    SetDatabasePasswordSource([password] { return password; });
    // A wallet that opens is used as it stands. Otherwise a new one is written, and
    // WriteHandheldDb first removes whatever lies at that path.
    if (!vkpeer::ReadHandheldDb(db)) {
        vkpeer::HandheldDbContents contents;
        Bytes verifier;
        CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
        // The info can be used straight away because new contents start with a default one.
        contents.info->verifier = Bytes8(verifier);
        vkpeer::HandheldRecord record;
        // Uid and record id differ by kind, so an iPhone wallet and an Android wallet made here
        // hold distinct records.
        record.uid = iPhone ? "5A5A0000000A1001" : "5A5A0000000A2001";
        record.recordId = iPhone ? 91001 : 92001;
        record.values[0] = Bytes8(UserBytes(std::string(iPhone ? "Added on the iPhone" : "Added on the Android phone")));
        record.stamp = 1000;
        contents.records.push_back(record);
        if (!vkpeer::WriteHandheldDb(db, contents)) {
            std::cerr << "vk-handheld: cannot write " << db << '\n';
            return 1;
        }
        std::cout << "New handheld wallet " << db << " with one record\n";
    }

    const auto answer = vkpeer::DiscoverDesktop(kind, static_cast<std::uint16_t>(discoveryPort));
    // No answer covers a socket that could not be opened or a request that could not be sent, as
    // well as a timeout.
    if (!answer) {
        std::cerr << "vk-handheld: no desktop answered on 127.0.0.1:" << discoveryPort
                  << " (is the sync method Local Wi-Fi?)\n";
        return 1;
    }
    // c_str() ends the printed text at the first zero byte of the reply.
    std::cout << "Desktop \"" << answer->bytes.c_str() << "\" answered from " << answer->fromAddress << '\n';
    // The address comes from the reply, but the port is the one chosen above, not the port the
    // reply was sent from.
    const int socket = vkpeer::ConnectTcp(answer->fromAddress, static_cast<std::uint16_t>(port));
    if (socket < 0) {
        std::cerr << "vk-handheld: cannot connect to " << answer->fromAddress << ':' << port << '\n';
        return 1;
    }
    vkpeer::SimulatedHandheld handheld(kind, db);
    const vkpeer::HandheldTranscript transcript = handheld.Run(socket, {});
    for (const std::string& code : transcript.failureCodes)
        std::cout << "The desktop reported failure " << code << '\n';
    // Success needs both: the sync reached its end and no failure code came in. The exit code
    // follows the same test.
    std::cout << (transcript.ended && transcript.failureCodes.empty() ? "Sync completed" : "Sync did not complete")
              << '\n';
    // Read from the file again, so the list shows what the sync left there, even after one that
    // did not complete.
    if (const auto contents = vkpeer::ReadHandheldDb(db)) {
        std::cout << "Records on the handheld now:\n";
        for (const auto& record : contents->records)
            std::cout << "  " << UserBytes(record.values[0].data(), static_cast<int>(record.values[0].size())).GetText()
                      << '\n';
    }
    return transcript.ended && transcript.failureCodes.empty() ? 0 : 1;
}
