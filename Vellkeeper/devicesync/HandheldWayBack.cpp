/*
 * Keeps copies of handheld databases in one folder beside a text index, and answers its queries by
 * reading that index afresh from disk. A way back begins with Keep, which copies the file in and
 * marks its digest pending, and becomes lasting with Record, which names it in the index. Ask then
 * flags it, while Arrive, EndAfterLaterSync and PutBackDone drop entries by rewriting the index.
 * Files go in CleanUp, which runs after a committed index or from Forget and spares pending
 * digests. Why an entry of this run ended stays in memory for a later Ask.
 */
#include "devicesync/HandheldWayBack.h"

#include "core/AppPrefMgr.h"
#include "platform/AtomicFile.h"
#include "platform/SecureRandom.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

namespace vk {
namespace {

constexpr const char* kFolderName = "HandheldWayBack";
constexpr const char* kIndexName = "index";
// An index whose first line is not exactly this reads as empty, and the next CleanUp then removes
// the kept files it named.
constexpr const char* kIndexHeading = "vellkeeper handheld way back 1";

// Guards the three variables below and the read-change-write of the index. It is not recursive:
// the helpers here expect it held already, and a step hook, which runs under it, must not call a
// method that locks.
std::mutex g_lock;
// Kept files not yet named by the index: a clean-up spares them.
std::multiset<QByteArray> g_pending;
// Why the way back of an overwrite of this run is gone, for its Restore.
std::map<std::uint64_t, EHandheldAsk> g_ended;
std::function<void(const char*)> g_stepHook;

const QByteArray& ThisRun()
{
    // Drawn once per process. Eight random bytes give 16 hex digits, the length ReadIndex demands
    // of a run field.
    static const QByteArray run = [] {
        unsigned char bytes[8];
        platform::SecureRandomBytes(bytes, sizeof bytes);
        return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
    }();
    return run;
}

void Step(const char* step)
{
    if (g_stepHook)
        g_stepHook(step);
}

// Takes lowercase digits only, as toHex writes them. Empty text passes when length is 0.
bool IsHex(const QByteArray& text, int length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// In the data root, not the private temporary folder: a put-back the user
// asked for waits for the handheld's next conversation, which may come after
// a logout or a reboot has emptied the runtime folder.
QString FolderPath()
{
    // Without a preference manager or a root folder the path is empty, which callers treat as
    // having no folder at all.
    const QString root = CAppPrefMgr::GetInstance() ? CAppPrefMgr::GetInstance()->GetRootFolder() : QString();
    return root.isEmpty() ? QString() : root + u'/' + QLatin1String(kFolderName);
}

QString EnsureFolder()
{
    return CHandheldWayBack::MakePrivateFolder(FolderPath());
}

QString KeptPath(const QString& folder, const QByteArray& digest)
{
    return folder + u'/' + QString::fromLatin1(digest) + QStringLiteral(".db");
}

bool SameWallet(const SHandheldWayBack& entry, const SHandheldWallet& wallet)
{
    return entry.wallet == wallet;
}

// Leaves out address and asked, so a copy of an entry taken before Ask flagged it still finds the
// entry in the index.
bool SameEntry(const SHandheldWayBack& a, const SHandheldWayBack& b)
{
    return a.run == b.run && a.merge == b.merge && a.sent == b.sent && a.kept == b.kept && a.wallet == b.wallet;
}

// The way backs the index names whose files are there; a way back of an
// earlier run the user never asked for is no one's any more (its summary
// went with that run).
std::vector<SHandheldWayBack> ReadIndex(const QString& folder)
{
    std::vector<SHandheldWayBack> entries;
    QFile file(folder + u'/' + QLatin1String(kIndexName));
    // A missing folder or index gives no entries, the same as an index that names none.
    if (folder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != kIndexHeading)
        return entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        // Also skips the empty piece split leaves after the last newline. One malformed line costs
        // only its own entry.
        if (f.size() != 9)
            continue;
        SHandheldWayBack e;
        bool ok[5] = {};
        e.run = f[0];
        e.merge = f[1].toULongLong(&ok[0]);
        e.wallet.kind = f[2].toInt(&ok[1]);
        e.address = f[3].toUInt(&ok[2]);
        e.asked = f[4] == "1";
        e.sent = f[5];
        e.kept = f[6];
        e.wallet.created = f[7].toDouble(&ok[3]);
        ok[4] = f[8] == "-" || IsHex(f[8], static_cast<int>(f[8].size()));
        e.wallet.name = f[8] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(f[8]));
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || !IsHex(e.run, 16) || !IsHex(e.sent, 64) ||
            !IsHex(e.kept, 64) || (f[4] != "0" && f[4] != "1"))
            continue;
        if (!e.asked && e.run != ThisRun())
            continue;
        // Entries skipped here and above stay in the index on disk until the next WriteIndex
        // leaves them out.
        if (!QFileInfo(KeptPath(folder, e.kept)).isFile())
            continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Removes every file of the folder the index does not name and no keeping
// of this run waits with: the kept files of ended way backs, and what a
// killed write left.
void CleanUp(const QString& folder, const std::vector<SHandheldWayBack>& entries)
{
    std::set<QString> named{QString::fromLatin1(kIndexName)};
    for (const SHandheldWayBack& e : entries)
        named.insert(QFileInfo(KeptPath(folder, e.kept)).fileName());
    // Between Keep and Record no index line names the file, so without this a rewrite for another
    // wallet would delete it.
    for (const QByteArray& digest : g_pending)
        named.insert(QFileInfo(KeptPath(folder, digest)).fileName());
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (named.count(name))
            continue;
        Step("remove");
        QFile::remove(folder + u'/' + name);
    }
}

// Takes its own copy of the entries, as it may shorten them. On false CleanUp has not run, so no
// file the previous index names is removed.
bool WriteIndex(const QString& folder, std::vector<SHandheldWayBack> entries)
{
    // Entries are newest first, so the cut takes the oldest: with nine, the one at position 8
    // goes. Its reason is noted so that a later Ask can answer.
    if (static_cast<int>(entries.size()) > CHandheldWayBack::kMaxKept) {
        for (std::size_t i = CHandheldWayBack::kMaxKept; i < entries.size(); ++i)
            if (entries[i].run == ThisRun())
                g_ended.emplace(entries[i].merge, EHandheldAsk::NotKept);
        entries.resize(CHandheldWayBack::kMaxKept);
    }
    QByteArray text = kIndexHeading;
    text += '\n';
    for (const SHandheldWayBack& e : entries) {
        // Hex keeps spaces and line breaks in a wallet name from splitting the line; a dash stands
        // for an empty name and is no hex digit.
        const QByteArray name = e.wallet.name.isEmpty() ? QByteArray("-") : e.wallet.name.toUtf8().toHex();
        // The field order must match the positions ReadIndex parses. Seventeen significant digits
        // bring a double back bit for bit, which wallet equality needs because it compares created
        // exactly.
        text += e.run + ' ' + QByteArray::number(static_cast<qulonglong>(e.merge)) + ' ' +
                QByteArray::number(e.wallet.kind) + ' ' + QByteArray::number(e.address) + ' ' +
                (e.asked ? "1" : "0") + ' ' + e.sent + ' ' + e.kept + ' ' +
                QByteArray::number(e.wallet.created, 'g', 17) + ' ' + name + '\n';
    }
    platform::AtomicFile file(QFile::encodeName(folder + u'/' + QLatin1String(kIndexName)).toStdString());
    if (!file.IsOpen() || !file.Write(text.constData(), static_cast<std::size_t>(text.size())))
        return false;
    Step("index");
    if (!file.Commit())
        return false;
    Step("indexed");
    // Only after the commit: removing files earlier could leave the old index naming files that
    // are gone.
    CleanUp(folder, entries);
    return true;
}

void NoteEnded(const SHandheldWayBack& e, EHandheldAsk why)
{
    // g_ended is keyed by merge number alone, and that number means something only within its run,
    // so entries of earlier runs are left out.
    if (e.run == ThisRun())
        g_ended[e.merge] = why;
}

} // namespace

