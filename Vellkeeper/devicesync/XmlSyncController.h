// One Wi-Fi sync with the BlackBerry or Windows Phone 7 app, whose wallet is
// an XML file: the desktop pulls the file, checks that both share the master
// password, merges in the chosen direction, saves the desktop wallet, writes
// the merged lists into a new file, answers with a result word, sends the
// file back and exchanges attachment files with the handheld's own folder
// under the user's Documents. No listener hands these controllers a
// connection; they run the conversation of any connected socket given.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

#include "devicesync/MergePolicies.h"
#include "devicesync/SocketFileTransfer.h"
#include "devicesync/SyncController.h"
#include "devicesync/SyncSession.h"

class CDatabaseObj;
class CXmlDeviceReader;

class CXmlSyncController : public CSyncController
{
public:
    enum class EKind { BlackBerry, WindowsPhone7 };

    static constexpr int kDeviceVersion = 9;

    explicit CXmlSyncController(EKind kind);
    ~CXmlSyncController() override;

    void OnConnection(CSyncSession& session) override;
    void SetDiscoveryPaused(bool paused) override;

    EKind Kind() const { return m_kind; }

    // The handheld's own attachment folder for a user mail id:
    // <Documents>/Merrowfell/Vellkeeper/<mail id>/Files/. Empty when the mail
    // id could lead anywhere else (a separator, "..", ":" or a control
    // character), or when there is no Documents folder.
    static QString AttachmentFolderFor(const QString& userMailId);

    // Settings for tests (beside the base's): the BlackBerry pause before a
    // file's bytes, the size caps of received files.
    void SetTransferPause(std::chrono::milliseconds pause) { m_pause = pause; }
    void SetMaxFileSizes(std::uint64_t database, std::uint64_t attachment);

private:
    struct SConversation;

    bool Handshake(SConversation& c);
    void RunSync(SConversation& c);
    void VerifyAndMerge(SConversation& c, CXmlDeviceReader& reader);
    bool MergeAll(SConversation& c, CDatabaseObj& wallet, CXmlDeviceReader& reader);
    void MergeList(SConversation& c, int listKind, ItemVec& desktop, ItemVec& device);
    bool WriteDeviceFile(SConversation& c, const ItemVec& categories, const ItemVec& types, const ItemVec& records);
    void EndSync(SConversation& c);
    void ExchangeAttachments(SConversation& c);

    EKind m_kind;
    std::chrono::milliseconds m_pause{1000};
};

namespace BlackBerrySync {
class CBlackBerrySyncController : public CXmlSyncController
{
public:
    CBlackBerrySyncController() : CXmlSyncController(EKind::BlackBerry) {}
};
} // namespace BlackBerrySync

namespace WP7Sync {
class CWP7SyncController : public CXmlSyncController
{
public:
    CWP7SyncController() : CXmlSyncController(EKind::WindowsPhone7) {}
};
} // namespace WP7Sync
