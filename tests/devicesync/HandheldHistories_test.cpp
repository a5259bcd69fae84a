// Random histories of handheld conversations: a desktop, an iPhone and an
// Android handheld add, edit and delete records (texts of every byte a text
// may hold, up to the handheld's row bound and past it; empty, small and
// large attachment files), categories and types (names differing only in
// letter case), user icons; they sync in every direction, and conversations
// are cancelled, fail, or drop; the user restores a sync, asks for the
// handheld's put-back of an overwrite, and the desktop's program is killed
// between steps (it opens its wallet from disk again). After every step both
// sides are held against a model of what each must hold: every record with
// its texts, links and file where the direction sends it, every icon, and
// every way back putting back what it promised.
//
// Fixed seeds run here. VK_HANDHELD_HISTORIES (how many), VK_HANDHELD_SEED
// (the first seed) and VK_HANDHELD_STEPS (steps of each) ask for a longer
// run; VK_HANDHELD_KNOWN_FAULTS=1 (or a list of roads' names) lets the
// histories take the roads of faults still being mended; VK_HANDHELD_TRACE=1 prints each step as it runs.
// Every history runs; each failing one prints its seed and its steps.
#include "HandheldFixture.h"

#include <QDirIterator>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/AttachmentNames.h"
#include "devicesync/HandheldWayBack.h"
#include "devicesync/UndoneAttachments.h"
#include "support/StepLog.h"

using namespace handheldtest;
// A namespace of its own: the folder's files are built together.
namespace handheldhistories {

using Kind = CHandheldSyncController::EKind;

int EnvNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Roads of faults still being mended: a history takes one only when it is
// marked mended here or VK_HANDHELD_KNOWN_FAULTS=1 asks for all of them.
enum class Road {
    // An iPhone attachment file over 2 MiB, and a user icon over 1 MiB.
    LargeHandheldFiles,
    // The runtime folder emptied (a logout or reboot) between the ask of a
    // put-back and the handheld's next conversation.
    Reboot,
    // A later sync that changed no desktop record (a second handheld's
    // overwrite, or a two-way sync that brought nothing) between a sync and
    // its Restore.
    LaterSyncThatChangedNothing,
    // A handheld type showing a user icon whose file the same sync brings.
    HandheldTypeWithUserIcon,
    // A two-way sync with a handheld that never held a record the desktop
    // deleted: the desktop forgets the deletion, and a second handheld that
    // still holds the record brings it back.
    DeletionMeetsAHandheldWithoutTheRecord,
    // "Device Overwrites Desktop" whose confirmation the handheld refuses:
    // the desktop keeps the handheld's records (without their files) and
    // says the sync failed.
    UnconfirmedOneWaySync,
    // A sync's Restore takes off a record the sync brought from the iPhone;
    // the iPhone brings it back unchanged, without its file.
    RecordBackAfterRestore,
};

const char* RoadName(Road road)
{
    switch (road) {
    case Road::LargeHandheldFiles:
        return "large";
    case Road::Reboot:
        return "reboot";
    case Road::LaterSyncThatChangedNothing:
        return "quiet";
    case Road::HandheldTypeWithUserIcon:
        return "typeicon";
    case Road::DeletionMeetsAHandheldWithoutTheRecord:
        return "deletion";
    case Road::UnconfirmedOneWaySync:
        return "unconfirmed";
    case Road::RecordBackAfterRestore:
        return "returned";
    }
    return "";
}

// VK_HANDHELD_KNOWN_FAULTS=1 opens every road, or a list names them
// ("large,reboot,quiet,typeicon,deletion,unconfirmed,returned").
bool RoadOpen(Road road)
{
    static const std::set<Road> mended = {Road::LargeHandheldFiles, Road::Reboot, Road::HandheldTypeWithUserIcon,
                                          Road::DeletionMeetsAHandheldWithoutTheRecord,
                                          Road::UnconfirmedOneWaySync, Road::LaterSyncThatChangedNothing,
                                          Road::RecordBackAfterRestore};
    const char* text = std::getenv("VK_HANDHELD_KNOWN_FAULTS");
    const std::string asked = text ? text : "";
    return mended.count(road) || asked == "1" ||
           ("," + asked + ",").find(std::string(",") + RoadName(road) + ",") != std::string::npos;
}

// The handheld's row bound: a row longer than this is refused as it is read.
constexpr std::size_t kRowBound = 4u << 20;

// ---- what a side holds

struct Rec
{
    std::array<std::string, 4> values;
    std::string notes;
    std::string category, type; // identifiers as hex, empty for none
    std::string key;            // the attachment's key; empty: no attachment
    std::int64_t stamp = 0;
    bool local = false;
    bool operator==(const Rec&) const = default;
};

struct Named
{
    std::string name;
    int icon = 0;
    std::int64_t stamp = 0;
    bool operator==(const Named&) const = default;
};

// One side's wallet as the comparison sees it.
struct Side
{
    std::map<std::int32_t, Rec> recs; // alive
    std::set<std::int32_t> gone;      // the desktop's deleted records; the handheld's deletion list
    std::map<std::string, Named> cats, types;
    std::set<std::string> goneCats, goneTypes;
    std::map<std::int32_t, std::string> files; // attachment bytes by record id
    std::map<int, std::string> icons;          // user icons by number
    // A record the desktop's user deleted keeps its file on disk, under the
    // key the deleted row names: an overwrite that brings the record back
    // under that key finds it there.
    std::map<std::int32_t, std::pair<std::string, std::string>> keptFiles;
};

std::string Shown(const std::string& text)
{
    if (text.size() > 48) {
        std::size_t h = std::hash<std::string>()(text);
        return "<" + std::to_string(text.size()) + " bytes #" + std::to_string(h % 100000) + ">";
    }
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return "'" + out + "'";
}

std::string Describe(const Rec& r)
{
    std::string out = "@" + std::to_string(r.stamp);
    for (std::size_t i = 0; i < r.values.size(); ++i)
        if (!r.values[i].empty())
            out += " v" + std::to_string(i) + "=" + Shown(r.values[i]);
    if (!r.notes.empty())
        out += " notes=" + Shown(r.notes);
    if (!r.category.empty())
        out += " c" + r.category;
    if (!r.type.empty())
        out += " t" + r.type;
    if (!r.key.empty())
        out += " key=" + r.key;
    if (r.local)
        out += " local";
    return out;
}

std::string UidHex(const CUID& uid)
{
    return uid.IsNull() ? std::string() : CUID::FormatHex(uid);
}

std::string UidHex(const std::string& text)
{
    return UidHex(UIDFromHexString(text));
}

bool IsPseudo(const std::string& name)
{
    return name == "All Categories" || name == "All Types" || name == "Unfiled";
}

// The differences between what a side must hold and what it holds.
std::vector<std::string> Differences(const std::string& who, const Side& want, const Side& got, bool files,
                                     bool icons)
{
    std::vector<std::string> out;
    for (const auto& [id, r] : want.recs) {
        const auto it = got.recs.find(id);
        if (it == got.recs.end())
            out.push_back(who + " lost record " + std::to_string(id) + " " + Describe(r));
        else if (!(it->second == r))
            out.push_back(who + " record " + std::to_string(id) + " is " + Describe(it->second) + ", not " +
                          Describe(r));
    }
    for (const auto& [id, r] : got.recs)
        if (!want.recs.count(id))
            out.push_back(who + " holds record " + std::to_string(id) + " " + Describe(r) +
                          " it must not hold");
    const auto named = [&](const char* kind, const std::map<std::string, Named>& w,
                           const std::map<std::string, Named>& g) {
        for (const auto& [uid, n] : w) {
            const auto it = g.find(uid);
            if (it == g.end())
                out.push_back(who + " lost " + kind + " " + uid + " " + Shown(n.name));
            else if (!(it->second == n))
                out.push_back(who + " " + kind + " " + uid + " is " + Shown(it->second.name) + " icon " +
                              std::to_string(it->second.icon) + " @" + std::to_string(it->second.stamp) +
                              ", not " + Shown(n.name) + " icon " + std::to_string(n.icon) + " @" +
                              std::to_string(n.stamp));
        }
        for (const auto& [uid, n] : g)
            if (!w.count(uid))
                out.push_back(who + " holds " + kind + " " + uid + " " + Shown(n.name) + " it must not hold");
    };
    named("category", want.cats, got.cats);
    named("type", want.types, got.types);
    if (files) {
        // Every alive record's file, as the model says it goes.
        for (const auto& [id, r] : want.recs) {
            if (r.key.empty() || r.local)
                continue;
            const auto w = want.files.find(id);
            const auto g = got.files.find(id);
            const std::string wantBytes = w == want.files.end() ? "<none>" : w->second;
            const std::string gotBytes = g == got.files.end() ? "<none>" : g->second;
            if (wantBytes != gotBytes)
                out.push_back(who + " file of record " + std::to_string(id) + " is " + Shown(gotBytes) +
                              ", not " + Shown(wantBytes));
        }
    }
    if (icons) {
        for (const auto& [n, bytes] : want.icons) {
            const auto it = got.icons.find(n);
            if (it == got.icons.end() || it->second != bytes)
                out.push_back(who + " icon " + std::to_string(n) + " is " +
                              (it == got.icons.end() ? std::string("missing") : Shown(it->second)) +
                              ", not " + Shown(bytes));
        }
    }
    return out;
}

// ---- the merge as the user expects it

// Both sides' lists after a two-way sync: a deletion on either side is
// final, otherwise the newer change wins; what one side keeps to itself
// stays there alone.
void MergeNamed(std::map<std::string, Named>& d, std::set<std::string>& dGone,
                std::map<std::string, Named>& h, std::set<std::string>& hGone)
{
    std::set<std::string> heldAlive;
    for (const auto& [uid, n] : h)
        heldAlive.insert(uid);
    std::set<std::string> uids;
    for (const auto& [uid, n] : d)
        uids.insert(uid);
    for (const auto& [uid, n] : h)
        uids.insert(uid);
    for (const std::string& uid : hGone)
        uids.insert(uid);
    for (const std::string& uid : uids) {
        const bool inD = d.count(uid), inH = h.count(uid);
        if ((inD && hGone.count(uid)) || (inH && dGone.count(uid))) {
            d.erase(uid);
            h.erase(uid);
            dGone.insert(uid);
            continue;
        }
        if (inD && inH) {
            if (h[uid].stamp > d[uid].stamp)
                d[uid] = h[uid];
            else if (d[uid].stamp > h[uid].stamp)
                h[uid] = d[uid];
        } else if (inD) {
            h[uid] = d[uid];
        } else if (inH) {
            d[uid] = h[uid];
        }
    }
    hGone.clear();
    if (!RoadOpen(Road::DeletionMeetsAHandheldWithoutTheRecord))
        std::erase_if(dGone, [&](const std::string& uid) { return !heldAlive.count(uid); });
}

// Links to a category or type the desktop no longer holds are dropped on
// both sides.
void DropLostLinks(Side& s, const Side& desktop)
{
    for (auto& [id, r] : s.recs) {
        if (!r.category.empty() && !desktop.cats.count(r.category))
            r.category.clear();
        if (!r.type.empty() && !desktop.types.count(r.type))
            r.type.clear();
    }
}

// ---- the handhelds

struct Phone
{
    std::string name;
    vkpeer::EHandheldKind kind;
    std::string path;
    double created = 0;
    Side model;                                // what the handheld must hold
    std::map<std::int32_t, std::string> files; // the attachment files it holds
    std::map<int, std::string> icons;          // the user icons it holds
    std::set<std::int32_t> changed;            // records changed here since its last finished sync
    bool owesFiles = false;                    // a conversation ended before every file came

