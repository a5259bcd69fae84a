#include "devicesync/HandheldSyncController.h"

#include "core/AppPrefMgr.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryList.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/HandheldSyncTurn.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/TypeItem.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "devicesync/AttachmentNames.h"
#include "devicesync/HandheldWayBack.h"
#include "devicesync/UndoneAttachments.h"
#include "platform/FileTree.h"
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Both listeners' merges run one after the other, so that the second loads
// what the first saved.
std::timed_mutex g_mergeLock;
std::atomic<bool> g_discoveryPaused{false};

// The data folder as it was before the last merge that changed the desktop
// wallet, for the confirmation's Restore. Each merge takes a number under
// the merge lock; only the latest merge may leave its backup here.
std::mutex g_restoreLock;
std::uint64_t g_lastMerge = 0;
// The latest merge that may have changed the wallet: a Restore of an earlier
// sync would undo it too. A merge whose sync changed nothing in the end
// (the handheld cancelled it, or its save failed, and the data folder went
// back) gives it back to the merge before.
std::uint64_t g_lastChange = 0;
std::unique_ptr<platform::PrivateTempDir> g_restorePoint;
// The merge whose way back g_restorePoint is.
std::uint64_t g_restorePointMerge = 0;
constexpr const char* kRestoreFolderPrefix = "WiFiSyncRestore";

// The wallet file as the sync that kept the way back left it: its size, its
// time of change and the change counter the database keeps in its header,
// which every committed write moves.
struct SWalletFileStamp
{
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed{};
    std::array<char, 4> counter{};
    bool operator==(const SWalletFileStamp&) const = default;
};
SWalletFileStamp g_restorePointStamp;
// Syncs since the last change that left the desktop's records as they were:
// their Restore has nothing to undo, and they took no earlier way back.
std::vector<std::uint64_t> g_quietMerges;
constexpr std::size_t kQuietMergesKept = 16;

std::optional<SWalletFileStamp> StampOf(const QString& path)
{
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    std::error_code error;
    SWalletFileStamp stamp;
    stamp.size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    stamp.changed = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in.seekg(24) || !in.read(stamp.counter.data(), static_cast<std::streamsize>(stamp.counter.size())))
        return std::nullopt;
    return stamp;
}

enum EFileKind { kDatabaseFile, kAttachmentFile, kIconFile };

// What a merge may change of the desktop wallet's records, categories and
// types that the user sees, a line for each alive item, sorted: the same
// before and after, the merge changed none of them (a changed item moves its
// time stamp, or its links). The handheld-sync mark and the deletions the
// desktop keeps for the handhelds are not the user's records.
std::vector<std::string> ItemsPrint(CDatabaseObj& wallet)
{
    std::vector<std::string> lines;
    const auto add = [&lines](const CBaseList& list, int kind) {
        for (int i = 0; i < list.GetCount(); ++i) {
            const CBaseItem* item = list.GetAt(i);
            if (!item || item->IsDeleted())
                continue;
            // Records are known by their record id (a handheld that keeps
            // no identifier gives them new ones), the others by identifier.
            std::string line = std::to_string(kind) + ' ' +
                               (kind == CBaseItem::kListRecords ? std::to_string(item->GetDUID())
                                                                : CUID::FormatHex(item->GetUID())) +
                               ' ' + std::to_string(item->GetTimeStamp()) + (item->IsLocal() ? " local" : "");
            if (kind == CBaseItem::kListTypes)
                line += ' ' + std::to_string(static_cast<const CTypeItem*>(item)->GetIconID());
            if (kind == CBaseItem::kListRecords) {
                const auto* record = static_cast<const CRecord*>(item);
                line += ' ' + CUID::FormatHex(record->GetCategoryUID()) + ' ' + CUID::FormatHex(record->GetTypeUID());
                // Its own icon shows only on a record of its own layout.
                if (record->IsCustom())
                    line += " c" + std::to_string(record->GetIconID(true));
            }
            lines.push_back(std::move(line));
        }
    };
    add(wallet.GetCategoryList(), CBaseItem::kListCategories);
    add(wallet.GetTypesList(), CBaseItem::kListTypes);
    add(wallet.GetRecordList(), CBaseItem::kListRecords);
    std::sort(lines.begin(), lines.end());
    return lines;
}

QString FilesFolder()
{
    return CAttachmentCipher::GetFilesFolder();
}

QString IconsFolder()
{
    return CAppPrefMgr::GetInstance()->GetIconsFolder();
}

// The files of a folder, not its sub-folders, in the order the folder lists
// them.
QStringList FilesOf(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QStringList paths;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (!info.isSymLink())
            paths.append(info.filePath());
    return paths;
}

} // namespace

struct CHandheldSyncController::SConversation
{
    SConversation(CSyncSession& s, CLineTransport::EFraming framing)
        : session(s), io(s.GetSocket(), framing), mode(CSyncSession::GetSyncMode())
    {
    }

    CSyncSession& session;
    CLineTransport io;
    // Read once when the conversation starts: a change of the preference
    // during the sync does not change the direction half-way. A put-back of
    // the handheld's own file runs as "Desktop Overwrites Device" does.
    int mode;
    bool stop = false;
    CAttachmentSyncSets sets;
    CiPhoneRecordList records;
    std::vector<std::string> localRecords;
    bool backupTaken = false;
    bool walletWritten = false;
    // Mode 1: the attachment files of the merged wallet.
    std::set<std::int32_t> keptAttachments;
    // The number of this conversation's merge; 0 before it.
    std::uint64_t merge = 0;
    std::chrono::steady_clock::time_point deadline;
    // Whether the frame was told the sync started: only a handheld that
    // shares the master password is shown, and only then is the end told.
    bool started = false;
    bool iconsWritten = false;
    std::optional<CProgressWindowScope> progress;
    // The wallet's turn, from the read the merge starts from until the
    // program has read the written file again.
    std::optional<CHandheldSyncTurn> turn;
    // The user's icon files, from before the turn goes until the icons were
    // exchanged.
    std::shared_lock<std::shared_mutex> icons;
    // The longest the waits for another conversation's merge and for the
    // wallet's turn last together.
    std::chrono::steady_clock::time_point waitUntil;
    // The wallet file as the merge's save left it.
    std::optional<SWalletFileStamp> saved;
    // The turn went before the conversation's end: a later put-back must
    // not undo what was written since.
    bool letGo = false;
    // The handheld stopped after the turn went, and the merge stayed: the
    // wallet had changed since.
    bool stopKept = false;
    // The copy from before the merge went back over the data folder.
    bool putBack = false;
    // It was to go back, and could not: the merge stayed.
    bool putBackFailed = false;
    // The way back of an earlier sync, set aside while this merge may still
    // change the wallet, and whether the wallet was then as that sync left
    // it; it comes back when this sync changed nothing in the end.
    std::unique_ptr<platform::PrivateTempDir> earlierPoint;
    std::uint64_t earlierMerge = 0;
    SWalletFileStamp earlierStamp;
    bool earlierValid = false;
    std::uint64_t changeBefore = 0;
    // The handheld's wallet, from its information row, and the digest of
    // its file as it arrived (empty when no way back needed it).
    vk::SHandheldWallet handheldWallet;
    QByteArray arrived;
    // "Desktop Overwrites Device": the handheld's file was kept, and the
    // way back naming it was recorded.
    bool handheldKept = false;
    std::optional<vk::SHandheldWayBack> handheldWayBack;
    // The conversation puts the handheld's own file back in place of a
    // sync: the way back, and the file it sends.
    std::optional<vk::SHandheldWayBack> handheldPutBack;
    QString fileToSend;
    // A file the handheld sent that the desktop could not take whole (too
    // large, or not stored): the sync fails, and both sides are told.
    std::optional<int> refused;
    // The attachment files of records whose key the merge changed while no
    // new file came: they belong to no key the wallet holds.
    std::set<std::int32_t> staleAttachments;
    // The merge saved the wallet with the user's items as they were, and
    // no icon or attachment file came with other bytes than the desktop's:
    // no earlier sync's way back would undo anything of this sync.
    bool itemsKept = false;
    bool filesChanged = false;
    // The files an earlier Restore set aside for records this merge leaves
    // on the desktop: they go once the sync finished.
    std::vector<QString> undoneSettled;
};

