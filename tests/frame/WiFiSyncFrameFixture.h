// The real frame with its Wi-Fi sync host on loopback and a simulated iPhone
// that finds it and syncs with it.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <future>
#include <string>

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

    void WriteHandheld(const std::string& path)
    {
        vkpeer::HandheldDbContents contents;
        Bytes verifier;
        CUtilities::GetInstance()->MakePasswordVerifier(kPassword, verifier);
        contents.info->verifier = Bytes8(verifier);
        vkpeer::HandheldRecord record;
        record.uid = "5A5A00000000ABCD";
        record.recordId = 4242;
        record.values[0] = Bytes8(UserBytes(std::string("Harbour Locker")));
        record.stamp = 1000;
        contents.records.push_back(record);
        ASSERT_TRUE(vkpeer::WriteHandheldDb(path, contents));
    }

    // A simulated iPhone that finds the frame's host and syncs with it.
    std::future<vkpeer::HandheldTranscript> StartHandheld(CMainFrame& f, const std::string& path,
                                                          vkpeer::HandheldScript script = {})
    {
        const std::uint16_t discovery = f.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneDiscovery);
        const std::uint16_t listener = f.WiFiSyncHost().Port(CWiFiSyncHost::kiPhoneListener);
        return std::async(std::launch::async, [=] {
            const auto answer = vkpeer::DiscoverDesktop(vkpeer::EHandheldKind::iPhone, discovery);
            if (!answer)
                return vkpeer::HandheldTranscript{};
            vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, path);
            return peer.Run(vkpeer::ConnectTcp(answer->fromAddress, listener), script);
        });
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
