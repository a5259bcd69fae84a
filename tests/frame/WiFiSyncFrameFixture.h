// The real frame with its Wi-Fi sync host on loopback and a simulated iPhone
// that finds it and syncs with it.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "HandheldDbFile.h"
#include "HandheldNetwork.h"
#include "RecordsFrameFixture.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "devicesync/WiFiSyncHost.h"

namespace frametest {

inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline SWiFiSyncEndpoints LoopbackEndpoints()
{
    SWiFiSyncEndpoints endpoints = vktest::LoopbackWiFiEndpoints();
    endpoints.hostName = "frame-test-desktop";
    return endpoints;
}

class WiFiSyncFrameTest : public RecordsFrameTest {
protected:
    static std::string Bytes8(const Bytes& bytes)
    {
        return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
    }

    void WriteHandheld(const std::string& path, const std::string& title = "Harbour Locker",
                       std::int64_t recordId = 4242, const char* uid = "5A5A00000000ABCD")
    {
        vkpeer::HandheldDbContents contents;
        Bytes verifier;
        CUtilities::GetInstance()->MakePasswordVerifier(kPassword, verifier);
        contents.info->verifier = Bytes8(verifier);
        vkpeer::HandheldRecord record;
        record.uid = uid;
        record.recordId = recordId;
        record.values[0] = Bytes8(UserBytes(title));
        record.stamp = 1000;
        contents.records.push_back(record);
        ASSERT_TRUE(vkpeer::WriteHandheldDb(path, contents));
    }

    // A simulated iPhone (or Android handheld) that finds the frame's host
    // and syncs with it.
    std::future<vkpeer::HandheldTranscript> StartHandheld(CMainFrame& f, const std::string& path,
                                                          vkpeer::HandheldScript script = {},
                                                          vkpeer::EHandheldKind kind = vkpeer::EHandheldKind::iPhone)
    {
        const bool iPhone = kind == vkpeer::EHandheldKind::iPhone;
        const std::uint16_t discovery =
            f.WiFiSyncHost().Port(iPhone ? CWiFiSyncHost::kiPhoneDiscovery : CWiFiSyncHost::kAndroidDiscovery);
        const std::uint16_t listener =
            f.WiFiSyncHost().Port(iPhone ? CWiFiSyncHost::kiPhoneListener : CWiFiSyncHost::kAndroidListener);
        return std::async(std::launch::async, [=] {
            const auto answer = vkpeer::DiscoverDesktop(kind, discovery);
            if (!answer)
                return vkpeer::HandheldTranscript{};
            vkpeer::SimulatedHandheld peer(kind, path);
            return peer.Run(vkpeer::ConnectTcp(answer->fromAddress, listener), script);
        });
    }

    // A script that holds the conversation when the desktop says `word`:
    // `reached` says it is held, and it stays held until `release` is set.
    static vkpeer::HandheldScript HoldAt(const char* word, std::atomic<bool>& reached, std::atomic<bool>& release)
    {
        vkpeer::HandheldScript script;
        script.onWord = [word, &reached, &release](const std::string& said) {
            if (said != word)
                return;
            reached = true;
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        return script;
    }

    // Held just after the desktop has read its wallet (it then takes the
    // attachments).
    static vkpeer::HandheldScript HoldAfterTheRead(std::atomic<bool>& inWindow, std::atomic<bool>& release)
    {
        return HoldAt("SyncModeSynchronization", inWindow, release);
    }

    // Handles events until the handheld's conversation is over and the frame
    // has taken in the sync's end.
    bool RunUntilTheSyncEnded(CMainFrame& f, std::future<vkpeer::HandheldTranscript>& handheld)
    {
        return RunUntil([&] {
            return handheld.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready &&
                   Prefs()->GetSyncTime(true) != 0 && !f.IsRecordsReadOnly();
        });
    }

    // The frame with its host, every modal dialog accepted, and the file of
    // a handheld with one record ("Harbour Locker") at handheldPath.
    CMainFrame& MakeFrameAndHandheld(std::string& handheldPath)
    {
        vk::SetModalRunner([](QDialog& dialog) {
            dialog.accept();
            return dialog.result();
        });
        CMainFrame& f = MakeFrameWithHost();
        handheldPath = home.Base() + "/handheld.db";
        WriteHandheld(handheldPath);
        return f;
    }

    CMainFrame& MakeFrameWithHost()
    {
        CMainFrame& f = MakeFrame();
        f.WiFiSyncHost().SetEndpoints(LoopbackEndpoints());
        Prefs()->SetSyncMethod(2);
        Prefs()->SetSyncTime(0, true);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(2, true);
        f.StartWiFiSync();
        EXPECT_TRUE(f.WiFiSyncHost().IsServerRunning()) << f.WiFiSyncHost().LastError();
        return f;
    }

    // Handles events until the condition holds or the time is up.
    static bool RunUntil(const std::function<bool()>& done, int milliseconds = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    static bool WalletHas(const std::string& title)
    {
        const CRecordList& list = CDatabaseObj::GetInstance()->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (static_cast<const CRecord*>(list.GetAt(i))->GetValue(0).GetText() == title)
                return true;
        return false;
    }
};

} // namespace frametest
