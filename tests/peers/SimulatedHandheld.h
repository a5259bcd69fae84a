// A simulated handheld app: it plays the handheld's side of a Wi-Fi sync over
// a connected socket, word for word and frame for frame, holding its wallet
// in a handheld database file. What it sends and how it answers is set by a
// script; what the desktop said and sent is kept in a transcript.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vkpeer {

enum class EHandheldKind { iPhone, Android };

using NamedFile = std::pair<std::string, std::string>;  // name, bytes

struct HandheldScript
{
    // The answer to the desktop's version word.
    std::string versionAnswer = "OK";
    // The database list: empty sends the database file as "VellkeepDataBase.db".
    std::vector<NamedFile> databaseList;
    // Answer the database pull with "SyncHasToStop" in place of the list.
    bool stopDatabaseList = false;
    // Answer the desktop's offer of the merged database with "SyncHasToStop".
    bool stopOnDatabaseOffer = false;
    // Answer the desktop's first offer of a file after the merged database
    // (an attachment or an icon) with "SyncHasToStop".
    bool stopOnLaterOffer = false;
    // The iPhone's attachment list and icon list.
    std::vector<NamedFile> attachments;
    std::vector<NamedFile> icons;
    // Two-way: the answer to the desktop's last "OK"; other modes: the
    // confirmation.
    std::string twoWayAnswer = "SyncFinalize";
    std::string confirmation = "SyncSuccess";
    // Stop answering after this desktop word (and wait for the close).
    std::string silentAfter;
    // Close the connection on this desktop word instead of answering it.
    std::string closeAfter;
    // File data goes out in pieces of this size (the Android framing does
    // not care how the bytes are split).
    std::size_t pieceSize = 4096;
    // Told of every desktop word before it is answered, on the handheld's
    // thread.
    std::function<void(const std::string&)> onWord;
    // Told once the database list went out whole, on the handheld's thread.
    std::function<void()> onDatabaseSent;
};

struct HandheldTranscript
{
    std::vector<std::string> words;          // every word the desktop sent, files' frames left out
    std::vector<std::string> failureCodes;   // the codes after "SyncFailed"
    std::vector<std::string> unexpected;     // words that did not fit the conversation
    bool databaseReceived = false;           // the desktop sent its database back
    std::map<std::string, std::string> files;  // attachment files the desktop sent
    std::map<std::string, std::string> icons;  // icons the desktop sent
    std::vector<std::size_t> receivedSizes;    // the announced size of every file received
    bool ended = false;                        // "EndConnection" came
};

class SimulatedHandheld
{
public:
    // databasePath: the handheld's wallet file; a database the desktop sends
    // back replaces it.
    SimulatedHandheld(EHandheldKind kind, std::string databasePath) : m_kind(kind), m_path(std::move(databasePath)) {}

    // Runs one conversation on the socket and returns when the desktop closed
    // it (or went silent for the time-out). The socket is closed afterwards.
    HandheldTranscript Run(int socket, const HandheldScript& script,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    EHandheldKind m_kind;
    std::string m_path;
};

// A connected pair of loopback TCP sockets (127.0.0.1), or a socket pair:
// first the desktop's end, then the handheld's. {-1, -1} on failure.
std::pair<int, int> LoopbackConnection();
std::pair<int, int> SocketPairConnection();

}  // namespace vkpeer
