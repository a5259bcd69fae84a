// A record's attached file, stored Blowfish-encrypted (ECB, zero-padded to
// whole blocks, no header) in the attachments folder under the record's
// attachment key.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBlowfish;

class CAttachmentCipher
{
public:
    static constexpr std::size_t kChunkSize = 4096;
    // The largest file the program takes as an attachment, and the largest
    // stored file that makes (whole cipher blocks).
    static constexpr std::uint64_t kMaxFileSize = 1048576;
    static constexpr std::uint64_t kMaxStoredSize = (kMaxFileSize + 7) / 8 * 8;

    // key: the attachment key's bytes; fileName: the stored file's name in
    // the attachments folder. Nothing is made when either is empty.
    CAttachmentCipher(const std::string& key, const QString& fileName);
    ~CAttachmentCipher();
    CAttachmentCipher(const CAttachmentCipher&) = delete;
    CAttachmentCipher& operator=(const CAttachmentCipher&) = delete;

    bool IsReady() const { return m_cipher != nullptr && !m_targetPath.isEmpty(); }
    const QString& GetTargetPath() const { return m_targetPath; }

    // Encrypts the source into a temporary file beside the target, then
    // renames it over the target: the previous stored file stays whole until
    // the new one is complete. False when anything failed; the target is
    // then untouched.
    bool EncryptFile(const QString& sourcePath);
    // What a decrypted copy does with the zero fill of the last block.
    enum class EFill
    {
        Keep,            // the stored blocks as they are
        DropWhereKnown,  // the file's own bytes where its content shows its end
    };

    // Decrypts the stored file into the output path (created, mode 0600).
    // False when the stored file or the output failed; an output opened
    // before the failure is left empty.
    bool DecryptFile(const QString& outputPath, EFill fill = EFill::Keep);

    // Raises length to the next multiple of 8 and encrypts that many bytes of
    // data (zero-filled by the caller beyond the length); empty for no data.
    static std::vector<std::uint8_t> EncryptChunk(const CBlowfish& cipher, const void* data,
                                                  std::uint16_t& length);

    // The attachments folder. Tests and tools may point it elsewhere; an empty
    // text restores the user's "Files" folder.
    static QString GetFilesFolder();
    static void SetFilesFolderOverride(const QString& folder);

private:
    std::unique_ptr<CBlowfish> m_cipher;
    QString m_targetPath;
};
