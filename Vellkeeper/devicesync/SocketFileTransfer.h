// Files of a BlackBerry or Windows Phone 7 sync over the conversation's
// socket: a file's size in a fixed 10-byte field (decimal, NUL-padded), an
// attachment named by a 260-byte block, two-byte acknowledgements, and the
// 8-character result words. The BlackBerry form pauses before a file's
// bytes; on the Windows Phone 7 form the handheld acknowledges every chunk
// the desktop sends.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "devicesync/MergePolicies.h"

class CSocketFileTransfer
{
public:
    enum class EForm { BlackBerry, WindowsPhone7 };
    static constexpr std::size_t kChunkSize = 4096;
    static constexpr std::size_t kSizeFieldLength = 10;
    static constexpr std::size_t kNameBlockLength = 260;
    static constexpr std::size_t kResultWordLength = 8;
    static constexpr int kSizeTextLength = 31;

    CSocketFileTransfer(EForm form, CAttachmentSyncSets& sets) : m_form(form), m_sets(sets) {}

    // The handheld's file into path, created owner-only without following a
    // link. False when the file could not be made (nothing is read), when
    // its size is above maxSize (the bytes are read and thrown away), or when
    // the connection failed before the last byte; the file is then removed.
    bool ReceiveFile(int socket, const QString& path, std::uint64_t maxSize);
    // True when at least one byte went out; a file that does not open goes
    // as size 0.
    bool SendFile(int socket, const QString& path);

    // The files of the send set, then those of the take set, named by record
    // id; the desktop names them, the handheld learns the list from the
    // count and the name blocks.
    bool SendAttachments(int socket);
    bool ReceiveAttachments(int socket);
    // Removes the transfer folder's file of every id of the delete set.
    bool DeleteAttachmentFiles();

    void SendResultCode(int socket, std::string_view word);
    static void CloseConnection(int socket);

    void SetFolder(const QString& folder) { m_folder = folder; }
    const QString& Folder() const { return m_folder; }
    // Tests shorten the BlackBerry pause and the attachment size cap.
    void SetPause(std::chrono::milliseconds pause) { m_pause = pause; }
    void SetMaxAttachmentSize(std::uint64_t size) { m_maxAttachmentSize = size; }

    // "%x.zfa" of the record id.
    static QString AttachmentName(std::int32_t recordId);

private:
    bool SendBytes(int socket, const void* data, std::size_t length) const;
    bool SendSizeField(int socket, std::int64_t value) const;
    bool SendNameBlock(int socket, const QString& name) const;
    bool ReadAck(int socket) const;
    void Pause() const;
    // Ascending as unsigned record ids.
    std::vector<std::int32_t> InOrder(const std::set<std::int32_t>& ids) const;
    // The transfer folder (ending in a separator) followed by the file name.
    QString PathOf(std::int32_t recordId) const;

    EForm m_form;
    CAttachmentSyncSets& m_sets;
    QString m_folder;
    std::chrono::milliseconds m_pause{1000};
    std::uint64_t m_maxAttachmentSize = 2ull << 20;
};
