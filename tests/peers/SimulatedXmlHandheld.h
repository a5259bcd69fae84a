// A simulated BlackBerry or Windows Phone 7 app: it plays the handheld's side
// of the XML wallet sync over a connected socket, frame for frame (the
// 15-byte version word, "SendDatabase", the size text and the bytes of its
// XML file, the 8-byte result word, the 10-byte size fields, the 260-byte
// name blocks and the two-byte acknowledgements), and keeps a transcript of
// what the desktop said and sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vkpeer {

enum class EXmlHandheldKind { BlackBerry, WindowsPhone7 };

struct XmlHandheldScript
{
    // The answer to the desktop's version word.
    std::string versionAnswer = "OK";
    // The handheld's wallet file, as sent.
    std::string database;
    // The size text sent for it; empty sends its length.
    std::string databaseSizeText;
    // Close the connection after this many bytes of the file.
    std::optional<std::size_t> closeAfterDatabaseBytes;
    // Go silent (wait for the desktop to close) when asked for the file.
    bool silentOnDatabase = false;
    // Attachment files the handheld holds, by name; one the desktop asks for
    // that is not here goes as size 0.
    std::map<std::string, std::string> attachments;
    // Bytes go out in pieces of this size.
    std::size_t pieceSize = 4096;
};

struct XmlHandheldTranscript
{
    std::string versionWord;
    bool askedForDatabase = false;
    std::string resultWord;
    std::optional<std::string> returnedDatabase;     // the file the desktop sent back
    std::vector<std::string> returnedSizeFields;     // every 10-byte size field, raw, in order
    std::vector<std::size_t> returnedChunks;         // Windows Phone 7: the chunks acknowledged
    std::map<std::string, std::string> sentToHandheld;  // attachments the desktop sent
    std::vector<std::string> takenNames;             // attachments the desktop asked for
    std::vector<std::string> nameBlocks;             // every name block, raw
    std::vector<std::string> unexpected;
    bool closedByDesktop = false;                    // the desktop closed the connection last
};

class SimulatedXmlHandheld
{
public:
    explicit SimulatedXmlHandheld(EXmlHandheldKind kind) : m_kind(kind) {}

    // Runs one conversation on the socket and returns when the desktop has
    // closed it (or went silent for the time-out). The socket is closed
    // afterwards.
    XmlHandheldTranscript Run(int socket, const XmlHandheldScript& script,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    EXmlHandheldKind m_kind;
};

} // namespace vkpeer
