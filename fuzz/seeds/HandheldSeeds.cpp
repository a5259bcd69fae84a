// Seeds of the handheld targets: handheld database files as the simulated
// handheld writes them, and the handheld's side of whole conversations with
// the desktop's controller, recorded message by message.
#include "seeds/HandheldSeeds.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "HandheldDbFile.h"
#include "SimulatedHandheld.h"
#include "core/AppPrefMgr.h"
#include "core/Bytes.h"
#include "core/DatabaseObj.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/SyncSession.h"

namespace {

// The length is passed on, so zero bytes inside a value are kept; an empty value gives an empty
// string without its pointer being used.
std::string Bytes8(const Bytes& bytes)
{
    return bytes.IsEmpty() ? std::string()
                           : std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

std::string Enc(const std::string& text)
{
    return Bytes8(UserBytes(text));
}

// The items refer to each other by uid: both records name the category ending in 0001 and the type
// ending in 0002, and the second record names the custom type ending in 2002. Change a uid in one
// place and its other uses must follow.
vkpeer::HandheldDbContents Contents(const QString& password)
{
    vkpeer::HandheldDbContents c;
    Bytes verifier;
    // HandheldSeeds gives the desktop wallet this same password, so both ends of a conversation
    // hold the same one.
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    c.info->verifier = Bytes8(verifier);
    c.categories.push_back({"5A5A000000000001", Enc("Travel"), 100});
    vkpeer::HandheldType type;
    type.uid = "5A5A000000000002";
    type.name = Enc("Web Logins");
    type.icon = 21;
    type.labels[0] = Enc("Description");
    type.labels[1] = Enc("Username");
    c.types.push_back(type);
    vkpeer::HandheldRecord login;
    login.uid = "5A5A000000001001";
    // 0x1A is 26: the script's attachment "1A.zfa" names this record in hexadecimal, and the local
    // record "26" names it in decimal.
    login.recordId = 0x1A;
    login.categoryUid = "5A5A000000000001";
    login.typeUid = "5A5A000000000002";
    login.values[0] = Enc("Ferry portal");
    login.values[1] = Enc("ann");
    login.notes = Enc("two\nlines");
    login.attachmentName = Enc("scan.pdf");
    login.attachmentKey = Enc("K3y");
    login.stamp = 1000;
    c.records.push_back(login);
    // Starts as a copy, so category, type, values, notes and stamp stay those of the login; only
    // what is set below differs.
    vkpeer::HandheldRecord own = login;
    own.uid = "5A5A000000001002";
    own.recordId = 0xFF;
    own.custom = 1;
    own.customTypeUid = "5A5A000000002002";
    own.attachmentName.clear();
    own.attachmentKey.clear();
    c.records.push_back(own);
    vkpeer::HandheldCustomType custom;
    custom.uid = "5A5A000000002002";
    custom.name = Enc("Own");
    custom.labels[0] = Enc("PIN");
    c.customTypes.push_back(custom);
    c.deletedCategories.push_back("5A5A000000000009");
    c.deletedRecords.emplace_back("5A5A000000001009", 9);
    c.localRecords.push_back("26");
    return c;
}

// Passes bytes between the desktop and the handheld and keeps what the
// handheld said, one message per turn of the handheld.
std::vector<std::string> Relay(int desktop, int handheld)
{
    std::vector<std::string> messages;
    // Gathers what the handheld says until the desktop speaks again, however many reads that
    // takes.
    std::string current;
    bool desktopOpen = true, handheldOpen = true;
    char buffer[65536];
    while (desktopOpen || handheldOpen) {
        pollfd p[2] = {{desktop, static_cast<short>(desktopOpen ? POLLIN : 0), 0},
                       {handheld, static_cast<short>(handheldOpen ? POLLIN : 0), 0}};
        // Five seconds without a byte from either side, or a failed poll, ends the relay; what was
        // gathered so far is still returned.
        if (::poll(p, 2, 5000) <= 0)
            break;
        // The desktop is served first: when both sides are ready in one round, its bytes close the
        // handheld's turn, and the handheld's bytes then begin a new message.
        if (p[0].revents) {
            const ssize_t n = ::recv(desktop, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Only this direction ends. The other side sees the end of its input but can still
                // send what it has left.
                desktopOpen = false;
                ::shutdown(handheld, SHUT_WR);
            } else {
                ::send(handheld, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                // A desktop answer that arrives in several reads ends the turn once; the later
                // reads find nothing gathered and add no empty message.
                if (!current.empty())
                    messages.push_back(std::move(current));
                // A moved-from string has no promised content, so it is emptied before the next
                // turn.
                current.clear();
            }
        }
        if (p[1].revents) {
            const ssize_t n = ::recv(handheld, buffer, sizeof buffer, 0);
            if (n <= 0) {
                handheldOpen = false;
                ::shutdown(desktop, SHUT_WR);
            } else {
                ::send(desktop, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                current.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // No desktop bytes follow the last turn, so it is added here.
    if (!current.empty())
        messages.push_back(std::move(current));
    return messages;
}

// The relay sits between two socket pairs. It and the handheld run on threads of their own, while
// the controller runs on the calling thread.
std::string Conversation(bool android, const std::string& databasePath, const vkpeer::HandheldScript& script)
{
    const auto [desktop, proxyDesktop] = vkpeer::SocketPairConnection();
    const auto [proxyHandheld, handheld] = vkpeer::SocketPairConnection();
    vkpeer::SimulatedHandheld peer(android ? vkpeer::EHandheldKind::Android : vkpeer::EHandheldKind::iPhone,
                                   databasePath);
    // The sockets are structured bindings, which a C++17 lambda cannot capture directly, so each
    // is copied under a new name. The rest is captured by reference and lives until the joins
    // below.
    std::thread handheldThread([&, socket = handheld] { peer.Run(socket, script, std::chrono::seconds(10)); });
    std::vector<std::string> messages;
    std::thread relay([&, a = proxyDesktop, b = proxyHandheld] {
        messages = Relay(a, b);
        ::close(a);
        ::close(b);
    });
    CHandheldSyncController controller(android ? CHandheldSyncController::EKind::Android
                                               : CHandheldSyncController::EKind::iPhone);
    controller.SetTooOldWait(std::chrono::milliseconds(0));
    auto session = std::make_shared<CSyncSession>("127.0.0.1");
    session->SetSocket(desktop);
    controller.OnConnection(*session);
    handheldThread.join();
    // The relay thread fills the messages, so they may be read only after this join.
    relay.join();
    // The first byte tells the family, 1 for Android and 0 for iPhone; the count constructor keeps
    // the zero byte. Android messages "A" and "B" give byte 1, "A", newline, "~", newline, "B".
    std::string transcript(1, android ? '\x01' : '\x00');
    for (std::size_t i = 0; i < messages.size(); ++i)
        transcript += (i ? "\n~\n" : "") + messages[i];
    return transcript;
}

}  // namespace

void HandheldSeeds(const SeedSink& seed, const QString& password)
{
    const std::string folder = vkfuzz::Sandbox() + "/handheld";
    vkfuzz::ResetFolder(folder);
    const std::string path = folder + "/handheld.db";
    vkpeer::HandheldDbContents contents = Contents(password);
    vkpeer::WriteHandheldDb(path, contents);
    const std::string database = vkfuzz::ReadFile(path);
    seed("handheld_database", "handheld.db", database);
    vkpeer::HandheldDbContents empty;
    // A new contents object already has an info part, which Contents fills in, so it must be taken
    // out here.
    empty.info.reset();
    vkpeer::WriteHandheldDb(folder + "/empty.db", empty);
    seed("handheld_database", "no_info.db", vkfuzz::ReadFile(folder + "/empty.db"));

    // The desktop's wallet of the conversations: empty, under the password.
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    // Lets go of a wallet left from before, so the conversations do not begin with its items.
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    wallet->SetPassword(password);
    wallet->Load();
    wallet->CreateDefaultContent();

    vkpeer::HandheldScript script;
    // The first name fits the login's record id; the second fits no record and points out of its
    // folder.
    script.attachments = {{"1A.zfa", "attachment"}, {"../up.zfa", "x"}};
    script.icons = {{"3.png", "png"}};
    for (const bool android : {false, true}) {
        // Each family starts from the same handheld file. It is not written anew between a
        // family's three conversations, nor is the desktop wallet reset between any of the six.
        vkpeer::WriteHandheldDb(path, contents);
        const std::string name = android ? "android" : "iphone";
        seed("handheld_protocol", name + "_two_way.txt", Conversation(android, path, script));
        vkpeer::HandheldScript tooOld;
        tooOld.versionAnswer = "Old";
        seed("handheld_protocol", name + "_too_old.txt", Conversation(android, path, tooOld));
        vkpeer::HandheldScript stop;
        stop.stopDatabaseList = true;
        seed("handheld_protocol", name + "_stop.txt", Conversation(android, path, stop));
    }
    CDatabaseObj::ReleaseInstance();
    CAppPrefMgr::SetInstance(nullptr);
}
