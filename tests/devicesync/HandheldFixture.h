// Set-ups of the handheld sync tests: a wallet on a throw-away home, a
// simulated handheld's database file, and one conversation between a sync
// controller and the simulated handheld over a socket pair or loopback TCP.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "HandheldDbFile.h"
#include "SimulatedHandheld.h"
#include "core/AppPrefMgr.h"
#include "core/AttachmentCipher.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/SyncNotifyList.h"
#include "devicesync/SyncSession.h"
#include "support/TempHome.h"

namespace handheldtest {

// SetUp opens the wallet with this password and Handheld() builds its verifier from it by default,
// so the two sides match unless a test passes another one.
inline const QString kWalletPassword = QStringLiteral("correct horse 42");

// Copies by length, so zero bytes inside encrypted data survive; empty input returns early without
// touching Data().
inline std::string Bytes8(const Bytes& bytes)
{
    return bytes.IsEmpty() ? std::string()
                           : std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

// The text encrypted under the wallet key, as the handheld stores it.
inline std::string Enc(const std::string& text)
{
    return Bytes8(UserBytes(text));
}

// The reverse of Enc: the pointer-and-length form takes bytes that are already encrypted, where
// Enc hands over plain text.
inline std::string Dec(const std::string& bytes)
{
    return UserBytes(bytes.data(), static_cast<int>(bytes.size())).GetText();
}

// Giving Handheld() a different password puts a verifier in the file that does not belong to this
// wallet's password.
inline std::string Verifier(const QString& password)
{
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(password, verifier);
    return Bytes8(verifier);
}

// Four fixed digits and twelve from n make the sixteen of an identifier: 26 gives
// 5A5A00000000001A. Keep n within 48 bits and not negative, or the number needs more than twelve
// digits and its end is cut off.
inline std::string HexId(std::int64_t n)
{
    // Sixteen digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "5A5A%012llX", static_cast<unsigned long long>(n));
    return text;
}

inline CUID UidOf(std::int64_t n)
{
    return UIDFromHexString(HexId(n));
}

// A file that cannot be opened reads as a marker text, so it differs from an empty file, but two
// missing files compare equal.
inline std::string ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Makes the parent folders first and replaces what the file held; a short write counts as failure.
inline bool WriteAll(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// Every message a controller posted, in order.
class RecordingTarget : public ISyncNotifyTarget
{
public:
    void PostSyncMessage(unsigned message, qintptr wParam, qintptr lParam) override
    {
        std::lock_guard guard(m_lock);
        m_messages.emplace_back(message, wParam, lParam);
    }
    // Hands out a copy made under the lock, so callers can walk it while more messages are posted.
    std::vector<std::tuple<unsigned, qintptr, qintptr>> Messages() const
    {
        std::lock_guard guard(m_lock);
        return m_messages;
    }
    // Takes no lock itself: Messages() does, and locking the same std::mutex twice on one thread
    // is not allowed.
    std::vector<int> Statuses() const
    {
        std::vector<int> statuses;
        for (const auto& [message, w, l] : Messages())
            if (message == vk::msg::WM_SYNC_STATUS)
                statuses.push_back(static_cast<int>(w));
        return statuses;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::tuple<unsigned, qintptr, qintptr>> m_messages;
};

// A controller whose wallet load or save can be made to fail.
class TestController : public CHandheldSyncController
{
public:
    using CHandheldSyncController::CHandheldSyncController;
    // Both flags are looked at when the load or save happens, so set them before the conversation
    // starts.
    bool failLoad = false;
    bool failSave = false;

protected:
    bool LoadDesktopWallet(CDatabaseObj& wallet) override
    {
        // With the flag set the base class is not called at all, so the wallet object is left as
        // it was passed in.
        return !failLoad && CHandheldSyncController::LoadDesktopWallet(wallet);
    }
    bool SaveDesktopWallet(CDatabaseObj& wallet) override
    {
        // A forced failure skips the base save, so this call writes nothing.
        return !failSave && CHandheldSyncController::SaveDesktopWallet(wallet);
    }
};

// What Run() gathers from both ends. The counts and flags come from the finished message and keep
// their defaults when none was posted, so check finished before trusting them.
struct RunResult
{
    vkpeer::HandheldTranscript transcript;
    std::vector<int> statuses;
    bool finished = false;
    vk::msg::SSyncCounts counts;
    bool walletChanged = false;
    bool iconsWritten = false;
    bool completed = false;  // the frame heard that the sync completed
    qintptr flags = 0;       // the finished message's flags and origin
    // Read from the session itself after the conversation, not from the posted messages.
    int finalStatus = 0;
    // The files the frame heard were refused (kRefusedAttachment, kRefusedIcon).
    std::vector<qintptr> refusedFiles;
};

// Each test gets new preferences and a newly loaded wallet, while the handheld is just a database
// file at m_handheldPath. Tests fill both sides, call Run(), then read both files back.
class HandheldSyncTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CAppPrefMgr::Options options;
        // No path counts as removable, so the drives of the machine running the tests have no
        // influence.
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        // Lets go of a wallet an earlier test may have left, so that GetInstance() below does not
        // return it.
        CDatabaseObj::ReleaseInstance();
        auto wallet = CDatabaseObj::GetInstance();
        wallet->SetPassword(kWalletPassword);
        // Zero means success. A failure here is fatal, and googletest then skips the test body.
        ASSERT_EQ(wallet->Load(), 0);
        m_handheldPath = home.Base() + "/handheld.db";
    }
    void TearDown() override
    {
        // The wallet goes before the preferences, the reverse of the order in SetUp.
        CDatabaseObj::ReleaseInstance();
        SetDatabasePasswordSource(nullptr);
        CAppPrefMgr::SetInstance(nullptr);
    }

    static std::shared_ptr<CDatabaseObj> Wallet() { return CDatabaseObj::GetInstance(); }
    static QString FilesFolder() { return CAttachmentCipher::GetFilesFolder(); }
    static QString IconsFolder() { return CAppPrefMgr::GetInstance()->GetIconsFolder(); }
    static QString WalletPath() { return Wallet()->GetPath(); }
    // Mode 0 lets the desktop overwrite the handheld, 1 the handheld overwrite the desktop, and 2
    // merges both.
    static void SetMode(int mode) { CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(mode, true); }

    // A desktop record as the user makes one.
    CRecord* AddDesktopRecord(std::int32_t id, const std::string& title, std::int32_t stamp = 1000,
                              bool local = false, const std::string& attachment = {})
    {
        auto* record = new CRecord();
        record->SetUID(UidOf(id));
        record->SetDUID(id);
        record->SetValue(0, UserBytes(title));
        record->SetTimeStamp(stamp);
        record->SetLocal(local);
        // An empty string means no attachment, so this helper cannot make a record with an empty
        // file.
        if (!attachment.empty()) {
            record->SetAttachmentName(UserBytes(title + ".txt"));
            record->SetAttachmentKey(UserBytes("key"));
            EXPECT_TRUE(WriteAll(FilesFolder() + u'/' + record->GetAttachmentFileName(), attachment));
        }
        EXPECT_TRUE(Wallet()->AddRecord(record)) << title;
        return record;
    }

    // Pairs with AddDesktopRecord by record id, not by identifier: for id 5 the desktop's ends in
    // 0005 and the handheld's in 1005. With attachment set, only the name and key are filled in;
    // the file's bytes have to come from the script given to Run().
    static vkpeer::HandheldRecord HandheldRecord(std::int64_t id, const std::string& title, std::int64_t stamp = 1000,
                                                 bool attachment = false)
    {
        vkpeer::HandheldRecord r;
        r.uid = HexId(id + 0x1000);
        r.recordId = id;
        r.values[0] = Enc(title);
        r.stamp = stamp;
        if (attachment) {
            r.attachmentName = Enc(title + ".txt");
            r.attachmentKey = Enc("key");
        }
        return r;
    }

    static vkpeer::HandheldDbContents Handheld(const QString& password = kWalletPassword)
    {
        vkpeer::HandheldDbContents c;
        c.info->verifier = Verifier(password);
        return c;
    }

    // The fatal assertion leaves only this helper; the calling test carries on unless it checks
    // for the failure.
    void WriteHandheld(const vkpeer::HandheldDbContents& contents, const std::string& path = {})
    {
        ASSERT_TRUE(vkpeer::WriteHandheldDb(path.empty() ? m_handheldPath : path, contents));
    }

    // A file that cannot be read gives default contents and records no failure, so a check for
    // absent records would pass on it too.
    vkpeer::HandheldDbContents ReadHandheld(const std::string& path = {}) const
    {
        const auto contents = vkpeer::ReadHandheldDb(path.empty() ? m_handheldPath : path);
        return contents ? *contents : vkpeer::HandheldDbContents();
    }

    // The records of the wallet file as a fresh load sees them: title by id.
    static std::map<std::int32_t, std::string> DesktopTitles()
    {
        // A second wallet object read from disk, so changes that the shared instance has not saved
        // do not show.
        CDatabaseObj wallet(WalletPath());
        EXPECT_EQ(wallet.Load(), 0);
        std::map<std::int32_t, std::string> titles;
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            // Deleted records stay in the list and are marked, for example "mail (deleted)"; of
            // two records with one id the later wins.
            titles[r->GetDUID()] = r->GetValue(0).GetText() + (r->IsDeleted() ? " (deleted)" : "");
        }
        return titles;
    }

    // The records of the wallet file that name an attachment whose file was
    // among the files before and is not in the Files folder any more.
    static std::vector<std::int32_t> RecordsThatLostTheirFile(const std::vector<std::string>& filesBefore)
    {
        CDatabaseObj wallet(WalletPath());
        EXPECT_EQ(wallet.Load(), 0);
        std::vector<std::int32_t> missing;
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            const QString name = r->GetAttachmentFileName();
            if (!r->IsDeleted() && r->HasAttachment() &&
                std::find(filesBefore.begin(), filesBefore.end(), name.toStdString()) != filesBefore.end() &&
                !QFileInfo::exists(FilesFolder() + u'/' + name))
                missing.push_back(r->GetDUID());
        }
        return missing;
    }

