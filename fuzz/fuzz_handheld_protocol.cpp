// libFuzzer target for the handheld line protocol: one whole Wi-Fi sync
// conversation of the desktop's controller with a handheld whose side is
// the input. The first byte picks the kind of handheld (its low bit: iPhone
// or Android); the rest is what the handheld sends, message by message,
// split at "\n~\n". Each message goes out once the desktop has read the one
// before, as a handheld answers. Any conversation must end
// without harm; afterwards its private folder is gone, and the only files
// written are attachments and icons under the names the desktop uses.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "core/SQLiteDBWrapper.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "devicesync/AttachmentNames.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/SyncSession.h"

namespace {

const QString kPassword = QStringLiteral("fuzz wallet password");
constexpr std::string_view kSeparator = "\n~\n";

// The sync's wallet is the one on disk, never saved: every conversation
// meets the same wallet.
class FuzzController : public CHandheldSyncController
{
public:
    using CHandheldSyncController::CHandheldSyncController;

protected:
    bool SaveDesktopWallet(CDatabaseObj&) override { return true; }
};

std::vector<std::string_view> Messages(std::string_view text)
{
    std::vector<std::string_view> messages;
    while (!text.empty()) {
        const std::size_t end = text.find(kSeparator);
        messages.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + kSeparator.size());
    }
    return messages;
}

// Bytes sent to the desktop that it has not read yet.
int Unread(int desktop)
{
    int n = 0;
    return ::ioctl(desktop, FIONREAD, &n) == 0 ? n : 0;
}

// Reads whatever the desktop said, without waiting; false once the desktop
// closed the connection.
bool Drain(int socket)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Each message goes out once the desktop has read the one before, so that
// no two reach one of its receives together; a desktop that reads only part
// of a message is given a moment, then the next one follows. Nothing waits
// on a clock otherwise: the handheld's end comes as the end of the stream.
void PlayHandheld(int socket, int desktop, std::vector<std::string_view> messages)
{
    constexpr int kPatience = 2000;  // looks, a few microseconds apart
    bool open = true;
    for (std::string_view message : messages) {
        for (int look = 0; open && look < kPatience && Unread(desktop) > 0; ++look) {
            open = Drain(socket);
            std::this_thread::sleep_for(std::chrono::microseconds(5));
        }
        open = open && Drain(socket);
        if (!open || ::send(socket, message.data(), message.size(), MSG_NOSIGNAL) < 0)
            break;
    }
    ::shutdown(socket, SHUT_WR);
    while (open) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        open = Drain(socket);
    }
    ::close(socket);
}

std::string Home() { return vkfuzz::Sandbox(); }

bool IsPlainAttachmentName(const std::string& name)
{
    const auto id = AttachmentRecordId(name);
    return id && AttachmentFileName(*id).toStdString() == name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::SandboxInMemory();
    vkfuzz::Sandbox(true);
    // Each connection loads SQLite and lets it go again; one reference held
    // here keeps the library from being unloaded and relocated every time.
    ::dlopen(CSQLiteDBWrapper::LibraryName().c_str(), RTLD_NOW | RTLD_GLOBAL);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    wallet->SetPassword(kPassword);
    if (wallet->Load() != 0 || !wallet->CreateDefaultContent())
        vkfuzz::Fail("the desktop wallet could be made", __FILE__, __LINE__);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto kind = (data[0] & 1) ? CHandheldSyncController::EKind::Android : CHandheldSyncController::EKind::iPhone;
    const auto before = vkfuzz::ListTree(Home());

    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    FuzzController controller(kind);
    controller.SetReceiveTimeout(std::chrono::milliseconds(300));
    controller.SetTooOldWait(std::chrono::milliseconds(0));
    controller.SetWalletMutexWait(std::chrono::milliseconds(2000));
    controller.SetMaxFileSizes(std::uint64_t(1) << 20, std::uint64_t(1) << 16, std::uint64_t(1) << 14);
    controller.SetDatabaseTimeBudget(std::chrono::milliseconds(200));
    controller.SetConversationTime(std::chrono::seconds(5));
    // A second handle of the desktop's end, to see what it has not read; it
    // is closed once the conversation is over, so that the handheld then
    // sees the end of the connection whatever the desktop did.
    const int watch = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
    FUZZ_CHECK(watch >= 0);
    std::thread handheld(PlayHandheld, pair[1], watch,
                         Messages(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    {
        auto session = std::make_shared<CSyncSession>("127.0.0.1");
        session->SetSocket(pair[0]);
        controller.OnConnection(*session);
        if (session->GetSocket() > 0)
            ::close(session->GetSocket());
    }
    ::close(watch);
    handheld.join();

    // Nothing of the conversation is left but attachment files and icons
    // under the desktop's names; of what was there only those may go (a
    // record the handheld deleted takes its file along).
    const auto after = vkfuzz::ListTree(Home());
    for (const auto& [path, fileSize] : before) {
        const std::string folder = std::filesystem::path(path).parent_path().filename().string();
        FUZZ_CHECK(after.count(path) || folder == "Files" || folder == "Icons");
    }
    for (const auto& [path, fileSize] : after) {
        if (before.count(path) || std::filesystem::is_directory(Home() + "/" + path))
            continue;
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string folder = std::filesystem::path(path).parent_path().filename().string();
        const bool kept = (folder == "Files" && IsPlainAttachmentName(name)) ||
                          (folder == "Icons" && IsIconFileName(name));
        if (!kept)
            std::fprintf(stderr, "left by the conversation: %s\n", path.c_str());
        FUZZ_CHECK(kept);
    }
    return 0;
}