CHandheldSyncController::CHandheldSyncController(EKind kind) : m_kind(kind)
{
    m_maxAttachmentSize = kMaxAttachmentSize;
}

CHandheldSyncController::~CHandheldSyncController() = default;

void CHandheldSyncController::SetDiscoveryPaused(bool paused)
{
    if (m_kind == EKind::Android)
        PauseDiscovery(paused);
}

void CHandheldSyncController::PauseDiscovery(bool paused)
{
    g_discoveryPaused = paused;
}

std::unique_lock<std::timed_mutex> CHandheldSyncController::BeginOtherMerge()
{
    std::unique_lock merge(g_mergeLock);
    std::lock_guard restore(g_restoreLock);
    g_lastChange = ++g_lastMerge;
    g_restorePoint.reset();
    return merge;
}

bool CHandheldSyncController::IsDiscoveryPaused()
{
    return g_discoveryPaused;
}

void CHandheldSyncController::SetBeforeMerge(BeforeMerge hook)
{
    std::lock_guard guard(m_hookLock);
    m_beforeMerge = std::move(hook);
}

void CHandheldSyncController::SetAfterWalletWritten(AfterWalletWritten hook)
{
    std::lock_guard guard(m_hookLock);
    m_afterWalletWritten = std::move(hook);
}

void CHandheldSyncController::SetTurnLetGo(TurnLetGo hook)
{
    std::lock_guard guard(m_hookLock);
    m_turnLetGo = std::move(hook);
}

void CHandheldSyncController::SetMaxFileSizes(std::uint64_t database, std::uint64_t attachment, std::uint64_t icon)
{
    m_maxDatabaseSize = database;
    m_maxAttachmentSize = attachment;
    m_maxIconSize = icon;
}

void CHandheldSyncController::LimitDatabaseWork(SConversation& c, CHandheldSQLiteDB& db) const
{
    db.SetLimits(&StopFlag(), std::min(std::chrono::steady_clock::now() + m_databaseBudget, c.deadline));
}

// ---- the conversation

void CHandheldSyncController::OnConnection(CSyncSession& session)
{
    if (session.GetStatus() != SYNC_STATUS_NONE)
        return;
    const int socket = session.GetSocket();
    CLineTransport::SetReceiveTimeout(socket, static_cast<int>(m_receiveTimeout.count()));
    SConversation c(session, m_kind == EKind::iPhone ? CLineTransport::EFraming::iPhone
                                                     : CLineTransport::EFraming::Android);
    // A handheld that answers slowly but never stops must not hold the
    // listener for ever.
    c.deadline = std::chrono::steady_clock::now() + m_conversationTime;
    c.io.SetDeadline(c.deadline, m_receiveTimeout);
    // No master-password change from here on: the handheld's check is
    // compared with the wallet's at the merge.
    const CHandheldConversationMark conversation;
    if (!Handshake(c)) {
        if (m_kind == EKind::Android)
            c.io.SendCommand("SendiPhoneDatabase");
        CLineTransport::ShutdownAndClose(socket);
        session.SetSocket(0);
        return;
    }
    if (!session.BeginWorkFolder()) {
        // Nowhere private to put the handheld's files: the sync fails.
        SetStatus(c.session, SYNC_STATUS_RECEIVING);
        EndSync(c);
        return;
    }
    RunSync(c);
    Finalize(c);
    if (c.icons.owns_lock())
        c.icons.unlock();
    EndSync(c);
}

bool CHandheldSyncController::Handshake(SConversation& c)
{
    if (m_kind == EKind::iPhone) {
        c.io.SendCommand("ReceiveDesktopVersion");
        c.io.RecvReply(CLineTransport::kAck);
        c.io.SendCommand(kDesktopVersion);
        return c.io.RecvReply(CLineTransport::kAck) == "OK";
    }
    c.io.SendCommand(kDesktopVersion);
    return c.io.RecvReply(CLineTransport::kCommand) == "OK";
}

bool CHandheldSyncController::ReceiveFiles(SConversation& c, const QString& folder, int kind)
{
    if (!folder.isEmpty())
        platform::MakeFolders(QFile::encodeName(folder).toStdString());
    for (;;) {
        const std::string command = c.io.RecvCommand(CLineTransport::kListCommand);
        if (command.empty()) {
            c.stop = true;
            return true;
        }
        c.io.SendCommand("OK");
        if (command == "EndOfFiles")
            return false;
        if (command == "SyncHasToStop") {
            c.stop = true;
            return true;
        }
        if (command != "FileSend")
            continue;
        const std::string name = c.io.RecvReply(CLineTransport::kFileName);
        c.io.SendCommand("OK");
        // Only the names this list may hold become files; anything else is
        // read and thrown away.
        QString target;
        std::uint64_t cap = 0;
        if (!folder.isEmpty()) {
            switch (kind) {
            case kDatabaseFile:
                if (name == CSyncSession::kDeviceDatabaseName)
                    target = folder + u'/' + QString::fromLatin1(CSyncSession::kDeviceDatabaseName);
                cap = m_maxDatabaseSize;
                break;
            case kAttachmentFile:
                if (const auto id = AttachmentRecordId(name))
                    target = folder + u'/' + AttachmentWireName(*id);
                cap = m_maxAttachmentSize;
                break;
            default:
                // Only the user's own icon numbers: the program's icons stay.
                if (IsCustomIconFileName(name))
                    target = folder + u'/' + QString::fromLatin1(name.data(), static_cast<int>(name.size())).toLower();
                cap = m_maxIconSize;
                break;
            }
        }
        const QByteArray iconBefore =
            kind == kIconFile && !target.isEmpty() ? vk::CHandheldWayBack::DigestOf(target) : QByteArray();
        bool refused = false;
        if (!c.io.ReceiveFile(target, cap, &refused)) {
            c.stop = true;
            return true;
        }
        // The list goes on (the handheld sends it whole), but the sync fails.
        if (refused && !c.refused)
            c.refused = kind;
        if (kind == kIconFile && !target.isEmpty() && QFileInfo::exists(target)) {
            c.iconsWritten = true;
            if (iconBefore.isEmpty() || vk::CHandheldWayBack::DigestOf(target) != iconBefore)
                c.filesChanged = true;
        }
    }
}

