// Set-ups of the BlackBerry and Windows Phone 7 sync tests: the handheld's
// XML wallet file written by hand (its own attribute writer, values under
// the master password's key), the file the desktop sends back read the same
// way, and one conversation between a controller and the simulated XML
// handheld over a socket pair.
#pragma once

#include "HandheldFixture.h"
#include "SimulatedXmlHandheld.h"

#include "core/Blowfish.h"
#include "core/PasswordKey.h"
#include "devicesync/XmlSyncController.h"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace xmltest {

using namespace handheldtest;

inline std::string Hex(const void* data, std::size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // Going through an unsigned byte matters: a negative char would index before the digit
        // table. The high half comes first, so byte 0x2F gives 2F.
        const auto b = static_cast<const std::uint8_t*>(data)[i];
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Reverses Hex two digits at a time. A last odd digit is dropped, and empty text gives no bytes. A
// pair that does not start with a hexadecimal digit makes std::stoi throw.
inline std::string Unhex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Builds the cipher from the same derived key bytes that the tests hand to the master password
// manager, so both sides can read each other's values.
inline CBlowfish KeyOf(const QString& password)
{
    const std::string key = PasswordKeyBytes(password);
    return CBlowfish(key.data(), key.size());
}

// A text as the handheld stores it: encrypted, zero-padded, upper-case hex.
inline std::string EncHex(const std::string& text, const QString& password = kWalletPassword)
{
    // The result is whole 8-byte blocks: Banking has 7 bytes, is padded to 8 and gives 16 digits.
    const auto bytes = KeyOf(password).EncryptString(text);
    return Hex(bytes.data(), bytes.size());
}

inline std::string DecHex(const std::string& hex, const QString& password = kWalletPassword)
{
    // The padding is removed by DecryptText, so the result compares equal to the original text.
    const std::string bytes = Unhex(hex);
    return KeyOf(password).DecryptText(bytes.data(), bytes.size());
}

inline std::string Escaped(const std::string& text)
{
    std::string out;
    // One pass over the input, so the ampersands of the replacements are not escaped again. The
    // apostrophe can stay, because Element puts values in double quotes.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One element with its attributes in the order given.
inline std::string Element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    std::string text = "<" + name;
    // Only values are escaped. Names are written as given, so callers must pass valid XML names.
    for (const auto& [key, value] : attributes)
        text += " " + key + "=\"" + Escaped(value) + "\"";
    return text + "/>";
}

// One record of the simulated handheld's wallet; RecordElement turns it into XML.
struct XmlRecord
{
    std::uint32_t id = 0;
    std::string title;
    std::int32_t stamp = 1000;
    bool attachment = false;
    int flags = 0;
    bool deleted = false;
};

// Input of WalletXml. The name of the version attribute is a field of its own, so a test can write
// the version under another name.
struct XmlWallet
{
    std::string versionAttribute = "Version";
    std::string version = "9";
    std::string crib;  // hexadecimal verifier
    std::string userName = "Pat";
    std::string mailId = "pat@example.com";
    std::vector<XmlRecord> records;
    std::string extra;  // more elements, as written
};

inline std::string RecordElement(const XmlRecord& r, const QString& password = kWalletPassword)
{
    // The UID is the record id plus 0x1000, so id 4 gets 0x1004 and the two identifiers differ.
    // Values without content are empty attributes here, whereas our own writer encrypts even an
    // empty text.
    std::vector<std::pair<std::string, std::string>> a = {
        {"UID", HexId(r.id + 0x1000)}, {"dUID", std::to_string(r.id)}, {"PalmUID", "0"},
        {"CategoryUID", ""},           {"TypeUID", ""},                {"value1", EncHex(r.title, password)}};
    for (int v = 2; v <= 10; ++v)
        a.emplace_back("value" + std::to_string(v), "");
    // A record titled Mail with an attachment gets the encrypted name Mail.txt and an encrypted
    // pass key. Without one, both attributes stay empty.
    a.insert(a.end(), {{"Notes", ""},
                       {"hasCustomFields", "0"},
                       {"CustomTypeUID", ""},
                       {"Flags", std::to_string(r.flags)},
                       {"AttachementName", r.attachment ? EncHex(r.title + ".txt", password) : ""},
                       {"AttachmentPassKey", r.attachment ? EncHex("key", password) : ""},
                       {"isModified", "0"},
                       {"isDeleted", r.deleted ? "1" : "0"},
                       {"TimeStamp", std::to_string(r.stamp)}});
    return Element("Record", a);
}

// The password encrypts the record values only. The verifier comes ready-made in the wallet, so a
// test with another password has to pass it both to Handheld and here.
inline std::string WalletXml(const XmlWallet& w, const QString& password = kWalletPassword)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Vellkeep5>";
    text += Element("DBInfo", {{"DatabaseName", "Handheld"},
                               {w.versionAttribute, w.version},
                               {"PasswordCrib", w.crib},
                               {"Password", ""},
                               {"DateCreated", "1330905600.5"},
                               {"UserName", w.userName},
                               {"UserID", "7"},
                               {"UserMailID", w.mailId}});
    for (const XmlRecord& r : w.records)
        text += RecordElement(r, password);
    // The extra text goes in unescaped just before the closing root tag, so it has to be
    // well-formed elements.
    return text + w.extra + "</Vellkeep5>";
}