QByteArray CHandheldWayBack::DigestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads through the device rather than loading the whole file. The result is 64 lowercase hex
    // digits, the form IsHex accepts.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

bool CHandheldWayBack::HasWayBackOf(const SHandheldWallet& wallet)
{
    std::lock_guard guard(g_lock);
    const auto entries = ReadIndex(FolderPath());
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return SameWallet(e, wallet); });
}

bool CHandheldWayBack::Keep(const QString& file, const QByteArray& digest)
{
    std::lock_guard guard(g_lock);
    const QString folder = EnsureFolder();
    if (folder.isEmpty() || !IsHex(digest, 64))
        return false;
    const QString target = KeptPath(folder, digest);
    // Named by its bytes: a file there under that name is this one, whole.
    if (!QFileInfo(target).isFile()) {
        Step("keep");
        if (!platform::CopyFileAtomically(QFile::encodeName(file).toStdString(), QFile::encodeName(target).toStdString()))
            return false;
        Step("kept");
    }
    // A file changed between its digest and its copy is no way back.
    if (DigestOf(target) != digest) {
        // A file that was already there and no longer matches its name goes too; ReadIndex then
        // skips entries that name it.
        QFile::remove(target);
        return false;
    }
    // A multiset, so two Keep calls with the same bytes hold the file twice, and each needs its
    // own Record or Forget.
    g_pending.insert(digest);
    return true;
}

