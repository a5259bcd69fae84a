// libFuzzer target for the handheld line protocol: one whole Wi-Fi sync
// conversation of the desktop's controller with a handheld whose side is
// the input. The first byte picks the kind of handheld (its low bit: iPhone
// or Android); the rest is what the handheld sends, message by message,
// split at "\n~\n". Each message goes out once the desktop has spoken (or
// after a short wait), as a handheld answers. Any conversation must end
// without harm; afterwards its private folder is gone, and the only files
// written are attachments and icons under the names the desktop uses.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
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

// Waits up to the time for the desktop to say something and reads all it
// said; false once the desktop closed the connection.
bool Listen(int socket, int milliseconds)
{
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0)
        return true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return true;
        // A frame may still be coming.
        p.revents = 0;
        if (::poll(&p, 1, 2) <= 0)
            return true;
    }
}

void PlayHandheld(int socket, std::vector<std::string_view> messages)
{
    bool open = true;
    for (std::string_view message : messages) {
        open = Listen(socket, 30);
        if (!open || ::send(socket, message.data(), message.size(), MSG_NOSIGNAL) < 0)
            break;
    }
    ::shutdown(socket, SHUT_WR);
    for (int i = 0; open && i < 500; ++i)
        open = Listen(socket, 10);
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
    vkfuzz::Sandbox(true);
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
    std::thread handheld(PlayHandheld, pair[1],
                         Messages(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    {
        auto session = std::make_shared<CSyncSession>("127.0.0.1");
        session->SetSocket(pair[0]);
        controller.OnConnection(*session);
        if (session->GetSocket() > 0)
            ::close(session->GetSocket());
    }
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
