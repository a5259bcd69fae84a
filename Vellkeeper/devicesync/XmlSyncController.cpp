#include "devicesync/XmlSyncController.h"

#include "core/AppPrefMgr.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/FolderHelpers.h"
#include "core/MasterPwdMgr.h"
#include "core/PasswordKey.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/LineTransport.h"
#include "devicesync/XmlDeviceDatabase.h"

#include <QFile>

#include <cstring>
#include <memory>

namespace {

constexpr const char* kHandheldFolder = "Merrowfell/Vellkeeper";
constexpr const char* kFilesFolder = "Files";

// A mail id names one folder below the handhelds' folder and nothing else.
bool IsPlainFolderName(const QString& name)
{
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

} // namespace

struct CXmlSyncController::SConversation
{
    SConversation(CSyncSession& s, CSocketFileTransfer::EForm form)
        : session(s), transfer(form, sets), mode(CSyncSession::GetSyncMode())
    {
    }

    CSyncSession& session;
    CAttachmentSyncSets sets;
    CSocketFileTransfer transfer;
    // Read once when the conversation starts.
    const int mode;
    bool walletWritten = false;
};

CXmlSyncController::CXmlSyncController(EKind kind) : m_kind(kind) {}

CXmlSyncController::~CXmlSyncController() = default;

void CXmlSyncController::SetDiscoveryPaused(bool paused)
{
    CHandheldSyncController::PauseDiscovery(paused);
}

void CXmlSyncController::SetMaxFileSizes(std::uint64_t database, std::uint64_t attachment)
{
    m_maxDatabaseSize = database;
    m_maxAttachmentSize = attachment;
}

QString CXmlSyncController::AttachmentFolderFor(const QString& userMailId)
{
    if (!IsPlainFolderName(userMailId))
        return {};
    QString folder;
    if (!GetDocumentsFolder(folder))
        return {};
    AppendPathComponent(folder, QString::fromLatin1(kHandheldFolder));
    AppendPathComponent(folder, userMailId);
    AppendPathComponent(folder, QString::fromLatin1(kFilesFolder));
    return folder + u'/';
}

// ---- the conversation

void CXmlSyncController::OnConnection(CSyncSession& session)
{
    SConversation c(session, m_kind == EKind::BlackBerry ? CSocketFileTransfer::EForm::BlackBerry
                                                         : CSocketFileTransfer::EForm::WindowsPhone7);
    c.transfer.SetPause(m_pause);
    c.transfer.SetMaxAttachmentSize(m_maxAttachmentSize);
    if (session.GetStatus() != SYNC_STATUS_NONE) {
        EndSync(c);
        return;
    }
    const int socket = session.GetSocket();
    CLineTransport::SetReceiveTimeout(socket, static_cast<int>(m_receiveTimeout.count()));
    // No master-password change from here on: the handheld's check is
    // compared with the wallet's at the merge.
    const CHandheldConversationMark conversation;
    if (!Handshake(c)) {
        // Nothing more is said to a handheld that did not answer; its
        // connection is not left open.
        CSocketFileTransfer::CloseConnection(socket);
        session.SetSocket(0);
        return;
    }
    const CProgressWindowScope progress(*this);
    if (!session.BeginWorkFolder()) {
        // Nowhere private to put the handheld's file: the sync fails.
        SetStatus(c.session, SYNC_STATUS_RECEIVING);
        EndSync(c);
        return;
    }
    RunSync(c);
    EndSync(c);
}

bool CXmlSyncController::Handshake(SConversation& c)
{
    const int socket = c.session.GetSocket();
    CLineTransport io(socket, CLineTransport::EFraming::Android);
    if (!io.SendCommand(kDesktopVersion))
        return false;
    if (io.RecvReply(CLineTransport::kAck) != "OK")
        return false;
    return io.SendCommand("SendDatabase");
}

void CXmlSyncController::RunSync(SConversation& c)
{
    SetStatus(c.session, SYNC_STATUS_RECEIVING);
    const QString path = c.session.GetDeviceDatabasePath();
    if (!c.transfer.ReceiveFile(c.session.GetSocket(), path, m_maxDatabaseSize))
        return;
    CXmlDeviceReader reader(m_kind == EKind::BlackBerry ? EXmlFamily::BlackBerry : EXmlFamily::WindowsPhone7, path);
    DeviceDBInfo info;
    if (!reader.IsLoaded() || !reader.ReadDBInfo(info)) {
        SetStatus(c.session, SYNC_STATUS_BAD_DEVICE_DB);
        return;
    }
    if (m_kind == EKind::BlackBerry ? info.version < kDeviceVersion : info.version != kDeviceVersion) {
        SetStatus(c.session, SYNC_STATUS_DEVICE_TOO_OLD);
        return;
    }
    // The mail id names the handheld's attachment folder: one that could
    // name another place makes the file unusable.
    if (!IsPlainFolderName(info.text7)) {
        SetStatus(c.session, SYNC_STATUS_BAD_DEVICE_DB);
        return;
    }
    Notify().PostProgressText();
    c.session.SetDeviceInfo(info);
    VerifyAndMerge(c, reader);
}

void CXmlSyncController::VerifyAndMerge(SConversation& c, CXmlDeviceReader& reader)
{
    const auto merge = CHandheldSyncController::BeginOtherMerge();
    // From the read the merge starts from to the write of the merged wallet
    // no other road writes the wallet.
    std::optional<CHandheldSyncTurn> turn;
    if (!TakeWalletTurn(turn, std::chrono::steady_clock::now() + m_receiveTimeout))
        return;  // another road keeps the wallet: the sync fails unmerged
    const auto global = CDatabaseObj::GetInstance();
    // What the program holds goes to the file first; unless an earlier sync
    // wrote the file after the program read it: its lists would put back
    // what that sync replaced.
    if (m_kind == EKind::WindowsPhone7 && global && global->IsLoaded() && !IsProgramWalletBehindTheFile())
        global->Save();
    CDatabaseObj wallet(DesktopWalletPath());
    wallet.SetMutexWait(m_walletMutexWait);
    const bool loaded = LoadDesktopWallet(wallet);
    Notify().PostStarted();
    if (!loaded)
        return;  // nothing merged, nothing written: the sync fails
    const Bytes* verifier = c.session.GetVerifier();
    if (!HasFullVerifier(c.session) || !wallet.IsVerifierEqual(*verifier)) {
        SetStatus(c.session, SYNC_STATUS_PASSWORD_MISMATCH);
        return;
    }
    const QString password = global ? global->GetPassword() : QString();
    CMasterPwdMgr::GetInstance()->SetPassword(PasswordKeyBytes(password));
    if (password.isEmpty() || !reader.EnableDecryption())
        return;
    if (MergeAll(c, wallet, reader))
        SetStatus(c.session, SYNC_STATUS_COMPLETED);
}

void CXmlSyncController::MergeList(SConversation& c, int listKind, ItemVec& desktop, ItemVec& device)
{
    std::unique_ptr<CHandheldSync> policy;
    switch (listKind) {
    case CBaseItem::kListCategories: policy = std::make_unique<BlackBerrySync::CBlackBerryCatSync>(&c.sets); break;
    case CBaseItem::kListTypes: policy = std::make_unique<BlackBerrySync::CBlackBerryTypSync>(&c.sets); break;
    default: policy = std::make_unique<BlackBerrySync::CBlackBerryRecSync>(&c.sets); break;
    }
    MergeInMode(*policy, c.mode, listKind == CBaseItem::kListRecords, desktop, device, c.session.Counts());
}

bool CXmlSyncController::MergeAll(SConversation& c, CDatabaseObj& wallet, CXmlDeviceReader& reader)
{
    CCategoryList deviceCategories;
    CTypesList deviceTypes;
    CRecordList deviceRecords;
    reader.ReadCategories(deviceCategories);
    reader.ReadTypes(deviceTypes);
    reader.ReadRecords(deviceRecords, deviceTypes, deviceCategories);

    const auto lock = wallet.LockItems();
    SetStatus(c.session, SYNC_STATUS_COMPARING);

    SMergeLists lists(wallet, deviceCategories, deviceTypes, deviceRecords);
    MergeList(c, CBaseItem::kListCategories, lists.desktopCategories, lists.handheldCategories);
    MergeList(c, CBaseItem::kListTypes, lists.desktopTypes, lists.handheldTypes);
    MergeList(c, CBaseItem::kListRecords, lists.desktopRecords, lists.handheldRecords);

    SetStatus(c.session, SYNC_STATUS_WRITING_DESKTOP);
    lists.GiveBack(wallet);
    if (!SaveDesktopWallet(wallet))
        return false;  // the wallet file is as it was: the sync fails
    c.walletWritten = true;
    NoteDesktopWalletWritten();
    if (c.mode == 1)
        return true;
    SetStatus(c.session, SYNC_STATUS_WRITING_HANDHELD);
    // A handheld given no file, or half of one, would take it as its wallet.
    return WriteDeviceFile(c, lists.handheldCategories, lists.handheldTypes, lists.handheldRecords);
}

bool CXmlSyncController::WriteDeviceFile(SConversation& c, const ItemVec& categories, const ItemVec& types,
                                         const ItemVec& records)
{
    // Every value is encrypted for a handheld with a whole verifier, whatever
    // its first byte.
    CXmlDeviceWriter writer(c.session.GetDeviceDatabasePath(), HasFullVerifier(c.session));
    writer.WriteCategories(categories);
    writer.WriteTypes(types);
    writer.WriteRecords(records, types);
    return writer.Save();
}

void CXmlSyncController::ExchangeAttachments(SConversation& c)
{
    const QString folder = AttachmentFolderFor(c.session.GetUserMailID());
    if (folder.isEmpty() || !CreateFolderWithUsersAccess(folder))
        c.sets.Clear();  // nowhere to keep them: both lists go out empty
    const int socket = c.session.GetSocket();
    c.transfer.SetFolder(folder);
    c.transfer.SendAttachments(socket);
    c.transfer.ReceiveAttachments(socket);
    c.transfer.DeleteAttachmentFiles();
    c.sets.Clear();
}

void CXmlSyncController::EndSync(SConversation& c)
{
    const int socket = c.session.GetSocket();
    const SyncStatus status = c.session.GetStatus();
    if (status == SYNC_STATUS_COMPLETED && c.mode == 1) {
        c.transfer.SendResultCode(socket, "00000004");
        ExchangeAttachments(c);
    } else if (status == SYNC_STATUS_COMPLETED) {
        c.transfer.SendResultCode(socket, "00000000");
        const QString path = c.session.GetDeviceDatabasePathCached();
        c.transfer.SendFile(socket, path);
        ExchangeAttachments(c);
        QFile::remove(path);
    } else if (status == SYNC_STATUS_PASSWORD_MISMATCH) {
        c.transfer.SendResultCode(socket, "00000001");
    } else if (status == SYNC_STATUS_BAD_DEVICE_DB) {
        c.transfer.SendResultCode(socket, "00000003");
    } else {
        c.transfer.SendResultCode(socket, "00000005");
    }
    CSocketFileTransfer::CloseConnection(socket);
    c.session.SetSocket(0);
    // Every file of the conversation goes with its private folder.
    c.session.EndWorkFolder();
    Notify().PostFinished(c.session.GetCounts(), c.walletWritten, false, status == SYNC_STATUS_COMPLETED);
    c.session.SetStatus(SYNC_STATUS_CLOSED);
}