void CHandheldWayBack::Forget(const QByteArray& digest)
{
    std::lock_guard guard(g_lock);
    // Erasing through the iterator releases one hold; erasing by value would release those of
    // other callers as well.
    if (const auto it = g_pending.find(digest); it != g_pending.end())
        g_pending.erase(it);
    const QString folder = FolderPath();
    // The file survives if an index entry or another pending hold still names it.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        CleanUp(folder, ReadIndex(folder));
}

bool CHandheldWayBack::Record(SHandheldWayBack entry)
{
    std::lock_guard guard(g_lock);
    const QString folder = EnsureFolder();
    if (folder.isEmpty())
        return false;
    // Whatever run the caller filled in is replaced, since Ask finds only entries of this run.
    entry.run = ThisRun();
    auto entries = ReadIndex(folder);
    // The front position is what makes the cut in WriteIndex drop the oldest and never this one.
    entries.insert(entries.begin(), entry);
    const bool written = WriteIndex(folder, entries);
    // Released even when the write failed: unless something else names the file, the next CleanUp
    // then removes it.
    if (const auto it = g_pending.find(entry.kept); it != g_pending.end())
        g_pending.erase(it);
    return written;
}

CHandheldWayBack::SArrival CHandheldWayBack::Arrive(const SHandheldWallet& wallet, const QByteArray& digest)
{
    std::lock_guard guard(g_lock);
    SArrival arrival;
    const QString folder = FolderPath();
    auto entries = ReadIndex(folder);
    std::vector<SHandheldWayBack> left;
    // Take an arriving digest D. An entry with sent D is the match and stays; one with sent A and
    // kept D ends as PutBack; one with sent A and kept B ends as ChangedAfter. An empty digest
    // equals neither field, so all entries of the wallet end as ChangedAfter.
    for (SHandheldWayBack& e : entries) {
        if (!SameWallet(e, wallet)) {
            left.push_back(std::move(e));
            continue;
        }
        if (!digest.isEmpty() && e.sent == digest && !arrival.matched) {
            // Copied before the next line moves e away. With newest first, the latest overwrite
            // that sent these bytes is the one matched.
            arrival.matched = e;
            left.push_back(std::move(e));
            continue;
        }
        // The handheld holds the records from before that overwrite again
        // (it never took the file, or a put-back whose end went unheard
        // brought them back): nothing is lost. Else its records changed since.
        const bool before = !digest.isEmpty() && e.kept == digest;
        NoteEnded(e, before ? EHandheldAsk::NotKept : EHandheldAsk::ChangedAfter);
        if (e.asked)
            arrival.ended.emplace_back(e, before ? EHandheldPutBack::PutBack : EHandheldPutBack::ChangedAfter);
    }
    // Unwritten, the ends are decided again at the next conversation.
    if (left.size() != entries.size())
        WriteIndex(folder, left);
    return arrival;
}