    bool iPhone() const { return kind == vkpeer::EHandheldKind::iPhone; }
};

// An overwrite's way back, as the user was promised it.
struct WayBack
{
    std::size_t phone = 0;
    std::uint32_t merge = 0;
    std::string fileBefore; // the handheld's database file before the overwrite
    std::string fileAfter;  // the file the overwrite gave it
    Side modelBefore;
    std::map<std::int32_t, std::string> filesBefore;
    std::set<std::int32_t> changedBefore;
    bool asked = false;
    bool alive = true;   // not ended by a later conversation of that handheld
    bool offered = true; // its summary is still there to ask from
};

// A sync's desktop way back.
struct SyncWayBack
{
    std::uint32_t merge = 0;
    Side before;
    bool alive = true;        // no later change of the desktop's records
    bool fileWritten = false; // the user changed the wallet after it
    bool quiet = false;       // it changed nothing of the desktop's: nothing to undo
};

enum class Ending {
    Finishes,
    StopsAtTheMergedFile, // "SyncHasToStop" in place of taking the merged file
    StopsLater,           // "SyncHasToStop" at the first file after it
    SaveFails,
    LoadFails,
    Drops,       // the connection closes at a word
    Unconfirmed, // a one-way sync's confirmation is refused
};

const char* NameOf(Ending e)
{
    switch (e) {
    case Ending::Finishes:
        return "finishes";
    case Ending::StopsAtTheMergedFile:
        return "stops at the merged file";
    case Ending::StopsLater:
        return "stops at a later file";
    case Ending::SaveFails:
        return "fails to save the desktop wallet";
    case Ending::LoadFails:
        return "fails to load the desktop wallet";
    case Ending::Drops:
        return "drops";
    case Ending::Unconfirmed:
        return "is not confirmed";
    }
    return "?";
}

const char* ModeName(int mode)
{
    return mode == 0 ? "Desktop Overwrites Device" : mode == 1 ? "Device Overwrites Desktop" : "Synchronize";
}

class HandheldHistoryTest : public HandheldSyncTest
{
protected:
    void SetUp() override
    {
        HandheldSyncTest::SetUp();
        CDatabaseObj::ReleaseInstance();
    }

    // ---- the log

    void Log(const std::string& line) { steps.Add(line); }
    void Fail(const std::string& what)
    {
        problems.push_back("after step " + std::to_string(steps.Count()) + ": " + what);
    }

    // ---- random choices

    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(int percent) { return Pick(100) < percent; }
    std::int64_t NextStamp() { return stamp += 1 + Pick(3); }

    // Texts as users type and paste them: plain words, names differing from
    // another only in letter case, every byte a text may hold (all but zero,
    // which ends a text), long pastes, and now and then an empty one.
    std::string SomeText(const std::string& base)
    {
        switch (Pick(10)) {
        case 0:
            return {};
        case 1: {
            std::string every;
            for (int b = 1; b < 256; ++b)
                every += static_cast<char>(b);
            std::shuffle(every.begin(), every.end(), rng);
            return every.substr(0, static_cast<std::size_t>(1 + Pick(255)));
        }
        case 2: {
            std::string bytes(static_cast<std::size_t>(1000 + Pick(60000)), '\0');
            for (char& c : bytes)
                c = static_cast<char>(1 + Pick(255));
            return bytes;
        }
        case 3: {
            std::string text = base + " Mixed Case " + std::to_string(Pick(3));
            for (char& c : text)
                if (Chance(50))
                    c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                                      : std::tolower(c));
            return text;
        }
        case 4:
            return base + " \xC3\xA9t\xC3\xA9 \xE2\x82\xAC " + std::to_string(Pick(1000));
        default:
            return base + " " + std::to_string(Pick(100000));
        }
    }