void CHandheldSyncController::RunSync(SConversation& c)
{
    SetStatus(c.session, SYNC_STATUS_RECEIVING);
    c.io.SendCommand("SendiPhoneDatabase");
    c.io.RecvReply(CLineTransport::kAck);
    c.io.SendCommand("OK");
    const QString databasePath = c.session.GetDeviceDatabasePath();
    ReceiveFiles(c, QFileInfo(databasePath).path(), kDatabaseFile);

    CHandheldSQLiteDB db(m_kind == EKind::iPhone ? CHandheldSQLiteDB::EKind::iPhone : CHandheldSQLiteDB::EKind::Android,
                         c.records);
    LimitDatabaseWork(c, db);
    if (!c.stop && QFileInfo::exists(databasePath))
        db.OpenForReading(databasePath);
    DeviceDBInfo info;
    if (c.stop && m_kind == EKind::Android) {
        // The handheld stopped the database list: nothing to merge.
        SetStatus(c.session, SYNC_STATUS_CANCELED);
    } else if (c.stop) {
        // The list was stopped before the check: the sync fails.
    } else if (!db.ReadDatabaseInfo(info)) {
        // A file whose checks the time budget cut short is not known to be
        // bad: the sync fails as any other that ran out of time.
        if (!db.WasCutShort())
            SetStatus(c.session, SYNC_STATUS_BAD_DEVICE_DB);
    } else if (info.version < kMinimumDeviceVersion) {
        SetStatus(c.session, SYNC_STATUS_DEVICE_TOO_OLD);
        if (m_kind == EKind::iPhone) {
            // A stop of the host does not wait for the pause.
            const auto until = std::chrono::steady_clock::now() + m_tooOldWait;
            while (!StopRequested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    until - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
        }
    } else {
        Notify().PostProgressText();
        c.session.SetDeviceInfo(info);
        if (!BeginHandheldPutBack(c, info))
            VerifyAndMerge(c, db);
    }
    db.Close();
}

void CHandheldSyncController::AnnounceSyncMode(SConversation& c, bool takeAttachments)
{
    if (m_kind == EKind::Android) {
        if (c.mode == 0)
            return;
        c.io.SendCommand(c.mode == 1 ? "SyncModeIphoneOverides" : "SyncModeSynchronization");
        c.io.RecvReply(CLineTransport::kAck);
        return;
    }
    if (c.mode == 0)
        return;
    // Attachments of a handheld whose password did not match are read and
    // thrown away.
    const QString folder = takeAttachments ? c.session.GetTempAttachmentFolder() : QString();
    if (c.mode == 1) {
        c.io.SendCommand("SyncModeIphoneOverides");
        c.io.RecvReply(CLineTransport::kAck);
        c.io.SendCommand("OK");
        ReceiveFiles(c, folder, kAttachmentFile);
        return;
    }
    c.io.SendCommand("SyncModeSynchronization");
    c.io.RecvReply(CLineTransport::kAck);
    c.io.SendCommand("SendNewAndModifiedAttachments");
    if (!ReceiveFiles(c, folder, kAttachmentFile))
        c.io.RecvReply(CLineTransport::kAck);
}

bool CHandheldSyncController::WaitForMergeTurn(SConversation& c, std::unique_lock<std::timed_mutex>& merge) const
{
    // The handheld hears nothing while it waits: a conversation stuck in
    // its merge must not keep it waiting until it gives up. It hears the
    // failure word instead, and may try again.
    c.waitUntil = std::min(std::chrono::steady_clock::now() + m_mergeWait, c.deadline);
    while (!merge.try_lock_for(std::chrono::milliseconds(50))) {
        if (StopRequested() || std::chrono::steady_clock::now() >= c.waitUntil)
            return false;
    }
    return true;
}

void CHandheldSyncController::VerifyAndMerge(SConversation& c, CHandheldSQLiteDB& db)
{
    std::unique_lock merge(g_mergeLock, std::defer_lock);
    if (!WaitForMergeTurn(c, merge))
        return;  // nothing merged: the sync fails
    BeforeMerge hook;
    {
        std::lock_guard guard(m_hookLock);
        hook = m_beforeMerge;
    }
    // The turn is taken before the read the merge starts from; with a hook,
    // after it, since the program settles edits on its own thread meanwhile.
    // The handheld waits in silence for the merge and the turn together no
    // longer than the merge wait (and the time the user takes to settle an
    // edit): then it hears the failure word.
    if (!hook && !TakeWalletTurn(c.turn, c.waitUntil))
        return;  // another road keeps the wallet: the sync fails unmerged
    std::optional<CDatabaseObj> wallet(std::in_place, DesktopWalletPath());
    wallet->SetMutexWait(m_walletMutexWait);
    bool loaded = !StopRequested() && LoadDesktopWallet(*wallet);
    const Bytes* verifier = c.session.GetVerifier();
    const bool verified = loaded && HasFullVerifier(c.session) && wallet->IsVerifierEqual(*verifier);
    if (verified) {
        // Only now is the sync the user's: its window shows, the frame hears
        // of it, and the way back of an earlier sync goes. With a hook the
        // window waits until the program settled the user's edit: it must
        // not stand over a question asked meanwhile.
        if (!hook)
            c.progress.emplace(*this);
        c.started = true;
        Notify().PostStarted();
    }
    if (verified && hook) {
        const auto settling = std::chrono::steady_clock::now();
        const bool settled = hook(StopFlag());
        const auto turnUntil = std::min(c.waitUntil + (std::chrono::steady_clock::now() - settling), c.deadline);
        if (settled)
            c.progress.emplace(*this);
        if (!settled || !TakeWalletTurn(c.turn, turnUntil))
            loaded = false;
        // What the user saved meanwhile is in the file: the merge starts
        // from it.
        wallet.emplace(DesktopWalletPath());
        wallet->SetMutexWait(m_walletMutexWait);
        loaded = loaded && !StopRequested() && LoadDesktopWallet(*wallet) && wallet->IsVerifierEqual(*verifier);
    }
    AnnounceSyncMode(c, verified);
    // A record must not arrive without the file it names, nor an older file
    // stay under the key of a newer one: nothing is merged.
    if (c.refused)
        return;
    if (c.stop) {
        if (m_kind == EKind::Android)
            SetStatus(c.session, SYNC_STATUS_CANCELED);
        return;
    }
    if (!loaded || StopRequested())
        return;  // nothing merged, nothing written: the sync fails
    if (!verified) {
        SetStatus(c.session, SYNC_STATUS_PASSWORD_MISMATCH);
        return;
    }
    {
        // This merge goes ahead under the turn: the way back of an earlier
        // sync is set aside, as it would undo this one too. It comes back
        // when this sync leaves the wallet as it found it.
        std::lock_guard restore(g_restoreLock);
        c.merge = ++g_lastMerge;
        c.changeBefore = std::exchange(g_lastChange, c.merge);
        c.earlierPoint = std::move(g_restorePoint);
        c.earlierMerge = g_restorePointMerge;
        c.earlierStamp = g_restorePointStamp;
        c.earlierValid = c.earlierPoint && StampOf(DesktopWalletPath()) == g_restorePointStamp;
    }
    MeetHandheldWayBacks(c);
    if (MergeWithDesktop(c, *wallet, db))
        SetStatus(c.session, SYNC_STATUS_WRITING_HANDHELD);
    // The program reads what was written before any other road writes.
    if (c.walletWritten)
        RereadWallet(c);
    // The icons are exchanged by number at the end: nobody edits them from
    // here on either.
    c.icons = CIconFilesTurn::ForExchange();
    // While the handheld may still stop the sync, the data folder may go
    // back to the copy taken before the merge: the turn stays until the
    // handheld has taken the merged file (or stopped), so nothing written
    // meanwhile is put back with it. A handheld that does not answer within
    // the merge wait is taken as gone.
    if (!(c.backupTaken && c.walletWritten))
        c.turn.reset();
    else
        c.io.SetDeadline(std::min(c.deadline, std::chrono::steady_clock::now() + m_mergeWait), m_receiveTimeout);
}

void CHandheldSyncController::LetGoOfTurn(SConversation& c)
{
    if (!c.turn)
        return;
    c.turn.reset();
    c.letGo = true;
    c.io.SetDeadline(c.deadline, m_receiveTimeout);
    TurnLetGo letGo;
    {
        std::lock_guard guard(m_hookLock);
        letGo = m_turnLetGo;
    }
    if (letGo && c.started)
        letGo();
}

void CHandheldSyncController::RereadWallet(SConversation& c)
{
    AfterWalletWritten reread;
    {
        std::lock_guard guard(m_hookLock);
        reread = m_afterWalletWritten;
    }
    if (reread && c.started)
        reread(StopFlag());
}

void CHandheldSyncController::MergeList(SConversation& c, int listKind, ItemVec& desktop, ItemVec& device)
{
    std::unique_ptr<CHandheldSync> policy;
    const bool iPhone = m_kind == EKind::iPhone;
    switch (listKind) {
    case CBaseItem::kListCategories:
        policy = iPhone ? std::unique_ptr<CHandheldSync>(std::make_unique<CiPhoneCatSync>(&c.sets))
                        : std::make_unique<CAndroidCatSync>();
        break;
    case CBaseItem::kListTypes:
        policy = iPhone ? std::unique_ptr<CHandheldSync>(std::make_unique<CiPhoneTypSync>(&c.sets))
                        : std::make_unique<CAndroidTypSync>();
        break;
    default:
        policy = iPhone ? std::unique_ptr<CHandheldSync>(std::make_unique<CiPhoneRecSync>(&c.sets))
                        : std::make_unique<CAndroidRecSync>();
        break;
    }
    const bool records = listKind == CBaseItem::kListRecords;
    if (records && !iPhone) {
        // Records the handheld keeps to itself: the first handheld record of
        // each listed id.
        for (const std::string& text : c.localRecords) {
            const auto id = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
            for (CBaseItem* item : device) {
                if (item && item->GetDUID() == id) {
                    item->SetLocal(true);
                    break;
                }
            }
        }
    }
    MergeInMode(*policy, c.mode, records, desktop, device, c.session.Counts());
}

bool CHandheldSyncController::MergeWithDesktop(SConversation& c, CDatabaseObj& wallet, CHandheldSQLiteDB& db)
{
    SetStatus(c.session, SYNC_STATUS_COMPARING);
    if (c.mode != 0) {
        const QString backup = c.session.GetBackupFolder();
        platform::RemoveTree(QFile::encodeName(backup).toStdString());
        if (!BackupDataFolder(backup))
            return false;  // no way back if the handheld cancels: the sync fails
        c.backupTaken = true;
    }

    // A part of the handheld's lists must never pass for the whole.
    const auto readWhole = [&] {
        if (db.WasCutShort())
            return false;
        if (db.ReadFailed()) {
            SetStatus(c.session, SYNC_STATUS_BAD_DEVICE_DB);
            return false;
        }
        return true;
    };
    CCategoryList deviceCategories;
    CTypesList deviceTypes;
    CRecordList deviceRecords;
    db.ReadCategories(deviceCategories);
    db.ReadTypes(deviceTypes);
    db.ReadRecords(deviceRecords, deviceTypes);
    if (m_kind == EKind::Android)
        db.ReadLocalRecords(c.localRecords);
    if (!readWhole())
        return false;

    const auto lock = wallet.LockItems();
    const std::vector<std::string> itemsBefore = ItemsPrint(wallet);
    CCategoryList& categories = wallet.GetCategoryList();
    CTypesList& types = wallet.GetTypesList();
    CRecordList& records = wallet.GetRecordList();
    if (c.mode == 2) {
        CRecordList* referencing = m_kind == EKind::Android ? &records : nullptr;
        db.ReadDeletedCategories(categories, referencing);
        db.ReadDeletedTypes(types, referencing);
        db.ReadDeletedRecords(records);
        for (int i = 0; i < deviceRecords.GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(deviceRecords.GetAt(i));
            const CBaseItem* category = categories.FindByUID(record->GetCategoryUID());
            if (category && category->IsDeleted())
                record->SetCategoryUID(CUID());
            const CBaseItem* type = types.FindByUID(record->GetTypeUID());
            if (type && type->IsDeleted())
                vk::LeaveType(*record, static_cast<const CTypeItem*>(type));
        }
    }
    // The deletions too: a list read only in part would keep on the desktop
    // what the handheld deleted. Nothing was written yet.
    if (!readWhole())
        return false;

    // The desktop's attachment keys before the merge, and the files the
    // handheld sent: a record whose key the merge changes keeps its old file
    // only when a new one came.
    std::map<std::int32_t, std::string> keysBefore;
    std::set<std::int32_t> arrived;
    if (m_kind == EKind::iPhone && c.mode != 0) {
        for (int i = 0; i < records.GetCount(); ++i)
            if (const auto* record = static_cast<const CRecord*>(records.GetAt(i)); record->HasAttachment())
                keysBefore[record->GetDUID()] = record->GetAttachmentKey().GetText();
        for (const QString& path : FilesOf(c.session.GetTempAttachmentFolderCached()))
            if (const auto id = AttachmentRecordId(QFileInfo(path).fileName().toStdString()))
                arrived.insert(*id);
    }
    SMergeLists lists(wallet, deviceCategories, deviceTypes, deviceRecords);
    MergeList(c, CBaseItem::kListCategories, lists.desktopCategories, lists.handheldCategories);
    MergeList(c, CBaseItem::kListTypes, lists.desktopTypes, lists.handheldTypes);
    MergeList(c, CBaseItem::kListRecords, lists.desktopRecords, lists.handheldRecords);
    lists.DropLinksTheDesktopLoses();

    // The handheld's file is written first: it belongs to this conversation
    // alone, so a write-back cut short leaves the desktop as it was.
    if (c.mode != 1) {
        CHandheldSQLiteDB out(m_kind == EKind::iPhone ? CHandheldSQLiteDB::EKind::iPhone
                                                      : CHandheldSQLiteDB::EKind::Android,
                              c.records);
        LimitDatabaseWork(c, out);
        // The handheld's records are replaced only with its file kept as it
        // came: no way back, no overwrite.
        if (c.mode == 0 && m_keepRestorePoint) {
            if (c.arrived.isEmpty() || !vk::CHandheldWayBack::Keep(c.session.GetDeviceDatabasePath(), c.arrived))
                return false;
            c.handheldKept = true;
        }
        // A file that cannot be emptied (damaged) would go back holding the
        // handheld's old rows beside the merged ones: the sync fails.
        if (!out.OpenForWriting(c.session.GetDeviceDatabasePath()))
            return false;
        out.WriteCategories(lists.handheldCategories);
        out.WriteTypes(lists.handheldTypes);
        out.WriteRecords(lists.handheldRecords, lists.handheldTypes);
        if (m_kind == EKind::Android)
            out.WriteDeletedRecords({});
        out.Close();
        if (out.WasCutShort())
            return false;
        // A row left out would be gone from the handheld's wallet: the file
        // does not go back, and the desktop stays as it was.
        if (out.GetFailedRows() != 0) {
            SetStatus(c.session, SYNC_STATUS_BAD_DEVICE_DB);
            return false;
        }
        // Named before the handheld may take the file: from then on it may
        // hold the desktop's records.
        if (c.handheldKept && !RecordHandheldWayBack(c))
            return false;
    }

    if (m_kind == EKind::iPhone && c.mode != 1)
        CiPhoneRecSync(&c.sets).UpdateAttachments(c.sets, FilesFolder(), c.session.GetTempAttachmentFolder());

    SetStatus(c.session, SYNC_STATUS_WRITING_DESKTOP);
    lists.GiveBack(wallet);
    records.Sort(CRecordList::kSortName, false);
    c.itemsKept = ItemsPrint(wallet) == itemsBefore;
    for (int i = 0; i < records.GetCount() && !keysBefore.empty(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        const auto before = keysBefore.find(record->GetDUID());
        if (before != keysBefore.end() && record->HasAttachment() && !arrived.count(record->GetDUID()) &&
            record->GetAttachmentKey().GetText() != before->second)
            c.staleAttachments.insert(record->GetDUID());
    }
    // Two-way: the file goes now, so that it is never sent as the record's
    // (one-way: with the other files the handheld's wallet does not name).
    if (c.mode != 1)
        for (const std::int32_t id : c.staleAttachments)
            QFile::remove(FilesFolder() + u'/' + AttachmentFileName(id));
    // A record a Restore took off and the handheld brings back unchanged
    // comes without its file (the handheld sends only what it changed): the
    // file the Restore set aside for it, under the same key, comes back.
    if (c.mode != 0) {
        for (const std::int32_t id : vk::CUndoneAttachments::GiveBack(wallet, FilesFolder(), c.staleAttachments)) {
            c.staleAttachments.erase(id);
            c.filesChanged = true;
        }
        c.undoneSettled = vk::CUndoneAttachments::HeldBy(wallet);
    }
    if (!SaveDesktopWallet(wallet)) {
        // The wallet file is as it was; the attachment files may not be.
        RestoreBackup(c);
        return false;
    }
    c.walletWritten = true;
    c.saved = StampOf(DesktopWalletPath());
    // From here on a broken connection is a sync that ended without the
    // handheld's last answer.
    c.io.ClearFailed();
    NoteDesktopWalletWritten();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (record->HasAttachment())
            c.keptAttachments.insert(record->GetDUID());
    }
    return true;
}

// ---- after the merge

bool CHandheldSyncController::OfferFile(SConversation& c, const QString& path, const QString& wireName)
{
    c.io.SendCommand("FileSend");
    const std::string reply = c.io.RecvCommand();
    if (reply == "SyncHasToStop" || reply.empty()) {
        c.stop = true;
        return false;
    }
    // The first offer after the merge is the merged file's: the handheld
    // took it and will not stop over nothing, and however slowly it reads,
    // the wallet is the user's again.
    LetGoOfTurn(c);
    if (!c.io.SendFile(path, wireName)) {
        c.stop = true;
        return false;
    }
    return true;
}

void CHandheldSyncController::SendFolder(SConversation& c, const QString& folder)
{
    for (const QString& path : FilesOf(folder))
        if (!OfferFile(c, path, WireNameOfStoredFile(QFileInfo(path).fileName())))
            return;
    c.io.SendCommand("EndOfFiles");
    c.io.RecvReply(CLineTransport::kAck);
}

void CHandheldSyncController::SendDesktopDatabase(SConversation& c, const QString& path)
{
    const std::string command = c.io.RecvCommand();
    c.io.SendCommand("OK");
    if (command != "SendDesktopDatabase") {
        if (command.empty())
            c.stop = true;
        return;
    }
    c.io.RecvReply(CLineTransport::kAck);
    if (!OfferFile(c, path))
        return;
    c.io.SendCommand("EndOfFiles");
    c.io.RecvReply(CLineTransport::kAck);
}

void CHandheldSyncController::SendDesktopData(SConversation& c)
{
    const QString database = c.fileToSend.isEmpty() ? c.session.GetDeviceDatabasePathCached() : c.fileToSend;
    if (m_kind == EKind::Android) {
        if (c.mode == 1)
            return;
        if (c.mode != 0)
            c.io.SendCommand("SyncFinalize");
        c.io.RecvReply(CLineTransport::kAck);
        c.io.SendCommand("OK");
        SendDesktopDatabase(c, database);
        return;
    }
    if (c.mode != 0) {
        c.io.SendCommand("SyncFinalize");
        c.io.RecvReply(CLineTransport::kAck);
        c.io.SendCommand("OK");
    }
    SendDesktopDatabase(c, database);
    // A put-back sends the handheld's file alone: the desktop's attachments
    // are none of what it had.
    if (!c.stop)
        SendFolder(c, c.handheldPutBack ? QString() : FilesFolder());
}

void CHandheldSyncController::TransferIcons(SConversation& c)
{
    const QString icons = IconsFolder();
    if (m_kind == EKind::iPhone && c.mode != 0) {
        c.io.SendCommand("SendiPhoneCustomIcons");
        if (ReceiveFiles(c, icons, kIconFile))
            return;
    }
    if (c.mode == 1)
        return;
    if (c.io.RecvCommand() != "SendDesktopCustomIcons")
        return;
    if (c.mode == 0) {
        SendFolder(c, c.handheldPutBack ? QString() : icons);
        return;
    }
    int misses = 0;
    for (int n = 1001;; ++n) {
        const QString path = icons + QStringLiteral("/%1.png").arg(n);
        if (QFileInfo(path).isFile()) {
            if (!OfferFile(c, path))
                return;
            misses = 0;
        } else if (misses >= 100) {
            break;
        } else {
            ++misses;
        }
    }
    c.io.SendCommand("EndOfFiles");
    c.io.RecvReply(CLineTransport::kAck);
}

void CHandheldSyncController::Finalize(SConversation& c)
{
    if (c.session.GetStatus() != SYNC_STATUS_WRITING_HANDHELD)
        return;
    const auto finishWithIcons = [&] {
        TransferIcons(c);
        // An icon the desktop could not take fails the sync; the merge
        // stays, as the handheld holds it already.
        if (c.refused && !c.stop)
            return;
        SetStatus(c.session, c.stop ? SYNC_STATUS_CANCELED : SYNC_STATUS_COMPLETED);
    };
    switch (c.mode) {
    case 0:
        c.io.SendCommand("SyncModeDesktopOverides");
        c.io.RecvCommand();
        c.io.SendCommand("SyncFinalize");
        SendDesktopData(c);
        if (c.stop) {
            SetStatus(c.session, SYNC_STATUS_CANCELED);
            return;
        }
        c.io.SendCommand("OK");
        if (c.io.RecvCommand() != "SyncSuccess")
            return;
        finishWithIcons();
        return;
    case 1: {
        c.io.SendCommand("SyncFinalize");
        if (c.io.RecvCommand() != "SyncSuccess") {
            // Not confirmed: the handheld's files never come, and its records
            // must not stay without them. The data folder goes back under
            // the turn still held; the sync fails.
            RestoreBackup(c);
            if (c.walletWritten)
                RereadWallet(c);
            if (c.putBackFailed && c.saved && m_keepRestorePoint)
                KeepRestorePoint(c);
            return;
        }
        const QString files = FilesFolder();
        if (m_kind == EKind::iPhone) {
            // What the handheld sent replaces the desktop's copy, file by
            // file; a file it did not send stays while its record names it.
            // A file of a record the merged wallet does not hold (the
            // handheld keeps the files of records it deleted) is not taken:
            // it would go again at once, and counted as a change it would end
            // an earlier sync's way back.
            QDir().mkpath(files);
            for (const QString& path : FilesOf(c.session.GetTempAttachmentFolderCached())) {
                const auto id = AttachmentRecordId(QFileInfo(path).fileName().toStdString());
                if (!id || !c.keptAttachments.count(*id))
                    continue;
                const QString target = files + u'/' + AttachmentFileName(*id);
                // The same bytes again are no change of the desktop's.
                if (SameFileBytes(path, target))
                    continue;
                ReplaceWithCopy(path, target);
                c.filesChanged = true;
            }
        }
        // Only the files no record of the merged wallet names go.
        for (const QString& path : FilesOf(files)) {
            const auto id = AttachmentRecordId(QFileInfo(path).fileName().toStdString());
            if (id && (!c.keptAttachments.count(*id) || c.staleAttachments.count(*id)))
                QFile::remove(path);
        }
        LetGoOfTurn(c);
        finishWithIcons();
        return;
    }
    case 2:
    default: {
        SendDesktopData(c);
        if (c.stop) {
            SetStatus(c.session, SYNC_STATUS_CANCELED);
            return;
        }
        c.io.SendCommand("OK");
        // The handheld holds the merged file and the merge is saved: a reply
        // that never comes is taken as any other, and the sync completed.
        const std::string reply = c.io.RecvCommand();
        if (reply == "SyncFinalize") {
            platform::RemoveTree(QFile::encodeName(c.session.GetTempAttachmentFolderCached()).toStdString());
            finishWithIcons();
        } else {
            SetStatus(c.session, SYNC_STATUS_COMPLETED);
        }
        return;
    }
    }
}

void CHandheldSyncController::RestoreBackup(SConversation& c)
{
    if (!c.backupTaken)
        return;
    // All or nothing, also when the process dies meanwhile: the next start
    // settles what was decided. When it could not be made the data folder
    // is as the merge left it, and the user is told so.
    c.putBack = PutBackDataFolder(c.session.GetBackupFolderCached(), CAppPrefMgr::GetInstance()->GetDataFolder());
    c.putBackFailed = !c.putBack;
    c.walletWritten = true;
    NoteDesktopWalletWritten();
}

void CHandheldSyncController::PutBackAfterLetGo(SConversation& c)
{
    if (!c.backupTaken)
        return;
    // Bounded: a road that keeps the wallet longer keeps the merge too.
    if (!TakeWalletTurn(c.turn, std::min(std::chrono::steady_clock::now() + m_mergeWait, c.deadline))) {
        c.stopKept = c.walletWritten;
        return;
    }
    bool asSaved = false;
    {
        std::lock_guard restore(g_restoreLock);
        asSaved = c.saved && c.merge == g_lastMerge && StampOf(DesktopWalletPath()) == *c.saved;
    }
    if (!asSaved) {
        // The user or a later merge wrote the wallet since: the copy would
        // undo that too, so the merge stays.
        c.stopKept = true;
        return;
    }
    RestoreBackup(c);
    RereadWallet(c);
}

void CHandheldSyncController::EndSync(SConversation& c)
{
    const auto fail = [&](const char* code) {
        c.io.SendCommand("SyncFailed");
        c.io.RecvReply(CLineTransport::kAck);
        c.io.SendCommand(code);
        c.io.RecvReply(CLineTransport::kAck);
    };
    const QString tempAttachments = c.session.GetTempAttachmentFolderCached();
    // The merge was saved and then the connection broke or fell silent: the
    // handheld's last answer never came.
    const bool unanswered = c.walletWritten && c.io.Failed();
    switch (c.session.GetStatus()) {
    case SYNC_STATUS_BAD_DEVICE_DB: fail("00000007"); break;
    case SYNC_STATUS_DEVICE_TOO_OLD: fail(m_kind == EKind::iPhone ? "00000007" : "00000005"); break;
    case SYNC_STATUS_PASSWORD_MISMATCH:
        platform::RemoveTree(QFile::encodeName(tempAttachments).toStdString());
        fail("00000001");
        break;
    case SYNC_STATUS_COMPLETED:
        SetStatus(c.session, SYNC_STATUS_FINISHING);
        if (c.walletWritten && c.backupTaken && m_keepRestorePoint && !ChangedNothing(c))
            KeepRestorePoint(c);
        vk::CUndoneAttachments::Remove(c.undoneSettled);
        break;
    case SYNC_STATUS_CANCELED:
        platform::RemoveTree(QFile::encodeName(tempAttachments).toStdString());
        if (c.mode != 0) {
            // Putting the data folder back is a write of its own, under the
            // turn held since the copy (taken now only when none was), and
            // the program reads the wallet again before letting go. Without
            // the turn the copy stays where it is: put back then, it would
            // undo what another road wrote.
            if (c.letGo) {
                PutBackAfterLetGo(c);
            } else {
                const bool turn = c.turn || TakeWalletTurn(c.turn, std::chrono::steady_clock::now() + m_mergeWait);
                if (turn)
                    RestoreBackup(c);
                if (turn && c.walletWritten)
                    RereadWallet(c);
            }
            // The merge stayed, as the put-back could not be made: its copy
            // stays the way back.
            if (c.putBackFailed && c.saved && m_keepRestorePoint)
                KeepRestorePoint(c);
        }
        break;
    default: fail("00000005"); break;
    }
    // A sync that left the wallet as it found it, or wrote it again with the
    // user's items as they were, takes no earlier sync's way back with it;
    // a finished one's own Restore has nothing to undo.
    if (c.merge != 0 && (!c.walletWritten || c.putBack || ChangedNothing(c)))
        KeepEarlierWayBack(c, c.session.GetStatus() == SYNC_STATUS_FINISHING && ChangedNothing(c));
    EndHandheldWayBacks(c, c.session.GetStatus() == SYNC_STATUS_FINISHING);
    // Decided: the copy went back or is kept only as the way back the user
    // may ask for.
    c.turn.reset();
    c.io.SendCommand("EndConnection");
    c.io.RecvReply(CLineTransport::kAck);
    CLineTransport::ShutdownAndClose(c.session.GetSocket());
    // Every file of the conversation goes with its private folder.
    c.session.EndWorkFolder();

    // A handheld that never showed its password leaves no trace in the frame.
    // A sync whose last answer never came still counts as it ended (a
    // two-way sync cut at its final reply completed), and the frame says so.
    if (c.started) {
        const vk::msg::SSyncOrigin origin = OriginOf(c);
        if (c.refused)
            Notify().PostToAll(vk::msg::WM_HANDHELD_FILE_REFUSED, *c.refused == kIconFile ? vk::msg::kRefusedIcon
                                                                                          : vk::msg::kRefusedAttachment,
                               vk::msg::SyncEndParam(c.walletWritten ? vk::msg::kSyncWalletChanged : 0, origin));
        const bool completed = c.session.GetStatus() == SYNC_STATUS_FINISHING;
        Notify().PostFinished(c.session.GetCounts(),
                              (c.walletWritten ? vk::msg::kSyncWalletChanged : 0) |
                                  (c.iconsWritten ? vk::msg::kSyncIconsWritten : 0) |
                                  (completed ? vk::msg::kSyncCompleted : 0) |
                                  (unanswered ? vk::msg::kSyncUnanswered : 0) |
                                  (c.stopKept ? vk::msg::kSyncStopKept : 0) |
                                  (c.putBack ? vk::msg::kSyncPutBack : 0) |
                                  (c.putBackFailed ? vk::msg::kSyncPutBackFailed : 0) |
                                  (c.mode == 0 && c.merge != 0 ? vk::msg::kSyncHandheldReplaced : 0),
                              origin);
    }
    c.session.SetSocket(0);
    c.session.SetStatus(SYNC_STATUS_CLOSED);
}

vk::msg::SSyncOrigin CHandheldSyncController::OriginOf(const SConversation& c) const
{
    vk::msg::SSyncOrigin origin;
    origin.kind = m_kind == EKind::iPhone ? vk::msg::SSyncOrigin::kiPhone : vk::msg::SSyncOrigin::kAndroid;
    in_addr address{};
    if (::inet_pton(AF_INET, c.session.GetPeerAddress().c_str(), &address) == 1)
        origin.address = ntohl(address.s_addr);
    origin.merge = static_cast<std::uint32_t>(c.merge & vk::msg::kSyncMergeMask);
    return origin;
}

// ---- the handheld's way back ("Desktop Overwrites Device")

bool CHandheldSyncController::BeginHandheldPutBack(SConversation& c, const DeviceDBInfo& info)
{
    c.handheldWallet = {OriginOf(c).kind, info.name, info.creationTime};
    // The file is read for its digest only when a way back may need it.
    if ((c.mode == 0 && m_keepRestorePoint) || vk::CHandheldWayBack::HasWayBackOf(c.handheldWallet))
        c.arrived = vk::CHandheldWayBack::DigestOf(c.session.GetDeviceDatabasePath());
    const auto match = vk::CHandheldWayBack::Match(c.handheldWallet.kind, c.arrived);
    if (!match || !match->asked)
        return false;
    // The handheld holds exactly the file the overwrite gave it, so nothing
    // was changed on it since: its own file goes back in place of a sync,
    // and this computer's wallet is not touched.
    const QString kept = vk::CHandheldWayBack::KeptFile(*match);
    if (vk::CHandheldWayBack::DigestOf(kept) != match->kept) {
        PostHandheldPutBack(c, *match, vk::EHandheldPutBack::Damaged);
        vk::CHandheldWayBack::PutBackDone(*match);
        return false;
    }
    c.progress.emplace(*this);
    c.mode = 0;
    c.handheldPutBack = match;
    c.fileToSend = kept;
    SetStatus(c.session, SYNC_STATUS_WRITING_HANDHELD);
    return true;
}

void CHandheldSyncController::MeetHandheldWayBacks(SConversation& c)
{
    // Only a handheld that showed the master password ends a way back: the
    // name and time of its wallet are no proof on their own.
    if (c.arrived.isEmpty())
        return;
    const auto arrival = vk::CHandheldWayBack::Arrive(c.handheldWallet, c.arrived);
    for (const auto& [entry, outcome] : arrival.ended)
        PostHandheldPutBack(c, entry, outcome);
}

bool CHandheldSyncController::RecordHandheldWayBack(SConversation& c)
{
    vk::SHandheldWayBack entry;
    entry.wallet = c.handheldWallet;
    entry.address = OriginOf(c).address;
    entry.merge = c.merge & vk::msg::kSyncMergeMask;
    entry.kept = c.arrived;
    entry.sent = vk::CHandheldWayBack::DigestOf(c.session.GetDeviceDatabasePath());
    if (entry.sent.isEmpty() || !vk::CHandheldWayBack::Record(entry))
        return false;
    c.handheldWayBack = entry;
    return true;
}

void CHandheldSyncController::EndHandheldWayBacks(SConversation& c, bool completed)
{
    if (c.handheldPutBack) {
        // Confirmed: the handheld holds its own file again. Otherwise it is
        // tried again at the next conversation (a file that did go in is
        // recognised then).
        if (completed)
            vk::CHandheldWayBack::PutBackDone(*c.handheldPutBack);
        PostHandheldPutBack(c, *c.handheldPutBack,
                            completed ? vk::EHandheldPutBack::PutBack : vk::EHandheldPutBack::NotYet);
        return;
    }
    if (c.handheldKept && !c.handheldWayBack)
        vk::CHandheldWayBack::Forget(c.arrived);
    // The handheld took a new file for certain: the way backs of the file it
    // held end, but the one this sync kept. One that did not end this way
    // is decided by the file the handheld brings next time.
    if (completed && c.merge != 0 && c.mode != 1)
        for (const vk::SHandheldWayBack& entry : vk::CHandheldWayBack::EndAfterLaterSync(
                 c.handheldWallet, c.handheldWayBack ? c.handheldWayBack->sent : QByteArray()))
            PostHandheldPutBack(c, entry, vk::EHandheldPutBack::NewerSync);
}

void CHandheldSyncController::PostHandheldPutBack(const SConversation& c, const vk::SHandheldWayBack& entry,
                                                  vk::EHandheldPutBack outcome) const
{
    vk::msg::SSyncOrigin origin = OriginOf(c);
    origin.merge = static_cast<std::uint32_t>(entry.merge & vk::msg::kSyncMergeMask);
    Notify().PostToAll(vk::msg::WM_HANDHELD_PUT_BACK, static_cast<qintptr>(outcome), vk::msg::SyncEndParam(0, origin));
}

// ---- the way back

void CHandheldSyncController::KeepRestorePoint(SConversation& c)
{
    std::lock_guard restore(g_restoreLock);
    if (c.merge != g_lastMerge)
        return;  // a later merge ran: this backup is no way back any more
    auto point = std::make_unique<platform::PrivateTempDir>(
        CAppPrefMgr::GetInstance()->MakeOperationTempFolder(kRestoreFolderPrefix));
    if (!point->IsValid())
        return;
    const QString target = QString::fromStdString(point->Path()) + u'/' + QString::fromLatin1(CSyncSession::kBackupFolderName);
    // The file as the merge's save left it: what was written after that
    // (the turn may have gone since) is not the sync's.
    if (!c.saved || !QDir().rename(c.session.GetBackupFolderCached(), target))
        return;
    g_restorePoint = std::move(point);
    g_restorePointStamp = *c.saved;
    g_restorePointMerge = c.merge;
}

bool CHandheldSyncController::ChangedNothing(const SConversation& c)
{
    return c.walletWritten && c.itemsKept && !c.filesChanged && !c.putBack && !c.putBackFailed && !c.stopKept &&
           c.staleAttachments.empty();
}

void CHandheldSyncController::KeepEarlierWayBack(SConversation& c, bool quiet)
{
    std::lock_guard restore(g_restoreLock);
    // A later merge began meanwhile: it decides what stays.
    if (c.merge != g_lastMerge || g_restorePoint)
        return;
    g_lastChange = c.changeBefore;
    if (quiet) {
        if (g_quietMerges.size() >= kQuietMergesKept)
            g_quietMerges.erase(g_quietMerges.begin());
        g_quietMerges.push_back(c.merge);
    }
    if (!c.earlierPoint)
        return;
    g_restorePoint = std::move(c.earlierPoint);
    g_restorePointMerge = c.earlierMerge;
    // The wallet file is the one that sync left, or a copy of it put back
    // in its place (a file of its own, its bytes the same): as good a start
    // for that sync's Restore. One written after that sync stays so.
    const auto now = StampOf(DesktopWalletPath());
    g_restorePointStamp = c.earlierValid && now ? *now : c.earlierStamp;
}

bool CHandheldSyncController::HasRestorePoint()
{
    std::lock_guard restore(g_restoreLock);
    return g_restorePoint != nullptr;
}

bool CHandheldSyncController::WalletChangedSinceLastSync()
{
    std::lock_guard restore(g_restoreLock);
    return g_restorePoint && StampOf(DesktopWalletPath()) != g_restorePointStamp;
}

bool CHandheldSyncController::RestoreLastSync()
{
    std::uint32_t merge = 0;
    {
        std::lock_guard restore(g_restoreLock);
        if (!g_restorePoint)
            return false;
        merge = static_cast<std::uint32_t>(g_restorePointMerge & vk::msg::kSyncMergeMask);
    }
    return RestoreSync(merge) == ERestoreResult::Restored;
}

CHandheldSyncController::ERestoreResult CHandheldSyncController::RestoreSync(std::uint32_t merge)
{
    // No merge runs meanwhile, and none starts before the copy is done.
    std::lock_guard mergeTurn(g_mergeLock);
    std::lock_guard restore(g_restoreLock);
    const auto number = [](std::uint64_t n) { return static_cast<std::uint32_t>(n & vk::msg::kSyncMergeMask); };
    // Only the sync the user chose goes back, and only while nothing merged
    // after it: its copy would undo that merge too.
    if (merge == 0)
        return ERestoreResult::NotKept;
    // A sync that changed no record, and nothing changed since by a later
    // merge: the records are as they were before it.
    for (const std::uint64_t quiet : g_quietMerges)
        if (number(quiet) == merge && quiet > g_lastChange)
            return ERestoreResult::NothingToUndo;
    if (number(g_lastChange) != merge)
        return ERestoreResult::NewerSync;
    if (!g_restorePoint || number(g_restorePointMerge) != merge)
        return ERestoreResult::NotKept;
    // What was written after the sync (an import, a new master password)
    // would go with it: only the user's own undo of that may drop it.
    if (StampOf(DesktopWalletPath()) != g_restorePointStamp)
        return ERestoreResult::ChangedAfter;
    const QString backup =
        QString::fromStdString(g_restorePoint->Path()) + u'/' + QString::fromLatin1(CSyncSession::kBackupFolderName);
    const QString dataFolder = CAppPrefMgr::GetInstance()->GetDataFolder();
    // The files of records the sync brought go with it: they are kept for
    // those records' return.
    vk::CUndoneAttachments::SetAside(DesktopWalletPath(), FilesFolder(),
                                     backup + u'/' + QDir(dataFolder).relativeFilePath(FilesFolder()));
    if (!PutBackDataFolder(backup, dataFolder))
        return ERestoreResult::Failed;
    g_restorePoint.reset();
    // The records are as they were before that sync, not after the syncs
    // that left them alone since.
    g_quietMerges.clear();
    return ERestoreResult::Restored;
}

void CHandheldSyncController::DropRestorePoint()
{
    std::lock_guard restore(g_restoreLock);
    g_restorePoint.reset();
    g_quietMerges.clear();
}