std::optional<SHandheldWayBack> CHandheldWayBack::Match(int kind, const QByteArray& digest)
{
    std::lock_guard guard(g_lock);
    if (digest.isEmpty())
        return std::nullopt;
    for (const SHandheldWayBack& e : ReadIndex(FolderPath()))
        if (e.wallet.kind == kind && e.sent == digest)
            return e;
    return std::nullopt;
}

std::vector<SHandheldWayBack> CHandheldWayBack::EndAfterLaterSync(const SHandheldWallet& wallet, const QByteArray& keep)
{
    std::lock_guard guard(g_lock);
    std::vector<SHandheldWayBack> asked;
    const QString folder = FolderPath();
    auto entries = ReadIndex(folder);
    std::vector<SHandheldWayBack> left;
    for (SHandheldWayBack& e : entries) {
        // An empty keep spares nothing of this wallet; otherwise entries whose overwrite sent that
        // digest stay.
        if (!SameWallet(e, wallet) || (!keep.isEmpty() && e.sent == keep)) {
            left.push_back(std::move(e));
            continue;
        }
        NoteEnded(e, EHandheldAsk::NewerSync);
        if (e.asked)
            asked.push_back(e);
    }
    if (left.size() != entries.size())
        WriteIndex(folder, left);
    return asked;
}

void CHandheldWayBack::PutBackDone(const SHandheldWayBack& entry)
{
    std::lock_guard guard(g_lock);
    const QString folder = FolderPath();
    auto entries = ReadIndex(folder);
    const auto end = std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return SameEntry(e, entry); });
    // An entry already gone leaves both the index and any reason noted earlier as they are.
    if (end == entries.end())
        return;
    entries.erase(end, entries.end());
    NoteEnded(entry, EHandheldAsk::NotKept);
    WriteIndex(folder, entries);
}

EHandheldAsk CHandheldWayBack::Ask(std::uint64_t merge)
{
    std::lock_guard guard(g_lock);
    const QString folder = FolderPath();
    auto entries = ReadIndex(folder);
    // The run must match too: asked entries of earlier runs stay in the index and may carry the
    // same merge number.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.run == ThisRun() && e.merge == merge; });
    if (it == entries.end()) {
        const auto ended = g_ended.find(merge);
        return ended == g_ended.end() ? EHandheldAsk::NotKept : ended->second;
    }
    if (it->asked)
        return EHandheldAsk::Asked;
    // This flag has to reach the disk, because ReadIndex drops entries of earlier runs that were
    // not asked for.
    it->asked = true;
    return WriteIndex(folder, entries) ? EHandheldAsk::Asked : EHandheldAsk::Failed;
}

QString CHandheldWayBack::KeptFile(const SHandheldWayBack& entry)
{
    // Only builds the path, without the lock and without checking that the file exists.
    const QString folder = FolderPath();
    return folder.isEmpty() ? QString() : KeptPath(folder, entry.kept);
}

std::vector<SHandheldWayBack> CHandheldWayBack::Entries()
{
    std::lock_guard guard(g_lock);
    return ReadIndex(FolderPath());
}

QString CHandheldWayBack::Folder()
{
    return FolderPath();
}

QString CHandheldWayBack::MakePrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QByteArray path = QFile::encodeName(folder);
    // The parent (the data root) is there once the program has run; a
    // missing one is made as the program makes its folders.
    ::mkdir(QFile::encodeName(QFileInfo(folder).path()).constData(), 0700);
    // An existing path is accepted for now; the checks below decide whether it will do. If the
    // parent could not be made, this call fails as well.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR here, before chmod, which
    // would follow it.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    // What it holds is the user's alone, whatever made the folder.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

void CHandheldWayBack::SetStepHookForTests(std::function<void(const char* step)> hook)
{
    std::lock_guard guard(g_lock);
    g_stepHook = std::move(hook);
}

void CHandheldWayBack::ForgetEndedForTests()
{
    std::lock_guard guard(g_lock);
    g_ended.clear();
    // Files kept but not yet recorded lose their protection here, so the next CleanUp removes
    // them. The run identifier stays the same.
    g_pending.clear();
}

}  // namespace vk
