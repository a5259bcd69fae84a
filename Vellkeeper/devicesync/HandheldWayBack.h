// The way back of "Desktop Overwrites Device": the handheld's own database
// file, exactly as it arrived before the desktop's records replaced its own,
// kept in a private folder (0700) of the data root until it is used or ends,
// across the program's runs and the computer's restarts. The desktop cannot reach a handheld outside a conversation, so the
// summary's Restore only asks for the put-back; the next conversation of
// that handheld whose file is still the one the overwrite gave it sends the
// kept file back in place of a sync. A handheld whose file changed since (its
// user edited it, or a later sync wrote it) ends the way back: putting the
// file back would lose those changes.
//
// The index names every way back kept and is rewritten whole (written beside
// itself, flushed, renamed into place); a kept file goes in whole under the
// digest of its bytes before the index names it, and goes only after the
// index stopped naming it. A process killed at any moment leaves the old
// index with its files or the new one with its files, never an index that
// names a missing or partial file.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vk {

// Which handheld wallet a file holds: the handheld's kind (msg::SSyncOrigin's)
// and its information row's name and creation time, which neither the
// handheld's edits nor the desktop's write-back change.
struct SHandheldWallet
{
    int kind = 0;
    QString name;
    double created = 0;
    bool operator==(const SHandheldWallet&) const = default;
};

struct SHandheldWayBack
{
    SHandheldWallet wallet;
    // The handheld's address at the overwrite, for what the windows say.
    std::uint32_t address = 0;
    // The overwrite's merge number, in the run of the program that made it
    // (its summary's Restore names it so).
    std::uint64_t merge = 0;
    QByteArray run;
    // The user asked for the put-back.
    bool asked = false;
    // SHA-256 (hex) of the file the overwrite gave the handheld, and of the
    // file kept: the handheld's before it.
    QByteArray sent;
    QByteArray kept;
};

// What became of a way back when a handheld's conversation met it.
enum class EHandheldPutBack : int {
    PutBack = 1,   // the handheld holds its records from before the overwrite again
    NotYet,        // the put-back did not end: it is tried again at the next conversation
    ChangedAfter,  // the handheld's records changed after the overwrite: nothing put back
    NewerSync,     // a later sync changed the handheld's records: nothing put back
    Damaged,       // the kept file is not what was kept: nothing put back
};

// What the summary's Restore of an overwrite did.
enum class EHandheldAsk { Asked, NewerSync, ChangedAfter, NotKept, Failed };

class CHandheldWayBack
{
public:
    // At most this many way backs are kept; the oldest goes first.
    static constexpr int kMaxKept = 8;

    // SHA-256 of a file's bytes as hex; empty when it cannot be read.
    static QByteArray DigestOf(const QString& path);
    // True when a way back of that wallet is kept: only then must an
    // arriving file be read for its digest.
    static bool HasWayBackOf(const SHandheldWallet& wallet);

    // Copies the handheld's file in under its digest; it is spared until
    // Record names it or Forget lets it go. False when it could not be kept.
    static bool Keep(const QString& file, const QByteArray& digest);
    static void Forget(const QByteArray& digest);
    // Names the way back in the index, newest first. False when the index
    // could not be written: the way back is not kept.
    static bool Record(SHandheldWayBack entry);

    // The way back whose overwrite left the handheld of that kind the file
    // with this digest, if any: a handheld that holds exactly that file is
    // the one the overwrite wrote (read-only: nothing ends).
    static std::optional<SHandheldWayBack> Match(int kind, const QByteArray& digest);
    // A conversation of that wallet brought a file with this digest: every
    // other way back of the wallet ends (the handheld no longer holds what
    // its overwrite left), and the one the file is still the overwrite's
    // result of is answered. ended: the ends the user asked a put-back of.
    struct SArrival
    {
        std::optional<SHandheldWayBack> matched;
        std::vector<std::pair<SHandheldWayBack, EHandheldPutBack>> ended;
    };
    static SArrival Arrive(const SHandheldWallet& wallet, const QByteArray& digest);
    // A later sync wrote the handheld's file for certain (it confirmed): the
    // way backs of that wallet other than keep end. Answers the ends the
    // user had asked a put-back of.
    static std::vector<SHandheldWayBack> EndAfterLaterSync(const SHandheldWallet& wallet,
                                                           const QByteArray& keep = {});
    // The put-back ended as the handheld confirmed it: the way back goes.
    static void PutBackDone(const SHandheldWayBack& entry);

    // The summary's Restore of the overwrite with that merge number.
    static EHandheldAsk Ask(std::uint64_t merge);
    static QString KeptFile(const SHandheldWayBack& entry);

    // For tests: every way back the index names, and a hook told of every
    // step that writes or removes a file of the way backs.
    static std::vector<SHandheldWayBack> Entries();
    static QString Folder();
    // Makes the folder (and its parent, when missing) for what is the user's
    // alone: a real folder, never a link, owned by this user, mode 0700.
    // Empty when it is not, or cannot be made so.
    static QString MakePrivateFolder(const QString& folder);
    static void SetStepHookForTests(std::function<void(const char* step)> hook);
    // Forgets what this run knows of way backs that ended.
    static void ForgetEndedForTests();
};

}  // namespace vk