    // A name, often one that differs from an existing name only in case.
    std::string SomeName(const std::string& kind, const std::map<std::string, Named>& existing)
    {
        if (!existing.empty() && Chance(40)) {
            auto it = existing.begin();
            std::advance(it, Pick(static_cast<int>(existing.size())));
            std::string name = it->second.name;
            for (char& c : name)
                c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                                  : std::tolower(c));
            if (name != it->second.name)
                return name;
        }
        std::string name = SomeText(kind);
        return name.empty() || name.find('\0') != std::string::npos ? kind + " " + std::to_string(Pick(100))
                                                                    : name;
    }

    // Attachment files: mostly small, some empty, a few large (a phone's
    // photo); the handheld's over 2 MiB only where that road is open.
    std::string SomeFile(std::int32_t id, bool fromHandheld)
    {
        std::size_t size = 0;
        const int roll = Pick(100);
        if (emptyFile) {
            size = 0;
            ++tally["empty files made on purpose"];
        } else if (photo && (!fromHandheld || RoadOpen(Road::LargeHandheldFiles))) {
            // A phone's photo: 3 to 6 MiB.
            size = (3u << 20) + static_cast<std::size_t>(Pick(3u << 20));
            ++tally["files of 3 to 6 MiB"];
        } else if (photo) {
            size = (2u << 20) - static_cast<std::size_t>(Pick(2));
            ++tally["files of 2 MiB"];
        } else if (roll < 12) {
            size = 0;
        } else if (roll < 80) {
            size = static_cast<std::size_t>(1 + Pick(5000));
        } else if (roll < 92) {
            size = static_cast<std::size_t>(5000 + Pick(300000));
        } else {
            // Around the 1 MiB a file was once cut at.
            size = (1u << 20) - 4096 + static_cast<std::size_t>(Pick(8192));
        }
        std::string bytes = "file " + std::to_string(id) + " #" + std::to_string(++fileCount) + " ";
        if (size < bytes.size())
            return size == 0 ? std::string() : bytes.substr(0, size);
        const std::size_t head = bytes.size();
        bytes.resize(size);
        std::uint32_t x = rng();
        for (std::size_t i = head; i < size; ++i) {
            x = x * 1664525u + 1013904223u;
            bytes[i] = static_cast<char>(x >> 24);
        }
        return bytes;
    }

    // ---- the desktop

    std::shared_ptr<CDatabaseObj> Program()
    {
        auto wallet = CDatabaseObj::GetInstance();
        if (!programOpen) {
            wallet->SetPassword(kWalletPassword);
            EXPECT_EQ(wallet->Load(), 0);
            programOpen = true;
        }
        return wallet;
    }
    // The program reads the wallet again (a sync wrote it), or a new program
    // opens it after the last one was killed.
    void Reopen()
    {
        CDatabaseObj::ReleaseInstance();
        programOpen = false;
        Program();
    }

    Side LookAtDesktop()
    {
        Side s;
        CDatabaseObj wallet(WalletPath());
        if (wallet.Load() != 0) {
            Fail("the desktop wallet does not load");
            return s;
        }
        const auto lock = wallet.LockItems();
        const CCategoryList& categories = wallet.GetCategoryList();
        for (int i = 0; i < categories.GetCount(); ++i) {
            const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
            const std::string name = c->GetName().GetText();
            if (IsPseudo(name))
                continue;
            if (c->IsDeleted())
                s.goneCats.insert(UidHex(c->GetUID()));
            else
                s.cats[UidHex(c->GetUID())] = {name, 0, c->GetTimeStamp()};
        }
        const CTypesList& types = wallet.GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
            const std::string name = t->GetName().GetText();
            if (IsPseudo(name))
                continue;
            if (t->IsDeleted())
                s.goneTypes.insert(UidHex(t->GetUID()));
            else
                s.types[UidHex(t->GetUID())] = {name, t->GetIconID(), t->GetTimeStamp()};
        }
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            if (r->IsDeleted()) {
                s.gone.insert(r->GetDUID());
                continue;
            }
            Rec v;
            for (std::size_t k = 0; k < v.values.size(); ++k)
                v.values[k] = r->GetValue(static_cast<int>(k)).GetText();
            v.notes = r->GetNotes().GetText();
            v.category = UidHex(r->GetCategoryUID());
            v.type = UidHex(r->GetTypeUID());
            v.key = r->HasAttachment() ? r->GetAttachmentKey().GetText() : std::string();
            v.stamp = r->GetTimeStamp();
            v.local = r->IsLocal();
            s.recs[r->GetDUID()] = v;
            if (r->HasAttachment()) {
                const QString path = FilesFolder() + u'/' + AttachmentFileName(r->GetDUID());
                if (QFileInfo::exists(path))
                    s.files[r->GetDUID()] = ReadAll(path);
            }
        }
        QDirIterator it(IconsFolder(), {QStringLiteral("*.png")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            const int n = QFileInfo(path).baseName().toInt();
            if (n >= 1001)
                s.icons[n] = ReadAll(path);
        }
        return s;
    }

    Side LookAtPhone(const Phone& p)
    {
        Side s;
        const auto contents = vkpeer::ReadHandheldDb(p.path);
        if (!contents) {
            Fail(p.name + "'s database does not open");
            return s;
        }
        for (const auto& c : contents->categories)
            s.cats[UidHex(c.uid)] = {Dec(c.name), 0, c.stamp};
        for (const auto& t : contents->types)
            s.types[UidHex(t.uid)] = {Dec(t.name), static_cast<int>(t.icon), t.stamp};
        for (const auto& uid : contents->deletedCategories)
            s.goneCats.insert(UidHex(uid));
        for (const auto& uid : contents->deletedTypes)
            s.goneTypes.insert(UidHex(uid));
        for (const auto& [uid, id] : contents->deletedRecords)
            s.gone.insert(static_cast<std::int32_t>(id));
        std::set<std::int32_t> locals;
        for (const auto& text : contents->localRecords)
            locals.insert(static_cast<std::int32_t>(std::atoi(text.c_str())));
        for (const auto& r : contents->records) {
            Rec v;
            for (std::size_t k = 0; k < v.values.size(); ++k)
                v.values[k] = Dec(r.values[k]);
            v.notes = Dec(r.notes);
            v.category = UidHex(r.categoryUid);
            v.type = UidHex(r.typeUid);
            v.key = Dec(r.attachmentName).empty() ? std::string() : Dec(r.attachmentKey);
            v.stamp = r.stamp;
            v.local = locals.count(static_cast<std::int32_t>(r.recordId)) != 0;
            if (s.recs.count(static_cast<std::int32_t>(r.recordId)))
                Fail(p.name + " holds record " + std::to_string(r.recordId) + " twice");
            s.recs[static_cast<std::int32_t>(r.recordId)] = v;
        }
        s.files = p.files;
        s.icons = p.icons;
        return s;
    }

    // ---- checks

    void Check()
    {
        const Side desktop = LookAtDesktop();
        for (const std::string& d : Differences("desktop", wantDesktop, desktop, true, true))
            Fail(d);
        CheckSetAside();
        for (Phone& p : phones) {
            const Side got = LookAtPhone(p);
            for (const std::string& d :
                 Differences(p.name, p.model, got, p.iPhone() && !p.owesFiles, p.iPhone() && !p.owesFiles))
                Fail(d);
        }
    }

    // The files a Restore set aside are there, byte for byte, until a
    // finished sync leaves their record on the desktop.
    void CheckSetAside()
    {
        if (!RoadOpen(Road::RecordBackAfterRestore))
            return;
        std::map<std::int32_t, std::multiset<std::string>> got, want;
        const QString folder = vk::CUndoneAttachments::Folder();
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            got[static_cast<std::int32_t>(name.section(u'-', 0, 0).toUInt(nullptr, 16))].insert(
                ReadAll(folder + u'/' + name));
        for (const auto& [id, byKey] : undone)
            for (const auto& [key, bytes] : byKey)
                want[id].insert(bytes);
        for (const auto& [id, files] : want)
            if (got[id] != files)
                Fail("the files set aside for record " + std::to_string(id) + " are " +
                     std::to_string(got[id].size()) + " of " + std::to_string(files.size()) +
                     (got[id].size() == files.size() ? ", with other bytes" : ""));
        for (const auto& [id, files] : got)
            if (!files.empty() && !want.count(id))
                Fail(std::to_string(files.size()) + " file(s) set aside for record " + std::to_string(id) +
                     " are left over");
    }

    // ---- user changes

    void UserWroteTheWallet()
    {
        for (SyncWayBack& s : syncWayBacks)
            s.fileWritten = true;
    }

    static bool SameHoldings(const Side& a, const Side& b)
    {
        return Differences("", a, b, true, true).empty() && Differences("", b, a, true, true).empty();
    }

    std::int32_t AnyAlive(const Side& s, bool withLocal = false)
    {
        std::vector<std::int32_t> ids;
        for (const auto& [id, r] : s.recs)
            if (withLocal || !r.local)
                ids.push_back(id);
        return ids.empty() ? 0 : ids[static_cast<std::size_t>(Pick(static_cast<int>(ids.size())))];
    }
    std::string AnyOf(const std::map<std::string, Named>& m)
    {
        if (m.empty())
            return {};
        auto it = m.begin();
        std::advance(it, Pick(static_cast<int>(m.size())));
        return it->first;
    }

    // A record's texts, links and file as the user changes them.
    void Shape(Rec& r, const Side& side, bool fresh, std::int32_t id, std::string* file, bool attachments,
               bool fromHandheld)
    {
        // A file changes as often as a text where the side has files.
        const bool fileForced = photo || emptyFile;
        int what = fresh ? -1 : fileForced ? 3 : Pick(5);
        if (what == 4)
            what = attachments ? 3 : 0;
        if (fresh || what == 0) {
            r.values[0] = SomeText("title");
            if (fresh || Chance(30))
                r.values[1] = SomeText("user");
            if (fresh && Chance(30))
                r.values[2] = SomeText("secret");
            if (fresh || Chance(30))
                r.notes = SomeText("notes");
        }
        if (fresh || what == 1)
            r.category = Chance(60) ? AnyOf(side.cats) : std::string();
        if (fresh || what == 2)
            r.type = Chance(50) ? AnyOf(side.types) : std::string();
        if (attachments && ((fresh && (fileForced || Chance(40))) || what == 3)) {
            if (!r.key.empty() && !fileForced && Chance(30)) {
                r.key.clear();
                file->clear();
            } else {
                r.key = "key " + std::to_string(++fileCount);
                *file = SomeFile(id, fromHandheld);
            }
        }
        r.stamp = NextStamp();
    }

    // file: the attachment's bytes, written; none leaves the record's file as
    // it is (a text edit of a record whose file never came writes none).
    void WriteDesktopRecord(std::int32_t id, const Rec& v, const std::string* file, bool deleted = false)
    {
        auto wallet = Program();
        const auto lock = wallet->LockItems();
        CRecord* r = wallet->GetRecordList().FindByRecordID(id);
        const bool fresh = r == nullptr;
        if (fresh) {
            r = new CRecord();
            r->SetUID(UidOf(id));
            r->SetDUID(id);
        }
        for (std::size_t k = 0; k < v.values.size(); ++k)
            r->SetValue(static_cast<int>(k), UserBytes(v.values[k]));
        r->SetNotes(UserBytes(v.notes));
        r->SetCategoryUID(v.category.empty() ? CUID() : UIDFromHexString(v.category));
        r->SetTypeUID(v.type.empty() ? CUID() : UIDFromHexString(v.type));
        r->SetLocal(v.local);
        if (v.key.empty()) {
            r->SetAttachmentName(UserBytes());
            r->SetAttachmentKey(UserBytes());
            // The program's own removal of an attachment deletes its file.
            if (!deleted)
                QFile::remove(FilesFolder() + u'/' + AttachmentFileName(id));
        } else {
            r->SetAttachmentName(UserBytes("file " + std::to_string(id) + ".jpg"));
            r->SetAttachmentKey(UserBytes(v.key));
            if (file) {
                ASSERT_TRUE(WriteAll(FilesFolder() + u'/' + AttachmentFileName(id), *file));
            }
        }
        r->SetDeleted(deleted);
        r->SetSynced(false);
        r->SetTimeStamp(v.stamp);
        ASSERT_TRUE(fresh ? wallet->AddRecord(r) : wallet->UpdateRecord(r));
    }

    // forcedId: that record; forcedDelete: deleted (1), changed (0), either (-1).
    void DesktopChangesRecord(std::int32_t forcedId = 0, int forcedDelete = -1)
    {
        std::int32_t id = forcedId ? forcedId : (freshNext || Chance(35)) ? 0 : AnyAlive(wantDesktop);
        const bool fresh = id == 0;
        if (fresh)
            id = ++lastId;
        Rec v = fresh ? Rec() : wantDesktop.recs[id];
        std::string file;
        bool hasFile = false;
        if (const auto it = wantDesktop.files.find(id); !fresh && it != wantDesktop.files.end()) {
            file = it->second;
            hasFile = true;
        }
        if (!fresh && !photo && !emptyFile && (forcedDelete < 0 ? Chance(25) : forcedDelete == 1)) {
            // Deleted: final on every side.
            v.stamp = NextStamp();
            WriteDesktopRecord(id, v, nullptr, true);
            wantDesktop.recs.erase(id);
            wantDesktop.gone.insert(id);
            if (hasFile)
                wantDesktop.keptFiles[id] = {v.key, file};
            wantDesktop.files.erase(id);
            UserWroteTheWallet();
            Log("desktop deletes record " + std::to_string(id));
            return;
        }
        const std::string keyBefore = v.key;
        Shape(v, wantDesktop, fresh, id, &file, true, false);
        hasFile = hasFile || v.key != keyBefore;
        if (fresh && !freshNext && Chance(8))
            v.local = true;
        WriteDesktopRecord(id, v, hasFile ? &file : nullptr);
        wantDesktop.recs[id] = v;
        if (v.key.empty())
            wantDesktop.files.erase(id);
        else if (hasFile)
            wantDesktop.files[id] = file;
        UserWroteTheWallet();
        Log(std::string("desktop ") + (fresh ? "adds" : "changes") + " record " + std::to_string(id) + " " +
            Describe(v) + (v.key.empty() ? "" : " file " + Shown(file)));
    }

    // forcedUid: that item; forcedRemove: deleted (1), changed (0), either (-1).
    template <typename Item> void DesktopChangesNamed(bool categories, std::string forcedUid = {}, int forcedRemove = -1)
    {
        auto& names = categories ? wantDesktop.cats : wantDesktop.types;
        const std::string kind = categories ? "category" : "type";
        std::string uid =
            !forcedUid.empty() ? forcedUid : (freshNext || Chance(40)) ? std::string() : AnyOf(names);
        const bool fresh = uid.empty();
        const bool remove = !fresh && (forcedRemove < 0 ? Chance(25) : forcedRemove == 1);
        auto wallet = Program();
        const auto lock = wallet->LockItems();
        CBaseList& list = categories ? static_cast<CBaseList&>(wallet->GetCategoryList())
                                     : static_cast<CBaseList&>(wallet->GetTypesList());
        Item* item = nullptr;
        if (fresh) {
            item = new Item();
            item->SetUID(CUID::New());
            uid = UidHex(item->GetUID());
            if constexpr (std::is_same_v<Item, CTypeItem>)
                item->SetDefaultLabels();
        } else {
            item = static_cast<Item*>(list.FindByUID(UIDFromHexString(uid)));
            ASSERT_NE(item, nullptr) << uid;
        }
        Named n = fresh ? Named() : names[uid];
        if (!remove) {
            n.name = SomeName(kind, names);
            item->SetName(UserBytes(n.name));
            if constexpr (std::is_same_v<Item, CTypeItem>) {
                if (fresh || Chance(30)) {
                    n.icon = !wantDesktop.icons.empty() && Chance(40)
                                 ? std::next(wantDesktop.icons.begin(),
                                             Pick(static_cast<int>(wantDesktop.icons.size())))
                                       ->first
                                 : 1 + Pick(300);
                    item->SetIconID(n.icon);
                }
            }
        } else {
            item->SetDeleted(true);
        }
        n.stamp = NextStamp();
        item->SetSynced(false);
        item->SetTimeStamp(n.stamp);
        bool written = false;
        if constexpr (std::is_same_v<Item, CTypeItem>)
            written = fresh ? wallet->AddType(item) : wallet->UpdateType(item);
        else
            written = fresh ? wallet->AddCategory(item) : wallet->UpdateCategory(item);
        ASSERT_TRUE(written);
        UserWroteTheWallet();
        if (remove) {
            // Its records are unlinked: a change of each.
            std::vector<CRecord*> linked;
            CRecordList& records = wallet->GetRecordList();
            for (int i = 0; i < records.GetCount(); ++i) {
                auto* r = static_cast<CRecord*>(records.GetAt(i));
                if ((categories ? r->GetCategoryUID() : r->GetTypeUID()) == item->GetUID())
                    linked.push_back(r);
            }
            ASSERT_TRUE(wallet->UnlinkRecordsFrom(item));
            for (CRecord* r : linked) {
                r->SetTimeStamp(NextStamp());
                ASSERT_TRUE(wallet->UpdateRecord(r));
                const auto it = wantDesktop.recs.find(r->GetDUID());
                if (it != wantDesktop.recs.end() && !r->IsDeleted()) {
                    (categories ? it->second.category : it->second.type).clear();
                    it->second.stamp = r->GetTimeStamp();
                }
            }
            names.erase(uid);
            (categories ? wantDesktop.goneCats : wantDesktop.goneTypes).insert(uid);
            Log("desktop deletes " + kind + " " + uid + " (" + std::to_string(linked.size()) +
                " records unlinked)");
            return;
        }
        names[uid] = n;
        Log("desktop " + std::string(fresh ? "adds " : "renames ") + kind + " " + uid + " " + Shown(n.name) +
            (categories ? "" : " icon " + std::to_string(n.icon)) + " @" + std::to_string(n.stamp));
    }

    void DesktopAddsIcon()
    {
        const int n = ++lastIcon;
        std::string bytes = "\x89PNG desktop icon " + std::to_string(n);
        if (Chance(10))
            bytes.resize(static_cast<std::size_t>(Pick(1 << 20)), 'i');
        ASSERT_TRUE(WriteAll(IconsFolder() + QStringLiteral("/%1.png").arg(n), bytes));
        wantDesktop.icons[n] = bytes;
        Log("desktop adds icon " + std::to_string(n) + " " + Shown(bytes));
    }

    // ---- handheld changes

    vkpeer::HandheldDbContents ReadPhone(const Phone& p)
    {
        auto contents = vkpeer::ReadHandheldDb(p.path);
        EXPECT_TRUE(contents.has_value()) << p.name;
        return contents ? *contents : vkpeer::HandheldDbContents();
    }

    static vkpeer::HandheldRecord PhoneRow(std::int32_t id, const Rec& v)
    {
        vkpeer::HandheldRecord row;
        row.uid = HexId(std::int64_t{id} + 0x100000);
        row.recordId = id;
        for (std::size_t k = 0; k < v.values.size(); ++k)
            row.values[k] = Enc(v.values[k]);
        row.notes = Enc(v.notes);
        if (!v.category.empty())
            row.categoryUid = v.category;
        if (!v.type.empty())
            row.typeUid = v.type;
        if (!v.key.empty()) {
            row.attachmentName = Enc("photo " + std::to_string(id) + ".jpg");
            row.attachmentKey = Enc(v.key);
        }
        row.stamp = v.stamp;
        return row;
    }

    void PhoneChangesRecord(Phone& p, std::int32_t forcedId = 0, int forcedDelete = -1)
    {
        auto db = ReadPhone(p);
        std::int32_t id = forcedId ? forcedId : (freshNext || Chance(35)) ? 0 : AnyAlive(p.model);
        const bool fresh = id == 0;
        if (fresh)
            id = ++lastId;
        auto row = std::find_if(db.records.begin(), db.records.end(),
                                [&](const auto& r) { return r.recordId == id; });
        if (!fresh && row == db.records.end()) {
            Fail(p.name + " lacks record " + std::to_string(id) + " to change");
            return;
        }
        if (!fresh && !photo && !emptyFile && (forcedDelete < 0 ? Chance(25) : forcedDelete == 1)) {
            db.deletedRecords.emplace_back(row->uid, id);
            db.records.erase(row);
            ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
            p.model.recs.erase(id);
            p.model.gone.insert(id);
            p.changed.erase(id);
            Log(p.name + " deletes record " + std::to_string(id));
            return;
        }
        Rec v = fresh ? Rec() : p.model.recs[id];
        std::string file;
        if (const auto it = p.files.find(id); !fresh && it != p.files.end())
            file = it->second;
        Shape(v, p.model, fresh, id, &file, p.iPhone(), true);
        if (fresh && !p.iPhone() && (localNext || (!freshNext && Chance(15)))) {
            v.local = true;
            db.localRecords.push_back(std::to_string(id));
        }
        vkpeer::HandheldRecord fresher = PhoneRow(id, v);
        if (fresh) {
            db.records.push_back(fresher);
        } else {
            fresher.uid = row->uid;
            *row = fresher;
        }
        ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
        p.model.recs[id] = v;
        if (v.key.empty()) {
            p.files.erase(id);
            p.model.files.erase(id);
        } else {
            p.files[id] = file;
            p.model.files[id] = file;
        }
        p.changed.insert(id);
        Log(p.name + (fresh ? " adds" : " changes") + " record " + std::to_string(id) + " " + Describe(v) +
            (v.key.empty() ? "" : " file " + Shown(file)));
    }

    // forcedUid: that item; forcedRemove: deleted (1), changed (0), either (-1).
    void PhoneChangesNamed(Phone& p, bool categories, std::string forcedUid = {}, int forcedRemove = -1)
    {
        auto db = ReadPhone(p);
        auto& names = categories ? p.model.cats : p.model.types;
        const std::string kind = categories ? "category" : "type";
        std::string uid = !forcedUid.empty() ? forcedUid : Chance(40) ? std::string() : AnyOf(names);
        const bool fresh = uid.empty();
        if (fresh)
            uid = UidHex(CUID::New());
        if (!fresh && (forcedRemove < 0 ? Chance(25) : forcedRemove == 1)) {
            // Deleted on the handheld: listed, and its records unlinked as a
            // change of each.
            if (categories) {
                std::erase_if(db.categories, [&](const auto& c) { return UidHex(c.uid) == uid; });
                db.deletedCategories.push_back(uid);
            } else {
                std::erase_if(db.types, [&](const auto& t) { return UidHex(t.uid) == uid; });
                db.deletedTypes.push_back(uid);
            }
            for (auto& row : db.records) {
                std::string& link = categories ? row.categoryUid : row.typeUid;
                if (UidHex(link) != uid)
                    continue;
                link = "0000000000000000";
                row.stamp = NextStamp();
                Rec& v = p.model.recs[static_cast<std::int32_t>(row.recordId)];
                (categories ? v.category : v.type).clear();
                v.stamp = row.stamp;
                p.changed.insert(static_cast<std::int32_t>(row.recordId));
            }
            ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
            names.erase(uid);
            (categories ? p.model.goneCats : p.model.goneTypes).insert(uid);
            Log(p.name + " deletes " + kind + " " + uid);
            return;
        }
        Named n = fresh ? Named() : names[uid];
        n.name = SomeName(kind, names);
        n.stamp = NextStamp();
        if (categories) {
            if (n.name.empty())
                n.name = "category"; // the iPhone app names every category
            auto it = std::find_if(db.categories.begin(), db.categories.end(),
                                   [&](const auto& c) { return UidHex(c.uid) == uid; });
            if (it == db.categories.end())
                it = db.categories.insert(db.categories.end(), vkpeer::HandheldCategory{uid, {}, 0});
            it->name = Enc(n.name);
            it->stamp = n.stamp;
        } else {
            if (fresh || Chance(30)) {
                n.icon = 1 + Pick(300);
                if (RoadOpen(Road::HandheldTypeWithUserIcon) && p.iPhone() && !p.icons.empty() && Chance(40))
                    n.icon = std::next(p.icons.begin(), Pick(static_cast<int>(p.icons.size())))->first;
            }
            auto it = std::find_if(db.types.begin(), db.types.end(),
                                   [&](const auto& t) { return UidHex(t.uid) == uid; });
            if (it == db.types.end()) {
                vkpeer::HandheldType t;
                t.uid = uid;
                for (std::size_t k = 0; k < t.labels.size(); ++k)
                    t.labels[k] = Enc("Field " + std::to_string(k + 1));
                it = db.types.insert(db.types.end(), t);
            }
            it->name = Enc(n.name);
            it->icon = n.icon;
            it->stamp = n.stamp;
        }
        ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
        names[uid] = n;
        Log(p.name + (fresh ? " adds " : " renames ") + kind + " " + uid + " " + Shown(n.name) +
            (categories ? "" : " icon " + std::to_string(n.icon)) + " @" + std::to_string(n.stamp));
    }

    // The desktop and a handheld change the same record between two syncs,
    // either first: both edit it, or one deletes it and the other edits it
    // later (a deletion is final, whichever is newer).
    // A record the desktop and the handheld both hold (0: none).
    std::int32_t SharedRecord(const Phone& p)
    {
        std::vector<std::int32_t> shared;
        for (const auto& [id, r] : wantDesktop.recs)
            if (!r.local && p.model.recs.count(id) && !p.model.recs.at(id).local)
                shared.push_back(id);
        std::erase_if(shared, [&](std::int32_t id) {
            return std::any_of(oversized.begin(), oversized.end(), [&](const auto& o) { return o.second == id; });
        });
        return shared.empty() ? 0 : shared[static_cast<std::size_t>(Pick(static_cast<int>(shared.size())))];
    }

    // A record the desktop and the handheld both hold, made on the desktop
    // and synced when there is none (0: the sync did not leave one).
    std::int32_t SharedRecordMade(std::size_t index)
    {
        if (const std::int32_t id = SharedRecord(phones[index]))
            return id;
        freshNext = true;
        DesktopChangesRecord();
        freshNext = false;
        Sync(index, 2);
        return problems.empty() ? SharedRecord(phones[index]) : 0;
    }

    // The next record added gets an id whose hexadecimal form holds a
    // letter: the desktop names attachment files in capitals, a handheld in
    // small letters.
    void LetterIdNext()
    {
        for (;;) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(lastId + 1));
            if (std::string_view(hex).find_first_of("abcdef") != std::string_view::npos)
                return;
            ++lastId;
        }
    }

    void BothChangeOneRecord(Phone& p)
    {
        const std::int32_t id = SharedRecord(p);
        if (!id)
            return PhoneChangesRecord(p);
        const int deletes = Pick(4); // 2: the desktop deletes, 3: the handheld deletes
        Log("the desktop and " + p.name + " both change record " + std::to_string(id));
        ++tally["records changed on both sides"];
        if (Chance(50)) {
            DesktopChangesRecord(id, deletes == 2);
            PhoneChangesRecord(p, id, deletes == 3);
        } else {
            PhoneChangesRecord(p, id, deletes == 3);
            DesktopChangesRecord(id, deletes == 2);
        }
    }

    void PhoneAddsIcon(Phone& p)
    {
        const int n = ++lastIcon;
        std::string bytes = "\x89PNG " + p.name + " icon " + std::to_string(n);
        if (Chance(10))
            bytes.resize(RoadOpen(Road::LargeHandheldFiles) && Chance(50)
                             ? (1u << 20) + 1 + static_cast<std::size_t>(Pick(1 << 20))
                             : static_cast<std::size_t>(Pick(1 << 20)),
                         'p');
        p.icons[n] = bytes;
        p.model.icons[n] = bytes;
        Log(p.name + " adds icon " + std::to_string(n) + " " + Shown(bytes));
    }

    // A text pasted up to the handheld's row bound, or past it: the sync
    // that meets one past it fails with a word and changes nothing.
    void PhonePastesLongText(Phone& p, bool past)
    {
        auto db = ReadPhone(p);
        const std::int32_t id = ++lastId;
        Rec v;
        v.values[0] = past ? "past the bound" : "up to the bound";
        v.notes.assign(past ? kRowBound + 16 : kRowBound - 8192, 'n');
        v.stamp = NextStamp();
        db.records.push_back(PhoneRow(id, v));
        ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
        p.model.recs[id] = v;
        p.changed.insert(id);
        if (past)
            oversized[static_cast<std::size_t>(&p - phones.data())] = id;
        ++tally[past ? "texts past the row bound" : "texts up to the row bound"];
        Log(p.name + " pastes " + std::to_string(v.notes.size()) + " bytes into record " +
            std::to_string(id) + (past ? " (past the bound)" : " (up to the bound)"));
    }

    void PhoneCutsLongText(Phone& p)
    {
        const std::size_t index = static_cast<std::size_t>(&p - phones.data());
        const std::int32_t id = oversized[index];
        auto db = ReadPhone(p);
        std::erase_if(db.records, [&](const auto& r) { return r.recordId == id; });
        db.deletedRecords.emplace_back(HexId(std::int64_t{id} + 0x100000), id);
        ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
        p.model.recs.erase(id);
        p.model.gone.insert(id);
        p.changed.erase(id);
        oversized.erase(index);
        Log(p.name + " deletes the record past the bound, " + std::to_string(id));
    }

    // ---- conversations

    struct Heard
    {
        RunResult run;
        std::vector<std::pair<vk::EHandheldPutBack, std::uint32_t>> putBack;
    };

    Heard Converse(Phone& p, int mode, Ending ending, const std::string& dropAt)
    {
        SetMode(mode);
        TestController controller(p.iPhone() ? Kind::iPhone : Kind::Android);
        controller.SetKeepRestorePoint(true);
        controller.SetReceiveTimeout(std::chrono::seconds(5));
        controller.failSave = ending == Ending::SaveFails;
        controller.failLoad = ending == Ending::LoadFails;
        vkpeer::HandheldScript script;
        for (const auto& [n, bytes] : p.icons)
            script.icons.emplace_back(std::to_string(n) + ".png", bytes);
        // New and changed records' files in a two-way sync, every file when
        // the handheld's records replace the desktop's.
        for (const auto& [id, bytes] : p.files)
            if (mode == 1 || p.changed.count(id))
                script.attachments.emplace_back(AttachmentWireName(id).toStdString(), bytes);
        script.stopOnDatabaseOffer = ending == Ending::StopsAtTheMergedFile;
        script.stopOnLaterOffer = ending == Ending::StopsLater;
        if (ending == Ending::Drops)
            script.closeAfter = dropAt;
        if (ending == Ending::Unconfirmed)
            script.confirmation = "SyncFailed";
        RecordingTarget words;
        controller.SetNotifyWindow(&words);
        Heard heard;
        heard.run = Run(controller, script, false, p.kind, p.path);
        controller.RemoveNotifyWindow(&words);
        for (const auto& [message, w, l] : words.Messages())
            if (message == vk::msg::WM_HANDHELD_PUT_BACK)
                heard.putBack.emplace_back(static_cast<vk::EHandheldPutBack>(w),
                                           vk::msg::SyncOriginOf(l).merge);
        // What the desktop sent is on the handheld now.
        for (const auto& [name, bytes] : heard.run.transcript.files)
            if (const auto id = AttachmentRecordId(name))
                p.files[*id] = bytes;
        for (const auto& [name, bytes] : heard.run.transcript.icons)
            p.icons[std::atoi(name.c_str())] = bytes;
        Reopen();
        return heard;
    }

    // What a finished sync in the mode leaves on each side.
    void Merge(Phone& p, int mode, Side& d, Side& h, bool iconsToDesktop)
    {
        if (mode == 1) {
            // The handheld's records replace the desktop's.
            Side next;
            next.cats = h.cats;
            next.types = h.types;
            for (const auto& [id, r] : h.recs)
                if (!r.local)
                    next.recs[id] = r;
            for (const auto& [id, r] : next.recs)
                if (!r.key.empty()) {
                    // A file the iPhone did not send stays only while it is
                    // of the record's key.
                    const bool stale = p.iPhone() && d.recs.count(id) && !d.recs.at(id).key.empty() &&
                                       d.recs.at(id).key != r.key;
                    if (p.iPhone() && p.files.count(id))
                        next.files[id] = p.files.at(id);
                    else if (d.files.count(id) && !stale)
                        next.files[id] = d.files.at(id);
                    else if (const auto k = d.keptFiles.find(id); k != d.keptFiles.end() && !d.recs.count(id) &&
                                                                   (!p.iPhone() || k->second.first == r.key))
                        next.files[id] = k->second.second;
                }
            GiveBackUndone(next);
            next.icons = d.icons;
            if (iconsToDesktop)
                for (const auto& [n, bytes] : p.icons)
                    next.icons[n] = bytes;
            DropLostLinks(next, next);
            d = next;
            return;
        }
        if (mode == 0) {
            Side next;
            next.cats = d.cats;
            next.types = d.types;
            for (const auto& [id, r] : d.recs)
                if (!r.local)
                    next.recs[id] = r;
            next.files = h.files;
            for (const auto& [id, bytes] : d.files)
                next.files[id] = bytes;
            next.icons = h.icons;
            for (const auto& [n, bytes] : d.icons)
                next.icons[n] = bytes;
            h = next;
            return;
        }
        MergeNamed(d.cats, d.goneCats, h.cats, h.goneCats);
        MergeNamed(d.types, d.goneTypes, h.types, h.goneTypes);
        std::set<std::int32_t> ids;
        for (const auto& [id, r] : d.recs)
            ids.insert(id);
        for (const auto& [id, r] : h.recs)
            ids.insert(id);
        for (const std::int32_t id : h.gone)
            ids.insert(id);
        std::set<std::int32_t> heldAlive;
        for (const auto& [id, r] : h.recs)
            heldAlive.insert(id);
        for (const std::int32_t id : ids) {
            const bool inD = d.recs.count(id), inH = h.recs.count(id);
            if (inH && h.recs[id].local) {
                // Kept to the handheld: the desktop's copy goes.
                d.recs.erase(id);
                d.files.erase(id);
                continue;
            }
            if (inD && d.recs[id].local) {
                h.recs.erase(id);
                continue;
            }
            if ((inD && h.gone.count(id)) || (inH && d.gone.count(id))) {
                // Its file goes with it.
                d.recs.erase(id);
                d.files.erase(id);
                d.keptFiles.erase(id);
                h.recs.erase(id);
                d.gone.insert(id);
                continue;
            }
            if (inD && inH) {
                if (h.recs[id].stamp > d.recs[id].stamp) {
                    const std::string keyBefore = d.recs[id].key;
                    d.recs[id] = h.recs[id];
                    if (p.iPhone() && p.changed.count(id) && p.files.count(id))
                        d.files[id] = p.files[id];
                    else if (p.iPhone() && !keyBefore.empty() && !h.recs[id].key.empty() &&
                             keyBefore != h.recs[id].key)
                        d.files.erase(id); // no longer of the record's key
                } else if (d.recs[id].stamp > h.recs[id].stamp) {
                    h.recs[id] = d.recs[id];
                }
            } else if (inD) {
                h.recs[id] = d.recs[id];
            } else if (inH) {
                d.recs[id] = h.recs[id];
                // The handheld sends the files of what changed since its
                // last finished sync: a record the desktop lost since by a
                // Restore comes back without its file.
                if (p.iPhone() && p.changed.count(id) && p.files.count(id))
                    d.files[id] = p.files[id];
            }
        }
        // What a Restore set aside comes back to a record of its key.
        GiveBackUndone(d);
        for (const auto& [id, r] : d.recs)
            if (!r.key.empty() && !r.local && !d.files.count(id))
                ++tally["records without their file after a sync"];
        // The desktop keeps a deletion only while a handheld that held the
        // record alive met it (the fault's road).
        if (!RoadOpen(Road::DeletionMeetsAHandheldWithoutTheRecord))
            std::erase_if(d.gone, [&](std::int32_t id) { return !heldAlive.count(id); });
        h.gone.clear();
        DropLostLinks(d, d);
        DropLostLinks(h, d);
        if (iconsToDesktop)
            for (const auto& [n, bytes] : p.icons)
                d.icons[n] = bytes;
        // The desktop sends every file and icon it holds.
        for (const auto& [id, bytes] : d.files)
            h.files[id] = bytes;
        for (const auto& [n, bytes] : d.icons)
            h.icons[n] = bytes;
    }

    // Records that came, went and changed from before to after (by stamp:
    // a link dropped with its category is no change of the record's).
    // notGone: records whose going is not counted.
    static vk::msg::SSyncCounts CountsOf(const Side& before, const Side& after, const std::set<std::int32_t>& notGone)
    {
        vk::msg::SSyncCounts counts;
        for (const auto& [id, r] : after.recs) {
            const auto was = before.recs.find(id);
            if (was == before.recs.end())
                ++counts.added;
            else if (was->second.stamp != r.stamp)
                ++counts.modified;
        }
        for (const auto& [id, r] : before.recs)
            if (!after.recs.count(id) && !notGone.count(id))
                ++counts.deleted;
        return counts;
    }
    // The records a handheld keeps to itself: a two-way sync takes the
    // desktop's copy off without counting it.
    static std::set<std::int32_t> LocalIds(const Side& s)
    {
        std::set<std::int32_t> ids;
        for (const auto& [id, r] : s.recs)
            if (r.local)
                ids.insert(id);
        return ids;
    }
    static std::string Counted(const vk::msg::SSyncCounts& c)
    {
        return std::to_string(c.added) + " added, " + std::to_string(c.deleted) + " deleted, " +
               std::to_string(c.modified) + " changed";
    }

    // A record the desktop holds with a key and no file gets the file a
    // Restore set aside for that record and key.
    void GiveBackUndone(Side& d)
    {
        if (!RoadOpen(Road::RecordBackAfterRestore))
            return;
        for (const auto& [id, r] : d.recs) {
            const auto u = undone.find(id);
            if (!r.local && !r.key.empty() && !d.files.count(id) && u != undone.end() && u->second.count(r.key)) {
                d.files[id] = u->second.at(r.key);
                ++tally["files a Restore set aside given back"];
            }
        }
    }

    void Sync(std::size_t index, std::optional<int> forcedMode = std::nullopt,
              std::optional<Ending> forcedEnding = std::nullopt)
    {
        Phone& p = phones[index];
        const int mode = forcedMode ? *forcedMode : Pick(100) < 60 ? 2 : Pick(2);
        Ending ending = Ending::Finishes;
        std::string dropAt;
        if (!forcedMode && Chance(30)) {
            static const Ending endings[] = {Ending::StopsAtTheMergedFile,
                                             Ending::StopsLater,
                                             Ending::SaveFails,
                                             Ending::LoadFails,
                                             Ending::Drops,
                                             Ending::Unconfirmed};
            ending = endings[Pick(6)];
            if (ending == Ending::Drops) {
                static const char* const words[] = {"SendiPhoneDatabase", "SyncModeSynchronization",
                                                    "SyncFinalize", "FileSend", "EndOfFiles"};
                dropAt = words[Pick(5)];
            }
            if (ending == Ending::Unconfirmed &&
                (mode == 2 || (mode == 1 && !RoadOpen(Road::UnconfirmedOneWaySync))))
                ending = Ending::Finishes;
        }
        if (forcedEnding)
            ending = *forcedEnding;
        const bool oversizedRow = oversized.count(index) != 0;
        // Whether a way back of this handheld was asked for and is still
        // what the handheld holds: then the conversation puts it back.
        WayBack* asked = nullptr;
        for (WayBack& w : wayBacks)
            if (w.phone == index && w.alive && w.asked)
                asked = &w;
        const std::string fileNow = ReadAll(QString::fromStdString(p.path));
        const bool putsBack = asked && fileNow == asked->fileAfter && !oversizedRow;
        ++tally[std::string(ModeName(mode)) + ": the conversation " + NameOf(ending)];
        Log(p.name + " syncs, " + ModeName(mode) + ", and the conversation " + NameOf(ending) +
            (dropAt.empty() ? "" : " at " + dropAt) + (putsBack ? " (its put-back is due)" : ""));

        const Side desktopBefore = wantDesktop;
        const Side phoneBefore = p.model;
        const auto phoneFilesBefore = p.files;
        const auto phoneChangedBefore = p.changed;
        Side d = wantDesktop, h = p.model;
        const bool iconsToDesktop = p.iPhone() && mode != 0;
        if (!putsBack)
            Merge(p, mode, d, h, iconsToDesktop);

        const auto began = std::chrono::steady_clock::now();
        const Heard heard = Converse(p, mode, ending, dropAt);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        const RunResult& r = heard.run;
        const bool completed = r.completed;
        const std::string fileAfter = ReadAll(QString::fromStdString(p.path));
        std::ostringstream said;
        said << took.count() << " ms, completed " << completed << ", finished " << r.finished << ", flags "
             << r.flags << ", codes";
        for (const auto& code : r.transcript.failureCodes)
            said << " " << code;
        for (const auto& u : r.transcript.unexpected)
            said << " unexpected[" << u << "]";
        Log("  heard: " + said.str());
        if (!r.transcript.unexpected.empty())
            Fail(p.name + " heard words that did not fit: " + r.transcript.unexpected.front());

        if (putsBack) {
            // The handheld gets its own file back, byte for byte, and the
            // desktop is not touched.
            const bool done = std::count(heard.putBack.begin(), heard.putBack.end(),
                                         std::make_pair(vk::EHandheldPutBack::PutBack, asked->merge)) == 1;
            if (ending == Ending::Finishes && !done)
                Fail(p.name + "'s asked put-back did not happen");
            if (done && fileAfter != asked->fileBefore)
                Fail(p.name + " does not hold its own file again after the put-back");
            if (!done && fileAfter != fileNow && fileAfter != asked->fileBefore)
                Fail(p.name + " holds neither file after a put-back that did not end");
            if (done)
                ++tally["put-backs of an overwrite"];
            if (fileAfter == asked->fileBefore) {
                // Its own records. The put-back sends no file: the handheld
                // keeps the files it holds, those the overwrite sent over
                // its own too (the desktop never had the handheld's).
                p.model = asked->modelBefore;
                p.model.files = phoneFilesBefore;
                p.changed = asked->changedBefore;
                asked->alive = false;
            }
            Check();
            return;
        }
        if (asked && asked->alive) {
            // The handheld holds something else than the overwrite gave it:
            // the way back ends, with a word.
            const bool said = std::any_of(heard.putBack.begin(), heard.putBack.end(),
                                          [&](const auto& w) { return w.second == asked->merge; });
            if (r.completed && !said)
                Fail(p.name + "'s asked put-back ended without a word");
        }

        // Nothing stood in the way of this sync: it finished, and said so
        // (a file it could not take whole fails it).
        if (ending == Ending::Finishes && !oversizedRow && !completed)
            Fail(p.name + "'s sync did not complete, though nothing stood in its way");

        if (oversizedRow) {
            // Refused as the handheld's file is read: a word, nothing changed.
            if (completed || r.walletChanged)
                Fail("a handheld file with a row past the bound was merged");
            if (r.transcript.failureCodes.empty() && ending != Ending::Drops)
                Fail("a handheld file with a row past the bound was refused without a word");
            if (fileAfter != fileNow)
                Fail(p.name + "'s file changed in a refused sync");
            Check();
            return;
        }

        // Which of the two states each side ends in: what the sync made, or
        // what was there before. A finished sync leaves what it made.
        const bool phoneTook = r.transcript.databaseReceived;
        const Side desktopNow = LookAtDesktop();
        const bool desktopMerged = mode != 0 && !SameHoldings(d, desktopBefore) &&
                                   Differences("", d, desktopNow, true, true).empty();
        bool desktopChanged = false;
        if (completed) {
            if (!r.transcript.failureCodes.empty())
                Fail("a finished sync said it failed");
            // The summary counts what the sync did to the side it changed.
            const vk::msg::SSyncCounts want =
                mode == 0 ? CountsOf(phoneBefore, h, {}) : CountsOf(desktopBefore, d, mode == 2 ? LocalIds(h) : std::set<std::int32_t>{});
            if (!(r.counts == want))
                Fail("the summary counts " + Counted(r.counts) + ", not " + Counted(want));
            if (mode != 0) {
                wantDesktop = d;
                desktopChanged = !SameHoldings(d, desktopBefore);
                // What a Restore set aside for the records the desktop
                // holds now goes.
                std::erase_if(undone, [&](const auto& u) {
                    return wantDesktop.recs.count(u.first) || wantDesktop.gone.count(u.first);
                });
            }
            if (mode != 1)
                p.model = h;
            p.changed.clear();
            // The desktop sends no file in a one-way sync to it.
            if (mode != 1)
                p.owesFiles = false;
        } else {
            // Not finished: each side holds one whole state. A handheld that
            // took the merged file holds the merge; the desktop holds what
            // it held, or the merge, and then the user hears of it.
            if (desktopMerged) {
                wantDesktop = d;
                desktopChanged = true;
                // Only a merge the user is told stayed: its put-back could
                // not be made over what was written since, or the
                // handheld's last answer never came.
                if (!r.finished)
                    Fail("the desktop holds a merge nobody heard of");
                else if (!(r.flags & (vk::msg::kSyncStopKept | vk::msg::kSyncUnanswered)))
                    Fail("the desktop holds the merge of a sync that said it failed");
                p.changed.clear();
            }
            if (phoneTook && mode != 1) {
                // The merged file, and only the files that came before the
                // end: a later sync sends only what the desktop then holds.
                p.model = h;
                p.model.files = p.files;
                p.owesFiles = true;
            }
        }

        // The desktop way back of a sync that changed the desktop.
        // A later sync that changed the desktop's records ends the earlier
        // ones' way back.
        // A later sync that changed none (its own Restore then has nothing
        // to undo) keeps them.
        const bool quiet = RoadOpen(Road::LaterSyncThatChangedNothing);
        if (desktopChanged || (completed && !quiet))
            for (SyncWayBack& s : syncWayBacks)
                s.alive = false;
        if (completed && mode != 0) {
            SyncWayBack s;
            s.merge = vk::msg::SyncOriginOf(r.flags).merge;
            s.before = desktopBefore;
            s.quiet = quiet && !desktopChanged;
            syncWayBacks.push_back(s);
            if (s.quiet)
                ++tally["syncs that changed nothing of the desktop"];
        }

        // The overwrite's way back: the handheld's own file, as it came.
        for (WayBack& w : wayBacks)
            if (w.phone == index && (fileNow != w.fileAfter || (completed && fileAfter != fileNow)))
                w.alive = false;
        if (mode == 0 && completed) {
            WayBack w;
            w.phone = index;
            w.merge = vk::msg::SyncOriginOf(r.flags).merge;
            w.fileBefore = fileNow;
            w.fileAfter = fileAfter;
            w.modelBefore = phoneBefore;
            w.filesBefore = phoneFilesBefore;
            w.changedBefore = phoneChangedBefore;
            wayBacks.push_back(w);
        }
        Check();
    }

    // The user presses Restore in a sync's summary.
    void RestoreSync(std::optional<std::size_t> which = std::nullopt)
    {
        if (syncWayBacks.empty())
            return;
        SyncWayBack& s =
            syncWayBacks[which ? *which : static_cast<std::size_t>(Pick(static_cast<int>(syncWayBacks.size())))];
        const auto result = CHandheldSyncController::RestoreSync(s.merge);
        Log("the user restores the sync of merge " + std::to_string(s.merge) + ": result " +
            std::to_string(static_cast<int>(result)));
        // A sync that changed nothing says so while no later sync changed
        // the records, and leaves every other way back as it was.
        const bool nothing = s.quiet && s.alive;
        if (nothing != (result == CHandheldSyncController::ERestoreResult::NothingToUndo))
            Fail("the Restore of merge " + std::to_string(s.merge) + " answered " +
                 std::to_string(static_cast<int>(result)) +
                 (nothing ? ", not that there was nothing to undo" : ""));
        if (result == CHandheldSyncController::ERestoreResult::NothingToUndo) {
            ++tally["Restores with nothing to undo"];
            syncWayBacks.erase(syncWayBacks.begin() + (&s - syncWayBacks.data()));
            Reopen();
            Check();
            return;
        }
        // Only the last sync that changed the desktop goes back.
        const bool mustWork = s.alive && !s.fileWritten && !s.quiet;
        if (mustWork && result != CHandheldSyncController::ERestoreResult::Restored)
            Fail("the Restore of merge " + std::to_string(s.merge) + " answered " +
                 std::to_string(static_cast<int>(result)));
        if (result == CHandheldSyncController::ERestoreResult::Restored) {
            if (!mustWork)
                Fail("the Restore of merge " + std::to_string(s.merge) + " ran over later changes");
            // The files of the records it takes off are set aside.
            if (RoadOpen(Road::RecordBackAfterRestore))
                for (const auto& [id, r] : wantDesktop.recs) {
                    // One the restored wallet holds deleted never comes back.
                    if (s.before.gone.count(id))
                        continue;
                    const auto now = wantDesktop.files.find(id);
                    const auto then = s.before.files.find(id);
                    if (!r.key.empty() && now != wantDesktop.files.end() &&
                        (then == s.before.files.end() || then->second != now->second))
                        undone[id][r.key] = now->second;
                }
            wantDesktop = s.before;
            ++tally["Restores of a sync"];
        }
        Reopen();
        syncWayBacks.clear();
        Check();
    }

    // The user asks for the handheld's put-back in an overwrite's summary.
    void AskPutBack(std::optional<std::size_t> which = std::nullopt)
    {
        if (wayBacks.empty())
            return;
        WayBack& w =
            wayBacks[which ? *which : static_cast<std::size_t>(Pick(static_cast<int>(wayBacks.size())))];
        if (w.asked || !w.offered)
            return;
        const auto result = vk::CHandheldWayBack::Ask(w.merge);
        Log("the user asks for " + phones[w.phone].name + "'s put-back of merge " + std::to_string(w.merge) +
            ": result " + std::to_string(static_cast<int>(result)));
        // A way back the handheld's next conversation has not ended yet is
        // still there to ask for.
        const bool current = w.alive && ReadAll(QString::fromStdString(phones[w.phone].path)) == w.fileAfter;
        if (current && result != vk::EHandheldAsk::Asked)
            Fail("the put-back of merge " + std::to_string(w.merge) + " could not be asked for");
        w.asked = result == vk::EHandheldAsk::Asked;
    }

    // A sync brings the iPhone's new photo and the user restores it at
    // once: the record goes off the desktop and its file is set aside, also
    // across a restart; a later two-way sync of the iPhone, which still
    // holds the record unchanged and sends no file for it, gives the file
    // back.
    void PhotoRestoredAndBack()
    {
        Phone& p = phones[0];
        ++tally["photos a Restore took off"];
        photo = true;
        freshNext = true;
        LetterIdNext();
        PhoneChangesRecord(p);
        photo = false;
        freshNext = false;
        Sync(0, Chance(75) ? 2 : 1);
        if (!problems.empty() || syncWayBacks.empty())
            return;
        RestoreSync(syncWayBacks.size() - 1);
        // The Android's sync leaves the set-aside file for the record's
        // return; a restart of the program or the computer does too.
        Sync(1, 2);
        if (Chance(40))
            Chance(50) ? KillDesktop() : Reboot();
        Sync(0, 2);
    }

    // ---- episodes: roads a few random steps seldom take in a row, walked
    // on purpose a few times each history.

    // Restores among later syncs. A sync that changed the desktop (A) and a
    // later one that changed nothing (Q): Q's Restore has nothing to undo,
    // and A's still goes back. Then a sync that changed nothing (Q2) and a
    // later one that brought only an icon (I): Q2's Restore no longer has
    // nothing to undo.
    void RestoreAfterALaterSync()
    {
        const std::size_t first = static_cast<std::size_t>(Pick(2));
        const auto last = [&] { return syncWayBacks.empty() ? std::nullopt : std::optional(syncWayBacks.size() - 1); };
        const auto quiet = [&] { return !syncWayBacks.empty() && syncWayBacks.back().quiet; };
        PhoneChangesRecord(phones[first]);
        Sync(first, 2);
        const auto a = last();
        Sync(first, 2);
        const auto q = last();
        if (!problems.empty() || !a || !q || *a == *q || !quiet())
            return;
        RestoreSync(*q);
        if (problems.empty() && *a < syncWayBacks.size())
            RestoreSync(*a);
        // The Restore's records come back, then nothing more.
        Sync(first, 2);
        Sync(first, 2);
        const auto q2 = last();
        if (!problems.empty() || !q2 || !quiet())
            return;
        PhoneAddsIcon(phones[0]);
        Sync(0, 2);
        if (problems.empty() && *q2 < syncWayBacks.size()) {
            ++tally["Restores of a quiet sync a later one changed"];
            RestoreSync(*q2);
        }
    }

    // The iPhone replaces the photo of a record both sides hold and adds a
    // record with an empty file; one sync brings both.
    void PhotoReplacedOnTheiPhone()
    {
        const std::int32_t id = SharedRecordMade(0);
        if (!id)
            return;
        photo = true;
        PhoneChangesRecord(phones[0], id, 0);
        photo = false;
        emptyFile = freshNext = true;
        PhoneChangesRecord(phones[0]);
        emptyFile = freshNext = false;
        Sync(0, Chance(80) ? 2 : 1);
    }

    // Categories both sides hold go under records: the iPhone deletes one
    // and the desktop's user then puts a record in it; the desktop deletes
    // another and the iPhone's user then puts a record in it. After their
    // sync no record links either, on either side.
    void CategoryGoneUnderARecord()
    {
        Phone& p = phones[0];
        const auto shared = [&] {
            std::vector<std::string> cats;
            for (const auto& [uid, n] : wantDesktop.cats)
                if (p.model.cats.count(uid))
                    cats.push_back(uid);
            std::vector<std::int32_t> recs;
            for (const auto& [id, r] : wantDesktop.recs)
                if (!r.local && p.model.recs.count(id) && !p.model.recs.at(id).local)
                    recs.push_back(id);
            return std::pair{cats, recs};
        };
        // Two of each, made on the desktop and synced where missing.
        if (shared().first.size() < 2 || shared().second.size() < 2) {
            freshNext = true;
            for (std::size_t n = shared().first.size(); n < 2; ++n)
                DesktopChangesNamed<CCategoryItem>(true);
            for (std::size_t n = shared().second.size(); n < 2; ++n)
                DesktopChangesRecord();
            freshNext = false;
            Sync(0, 2);
        }
        const auto [cats, recs] = shared();
        if (!problems.empty() || cats.size() < 2 || recs.size() < 2)
            return;
        const std::string byPhone = cats[0], byDesktop = cats[1];
        const std::int32_t onDesktop = recs[0], onPhone = recs[1];
        PhoneChangesNamed(p, true, byPhone, 1);
        Rec& v = wantDesktop.recs[onDesktop];
        v.category = byPhone;
        v.stamp = NextStamp();
        WriteDesktopRecord(onDesktop, v, nullptr);
        UserWroteTheWallet();
        Log("desktop puts record " + std::to_string(onDesktop) + " in category " + byPhone);
        auto db = ReadPhone(p);
        for (auto& row : db.records)
            if (row.recordId == onPhone) {
                row.categoryUid = byDesktop;
                row.stamp = NextStamp();
                p.model.recs[onPhone].category = byDesktop;
                p.model.recs[onPhone].stamp = row.stamp;
            }
        ASSERT_TRUE(vkpeer::WriteHandheldDb(p.path, db));
        p.changed.insert(onPhone);
        Log(p.name + " puts record " + std::to_string(onPhone) + " in category " + byDesktop);
        DesktopChangesNamed<CCategoryItem>(true, byDesktop, 1);
        Sync(0, 2);
    }

    // "Device Overwrites Desktop" whose end the handheld does not confirm.
    void UnconfirmedOverwrite()
    {
        const std::size_t index = static_cast<std::size_t>(Pick(2));
        PhoneChangesRecord(phones[index]);
        Sync(index, 1, Ending::Unconfirmed);
    }

    // The Android adds a record it keeps to itself, and syncs.
    void AndroidLocalRecord()
    {
        freshNext = localNext = true;
        PhoneChangesRecord(phones[1]);
        freshNext = localNext = false;
        Sync(1, Chance(70) ? 2 : 1);
    }

    // The desktop deletes a record a handheld holds and the handheld's user
    // edits it after that; the handheld deletes another the desktop's user
    // then edits; they sync: each deletion is final against the newer edit.
    void DesktopDeletesAHeldRecord()
    {
        const std::size_t index = static_cast<std::size_t>(Pick(2));
        Phone& p = phones[index];
        const std::int32_t id = SharedRecordMade(index);
        if (!id)
            return;
        DesktopChangesRecord(id, 1);
        PhoneChangesRecord(p, id, 0);
        if (const std::int32_t other = SharedRecord(p)) {
            PhoneChangesRecord(p, other, 1);
            DesktopChangesRecord(other, 0);
        }
        Sync(index, 2);
    }

    // The iPhone takes a new desktop record but not its file (the
    // conversation stops at the first file); the desktop's user replaces the
    // file; the iPhone's records then replace the desktop's: the record's
    // file, of the key the iPhone never had, must go.
    void StaleFileInAnOverwrite()
    {
        photo = freshNext = true;
        DesktopChangesRecord();
        freshNext = false;
        const std::int32_t id = lastId;
        Sync(0, 2, Ending::StopsLater);
        if (wantDesktop.recs.count(id) && !wantDesktop.recs.at(id).key.empty())
            DesktopChangesRecord(id, 0);
        photo = false;
        Sync(0, 1);
    }

    void Episode(int which)
    {
        Log("-- episode " + std::to_string(which));
        switch (which % 8) {
        case 0: return PhotoRestoredAndBack();
        case 1: return RestoreAfterALaterSync();
        case 2: return PhotoReplacedOnTheiPhone();
        case 3: return CategoryGoneUnderARecord();
        case 4: return UnconfirmedOverwrite();
        case 5: return AndroidLocalRecord();
        case 6: return DesktopDeletesAHeldRecord();
        default: return StaleFileInAnOverwrite();
        }
    }

    void KillDesktop()
    {
        ++tally["kills"];
        Log("the desktop's program is killed and started again");
        Reopen();
        CHandheldSyncController::DropRestorePoint();
        vk::CHandheldWayBack::ForgetEndedForTests();
        // The summaries went with the program.
        syncWayBacks.clear();
        for (WayBack& w : wayBacks)
            if (!w.asked) {
                w.alive = false;
                w.offered = false;
            }
        Check();
    }

    void Reboot()
    {
        Log("the computer restarts: the runtime folder is emptied");
        KillDesktop();
        QDir(runtimeFolder).removeRecursively();
        QDir().mkpath(runtimeFolder);
        QFile::setPermissions(runtimeFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // ---- one history

    void Step()
    {
        const int roll = Pick(100);
        if (roll < 14)
            return DesktopChangesRecord();
        if (roll < 18)
            return DesktopChangesNamed<CCategoryItem>(true);
        if (roll < 21)
            return DesktopChangesNamed<CTypeItem>(false);
        if (roll < 23)
            return DesktopAddsIcon();
        Phone& p = phones[static_cast<std::size_t>(Pick(static_cast<int>(phones.size())))];
        if (roll < 35)
            return PhoneChangesRecord(p);
        if (roll < 40)
            return BothChangeOneRecord(p);
        if (roll < 44)
            return PhoneChangesNamed(p, true);
        if (roll < 47)
            return PhoneChangesNamed(p, false);
        if (roll < 49 && p.iPhone())
            return PhoneAddsIcon(p);
        if (roll < 52 && largeFiles < 3 && (p.iPhone() || Chance(50))) {
            // A photo, on the iPhone or the desktop: a few a history.
            ++largeFiles;
            if (p.iPhone() && RoadOpen(Road::RecordBackAfterRestore) && Chance(50))
                return PhotoRestoredAndBack();
            photo = true;
            if (p.iPhone())
                PhoneChangesRecord(p);
            else
                DesktopChangesRecord();
            photo = false;
            return;
        }
        if (roll < 53 && longTexts < 1) {
            ++longTexts;
            return PhonePastesLongText(p, Chance(50));
        }
        if (roll < 82)
            return Sync(static_cast<std::size_t>(&p - phones.data()));
        if (roll < 88)
            return RestoreSync();
        if (roll < 96)
            return AskPutBack();
        if (roll < 98)
            return KillDesktop();
        if (RoadOpen(Road::Reboot))
            return Reboot();
        return KillDesktop();
    }

    bool RunHistory(std::uint32_t seed, int stepCount)
    {
        // A home of its own: wallet, files, icons, the runtime folder. It lies
        // in memory where the system keeps a folder for it: every sync
        // flushes the wallet and each file it writes, and those waits were
        // half of a history's time on a busy disk. A kill here is the
        // program's objects let go, not a crash of the machine, so nothing of
        // what the histories check depends on the flushes.
        const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
        vktest::TempHome historyHome(inMemory ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path());
        runtimeFolder = QString::fromStdString(historyHome.Base()) + "/run";
        QDir().mkpath(runtimeFolder);
        QFile::setPermissions(runtimeFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        historyHome.Env().Set("XDG_RUNTIME_DIR", runtimeFolder.toStdString());
        CDatabaseObj::ReleaseInstance();
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CHandheldSyncController::DropRestorePoint();
        vk::CHandheldWayBack::ForgetEndedForTests();
        programOpen = false;
        Program();

        rng.seed(seed);
        steps.Clear();
        problems.clear();
        phones.clear();
        wayBacks.clear();
        syncWayBacks.clear();
        oversized.clear();
        undone.clear();
        stamp = 1000000;
        // Record ids from the start, with hexadecimal letters, or high up
        // to the 32-bit bound: they name the attachment files.
        static const std::int32_t firstIds[] = {0, 9, 0x7FFFFF00};
        lastId = Chance(25) ? Pick(0x7FFF0000) : firstIds[Pick(3)];
        lastIcon = 1000;
        largeFiles = 0;
        longTexts = 0;
        fileCount = 0;
        wantDesktop = LookAtDesktop();
        for (const auto& [name, kind] : {std::pair{"iPhone", vkpeer::EHandheldKind::iPhone},
                                         std::pair{"Android", vkpeer::EHandheldKind::Android}}) {
            Phone p;
            p.name = name;
            p.kind = kind;
            p.path = historyHome.Base() + "/" + name + ".db";
            auto contents = Handheld();
            contents.info->creationTime = 1.6e9 + static_cast<double>(phones.size());
            EXPECT_TRUE(vkpeer::WriteHandheldDb(p.path, contents));
            phones.push_back(std::move(p));
        }
        Check();
        // Every eighth step is an episode, each history starting elsewhere in
        // their list: three histories walk each at least once.
        int episodes = static_cast<int>(seed) * 3;
        for (int i = 0; i < stepCount && problems.empty() && !HasFatalFailure(); ++i) {
            if (i % 8 == 4)
                Episode(episodes++);
            else
                Step();
            if (oversized.size() && Chance(30))
                PhoneCutsLongText(phones[oversized.begin()->first]);
        }
        // Every way back still promised puts back what it promised: the last
        // sync's Restore, and each overwrite's put-back at its handheld's
        // next conversation.
        if (problems.empty() && !HasFatalFailure()) {
            Log("the user takes every way back still offered");
            for (const auto& [index, id] : std::map<std::size_t, std::int32_t>(oversized))
                PhoneCutsLongText(phones[index]);
            std::erase_if(syncWayBacks, [](const SyncWayBack& s) { return !s.alive || s.fileWritten || s.quiet; });
            if (!syncWayBacks.empty()) {
                syncWayBacks.erase(syncWayBacks.begin(), syncWayBacks.end() - 1);
                RestoreSync();
            }
            std::vector<std::size_t> promised;
            for (std::size_t w = 0; w < wayBacks.size(); ++w) {
                const WayBack& way = wayBacks[w];
                if (way.alive && ReadAll(QString::fromStdString(phones[way.phone].path)) == way.fileAfter) {
                    if (!way.asked)
                        AskPutBack(w);
                    promised.push_back(w);
                }
            }
            // An asked put-back outlives a logout or a restart.
            if (!promised.empty() && RoadOpen(Road::Reboot))
                Reboot();
            for (const std::size_t w : promised) {
                if (problems.empty() && wayBacks[w].asked)
                    Sync(wayBacks[w].phone, 2);
                if (problems.empty() && wayBacks[w].alive)
                    Fail("the put-back of merge " + std::to_string(wayBacks[w].merge) + " did not happen");
            }
        }
        CDatabaseObj::ReleaseInstance();
        CHandheldSyncController::DropRestorePoint();
        CAppPrefMgr::SetInstance(nullptr);
        if (steps.Tracing())
            std::fprintf(stderr, "seed %u:\n%s", seed, steps.Text().c_str());
        if (problems.empty() && !HasFatalFailure())
            return true;
        std::string text;
        for (std::size_t i = 0; i < problems.size() && i < 20; ++i)
            text += "  " + problems[i] + "\n";
        ADD_FAILURE() << "seed " << seed << " (VK_HANDHELD_SEED=" << seed
                      << " VK_HANDHELD_HISTORIES=1 VK_HANDHELD_STEPS=" << stepCount << "):\n"
                      << text << "its history:\n"
                      << steps.Text();
        return false;
    }

    std::mt19937 rng;
    vktest::CStepLog steps{"VK_HANDHELD_TRACE"};
    std::vector<std::string> problems;
    std::vector<Phone> phones;
    std::vector<WayBack> wayBacks;
    std::vector<SyncWayBack> syncWayBacks;
    std::map<std::size_t, std::int32_t> oversized; // a handheld's record past the row bound
    // Attachment files a Restore set aside: bytes by record id and key.
    std::map<std::int32_t, std::map<std::string, std::string>> undone;
    Side wantDesktop;
    QString runtimeFolder;
    bool programOpen = false;
    std::int64_t stamp = 0;
    std::int32_t lastId = 0;
    int lastIcon = 1000;
    int largeFiles = 0;
    bool photo = false; // the next file made is a photo
    bool emptyFile = false; // the next file made is empty
    bool freshNext = false; // the next change adds a record
    bool localNext = false; // which the Android keeps to itself
    int longTexts = 0;
    int fileCount = 0;
    std::map<std::string, int> tally; // what the histories met
};

TEST_F(HandheldHistoryTest, EverySideHoldsWhatTheUserAndTheDirectionsLeftIt)
{
    const int histories = EnvNumber("VK_HANDHELD_HISTORIES", 3);
    const int first = EnvNumber("VK_HANDHELD_SEED", 1);
    const int stepCount = EnvNumber("VK_HANDHELD_STEPS", 40);
    std::vector<int> failed;
    for (int i = 0; i < histories; ++i)
        if (!RunHistory(static_cast<std::uint32_t>(first + i), stepCount))
            failed.push_back(first + i);
    std::string seeds, covered;
    for (const int seed : failed)
        seeds += " " + std::to_string(seed);
    for (const auto& [what, count] : tally)
        covered += "\n  " + std::to_string(count) + " " + what;
    std::printf("%d histories of %d steps, %zu failed%s; they met:%s\n", histories, stepCount, failed.size(),
                seeds.c_str(), covered.c_str());
}

} // namespace handheldhistories