// The records of an XML wallet file: title by record id.
inline std::map<std::uint32_t, std::string> XmlTitles(const std::string& xml, const QString& password = kWalletPassword)
{
    std::map<std::uint32_t, std::string> titles;
    pugi::xml_document doc;
    // Unreadable XML gives a single marker entry under id 0, so a comparison with the expected
    // titles fails with a readable message instead of an empty map.
    if (!doc.load_string(xml.c_str()))
        return {{0, "<not xml>"}};
    // Finds records at any depth and includes those marked deleted. Ids reach 4294967295, too
    // large for std::stoi. A record without a dUID makes std::stoull throw, and of two with the
    // same id the later title stays.
    for (const pugi::xpath_node& n : doc.select_nodes("//Record"))
        titles[static_cast<std::uint32_t>(std::stoull(n.node().attribute("dUID").value()))] =
            DecHex(n.node().attribute("value1").value(), password);
    return titles;
}

// A controller whose wallet load or save can be made to fail; no pause and
// a short time-out.
class TestXmlController : public CXmlSyncController
{
public:
    explicit TestXmlController(EKind kind) : CXmlSyncController(kind)
    {
        SetTransferPause(std::chrono::milliseconds(0));
        SetReceiveTimeout(std::chrono::seconds(10));
    }
    bool failLoad = false;
    bool failSave = false;

protected:
    bool LoadDesktopWallet(CDatabaseObj& wallet) override
    {
        // With the flag set the real load is not run at all, so the wallet stays as it was passed
        // in.
        return !failLoad && CXmlSyncController::LoadDesktopWallet(wallet);
    }
    bool SaveDesktopWallet(CDatabaseObj& wallet) override
    {
        // A forced failure writes nothing, because the base method is skipped.
        return !failSave && CXmlSyncController::SaveDesktopWallet(wallet);
    }
};

// What RunXml gathers from one conversation. The counts and walletChanged keep their defaults when
// no finish message arrives.
struct XmlRunResult
{
    vkpeer::XmlHandheldTranscript transcript;
    std::vector<int> statuses;
    bool finished = false;
    vk::msg::SSyncCounts counts;
    bool walletChanged = false;
    int finalStatus = 0;
    int socketAfter = -1;
};

inline vkpeer::EXmlHandheldKind PeerKindOf(CXmlSyncController::EKind kind)
{
    return kind == CXmlSyncController::EKind::BlackBerry ? vkpeer::EXmlHandheldKind::BlackBerry
                                                         : vkpeer::EXmlHandheldKind::WindowsPhone7;
}

class XmlSyncTest : public HandheldSyncTest
{
protected:
    XmlWallet Handheld(const QString& password = kWalletPassword) const
    {
        XmlWallet w;
        std::string verifier = Verifier(password);
        // The verifier is stored as hexadecimal digits and belongs to the given password. The
        // wallet starts without records.
        w.crib = Hex(verifier.data(), verifier.size());
        return w;
    }

    // Runs the controller on the calling thread and the handheld on a second one, since each side
    // waits for the other's data.
    XmlRunResult RunXml(CXmlSyncController& controller, const vkpeer::XmlHandheldScript& script)
    {
        RecordingTarget target;
        controller.SetNotifyWindow(&target);
        const auto [desktop, handheld] = vkpeer::SocketPairConnection();
        // An ASSERT is not possible here, because it needs a function that returns void.
        EXPECT_GE(desktop, 0);
        XmlRunResult result;
        vkpeer::SimulatedXmlHandheld peer(PeerKindOf(controller.Kind()));
        // The init-capture copies the descriptor, as C++17 does not let a lambda capture a
        // structured binding directly. The thread touches only the transcript of the result.
        std::thread thread([&, handheld = handheld] { result.transcript = peer.Run(handheld, script); });
        auto session = std::make_shared<CSyncSession>("127.0.0.1");
        session->SetSocket(desktop);
        controller.OnConnection(*session);
        // The transcript is complete only after the join, which also has to come before peer and
        // result go out of scope.
        thread.join();
        // The target is a local object, so the controller must not keep its address after this
        // call.
        controller.RemoveNotifyWindow(&target);
        result.finalStatus = session->GetStatus();
        result.socketAfter = session->GetSocket();
        result.statuses = target.Statuses();
        // The finish message carries the counts in its first parameter and flag bits in its
        // second. Should there be several, the last one counts.
        for (const auto& [message, w, l] : target.Messages()) {
            if (message == vk::msg::WM_SYNC_FINISHED) {
                result.finished = true;
                result.counts = vk::msg::SyncCountsOf(w);
                result.walletChanged = (l & vk::msg::kSyncWalletChanged) != 0;
            }
        }
        return result;
    }

    // The handhelds' attachment folder of the mail id.
    static QString HandheldFiles(const std::string& mailId = "pat@example.com")
    {
        // The default is the mail id an XmlWallet starts with. A test that changes mailId has to
        // pass the same one here.
        return CXmlSyncController::AttachmentFolderFor(QString::fromStdString(mailId));
    }
};

} // namespace xmltest