    static std::map<std::int64_t, std::string> HandheldTitles(const vkpeer::HandheldDbContents& c)
    {
        std::map<std::int64_t, std::string> titles;
        for (const auto& r : c.records)
            titles[r.recordId] = Dec(r.values[0]);
        return titles;
    }

    // Sorted by name so that lists can be compared directly. Hidden files are left out, and a
    // folder that does not exist gives an empty list.
    static std::vector<std::string> FilesIn(const QString& folder)
    {
        std::vector<std::string> names;
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
            names.push_back(name.toStdString());
        return names;
    }

    // The handheld talks on a second thread while the controller works on the calling one. An
    // empty path means m_handheldPath.
    RunResult Run(CHandheldSyncController& controller, const vkpeer::HandheldScript& script = {}, bool tcp = false,
                  vkpeer::EHandheldKind kind = vkpeer::EHandheldKind::iPhone, const std::string& path = {})
    {
        RecordingTarget target;
        controller.SetNotifyWindow(&target);
        const auto [desktop, handheld] = tcp ? vkpeer::LoopbackConnection() : vkpeer::SocketPairConnection();
        EXPECT_GE(desktop, 0);
        RunResult result;
        vkpeer::SimulatedHandheld peer(kind, path.empty() ? m_handheldPath : path);
        // The descriptor is copied into the lambda by name, since a structured binding cannot be
        // captured by reference in every language version. The thread writes result.transcript, so
        // nothing may read it before the join.
        std::thread thread([&, handheld = handheld] { result.transcript = peer.Run(handheld, script); });
        auto session = std::make_shared<CSyncSession>("127.0.0.1");
        session->SetSocket(desktop);
        controller.OnConnection(*session);
        thread.join();
        // The target is a local variable and the controller outlives it, so it must be taken off
        // before returning.
        controller.RemoveNotifyWindow(&target);
        result.finalStatus = session->GetStatus();
        result.statuses = target.Statuses();
        // If several finished messages were posted the last one's values stay, while refused files
        // add up.
        for (const auto& [message, w, l] : target.Messages()) {
            if (message == vk::msg::WM_SYNC_FINISHED) {
                result.finished = true;
                result.counts = vk::msg::SyncCountsOf(w);
                result.walletChanged = (l & vk::msg::kSyncWalletChanged) != 0;
                result.iconsWritten = (l & vk::msg::kSyncIconsWritten) != 0;
                result.completed = (l & vk::msg::kSyncCompleted) != 0;
                result.flags = l;
            }
            if (message == vk::msg::WM_HANDHELD_FILE_REFUSED)
                result.refusedFiles.push_back(w);
        }
        return result;
    }

    // Judges by the posted status codes, whereas RunResult::completed comes from a flag of the
    // finished message; the two are separate signals.
    static bool Completed(const RunResult& r)
    {
        return std::find(r.statuses.begin(), r.statuses.end(), SYNC_STATUS_FINISHING) != r.statuses.end();
    }

    // As a member it exists before SetUp runs and is removed only after TearDown has released the
    // wallet.
    vktest::TempHome home;
    std::string m_handheldPath;
};

inline vkpeer::EHandheldKind PeerKind(CHandheldSyncController::EKind kind)
{
    return kind == CHandheldSyncController::EKind::iPhone ? vkpeer::EHandheldKind::iPhone
                                                          : vkpeer::EHandheldKind::Android;
}

}  // namespace handheldtest
