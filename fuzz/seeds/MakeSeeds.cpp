// Makes the seed corpora of the fuzz targets with the program's own writers
// (and, for replies and archives only the service makes, the fake service's):
//   fuzz_make_seeds <corpus folder>
// writes <corpus folder>/<target>/<name> for every target. The files are
// committed; run it again when a writer changes.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "FakeCloudService.h"
#include "FakeCloudZip.h"
#include "FuzzSupport.h"
#include "ShareReplies.h"
#include "cloud/SharePayload.h"
#include "cloud/SyncDiffCodec.h"
#include "core/BuiltinText.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxLines.h"
#include "exchange/VkxWriter.h"
#include "legacydb/LegacyFixture.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/zip/ZipWriter.h"
#include "seeds/HandheldSeeds.h"

namespace fs = std::filesystem;

namespace {

// Set once by main from its argument, before the first Seed call; Seed builds its paths from it.
std::string g_root;

// Also handed to HandheldSeeds and XmlDeviceSeeds as their SeedSink, so its parameters must keep
// matching that type. The bytes may hold zeros, since the view carries its own length.
void Seed(const std::string& target, const std::string& name, std::string_view bytes)
{
    // Several seeds share one target folder; create_directories accepts one that is already there.
    fs::create_directories(g_root + "/" + target);
    vkfuzz::WriteFile(g_root + "/" + target + "/" + name, bytes);
}

std::string Bytes(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// ---- version-7 wallets

void LegacyWallets()
{
    // Six versions with two passwords each give 12 files for legacy_wallet. Versions 5, 7 and 9
    // also go to version7_migration, which adds six there, such as v5_protected.zdb.
    for (std::uint16_t version : {1, 3, 4, 5, 7, 9}) {
        for (const std::string password : {"", "fuzz"}) {
            const std::string file = Bytes(fixture::BuildWalletFile(fixture::SampleWallet(version, password)));
            const std::string name = "v" + std::to_string(version) + (password.empty() ? "_open" : "_protected");
            Seed("legacy_wallet", name + ".zdb", file);
            if (version >= 5)
                Seed("version7_migration", name + ".zdb", file);
        }
    }
    // A fixture as its constructor leaves it, with only the password set; SampleWallet is not used
    // here.
    fixture::Wallet empty;
    empty.password = "fuzz";
    Seed("version7_migration", "v9_empty.zdb", Bytes(fixture::BuildWalletFile(empty)));
    // Starts from the full sample so that only the ids are unusual. With fewer than two records
    // the sample is written unchanged.
    fixture::Wallet clash = fixture::SampleWallet(9, "fuzz");
    // Record ids that cannot stay: taken twice, zero, past 31 bits.
    if (clash.records.size() >= 2) {
        clash.records[0].common.recordId = 0;
        // 2^31 + 1: fits an unsigned 32-bit id but would turn negative in a signed one.
        clash.records[1].common.recordId = 0x80000001u;
        // The copy brings the id 0x80000001 along, which makes it the id taken twice.
        clash.records.push_back(clash.records[1]);
        // An XOR with a nonzero value always changes the byte, so the copy shares the record id
        // but not the pkid. Without this the two records would be equal in both.
        clash.records.back().common.pkid[0] ^= 0x5A;
    }
    Seed("version7_migration", "v9_ids.zdb", Bytes(fixture::BuildWalletFile(clash)));
}

// ---- a small current wallet

struct Items
{
    // Declared first, so destroyed last: the records are given raw pointers to items of this list.
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
};

// Fills the wallet that the import, sync and share seeds are made from: one login with text, notes
// and an attachment, one record with its own labels, and one deleted record. The ids set here come
// back in hand-written replies and archives further down, so change them together.
void MakeItems(Items& items)
{
    // The defaults must exist before GetAt is called; the code below takes types 0 and 1 and
    // category 0 without checking for null.
    items.types.CreateDefaults();
    items.categories.CreateDefaults();
    auto* type = static_cast<CTypeItem*>(items.types.GetAt(0));
    auto* category = static_cast<CCategoryItem*>(items.categories.GetAt(0));

    auto* login = new CRecord;
    login->SetType(type);
    login->SetCategoryUID(category->GetUID());
    // 26 in decimal. SyncPayloads uses both forms: 1A.zfa as the attachment's file name, "26" as
    // the archive entry and in save_results.json.
    login->SetDUID(0x1A);
    login->SetValueText(0, QStringLiteral("Ferry portal"));
    login->SetValueText(1, QStringLiteral("ann"));
    // A comma and double quotes are what a comma-separated file has to quote, so writer_export.csv
    // exercises that path.
    login->SetValueText(2, QStringLiteral("p,w \"quoted\""));
    login->SetValueText(CRecord::kDateModifiedValue, QStringLiteral("May 01, 2022"));
    // A line break, a letter that Windows-1252 has (é) and one that it lacks (ź).
    login->SetNotesText(QStringLiteral("two\nlines, é and ź"));
    login->SetAttachmentName(UserBytes(std::string_view("scan.pdf")));
    login->SetAttachmentKey(UserBytes(std::string_view("K3y")));
    items.records.AddItem(login);

    auto* own = new CRecord;
    own->SetType(static_cast<CTypeItem*>(items.types.GetAt(1)));
    // 255 in decimal, the second record id listed in save_results.json.
    own->SetDUID(0xFF);
    own->SetValueText(0, QStringLiteral("Own labels"));
    // Labels kept on the record itself, next to an icon and a mask of its own; no category is set
    // on this record.
    own->SetFieldLabels({QStringLiteral("PIN"), QStringLiteral("Door")});
    own->SetIconID(7);
    own->SetMask(2);
    own->SetCustom(1);
    items.records.AddItem(own);

    auto* gone = new CRecord;
    gone->SetType(type);
    // The largest value of a signed 32-bit integer, the upper edge for an id.
    gone->SetDUID(0x7FFFFFFF);
    gone->SetValueText(0, QStringLiteral("Deleted"));
    // Stays in the list like the others, so RecordsOf returns it too and each writer has to deal
    // with a deleted record.
    gone->SetDeleted(true);
    items.records.AddItem(gone);
}

// The pointers are borrowed from the list and hold only while it lives unchanged. The cast is
// unchecked, so the list may contain nothing but CRecord items. Deleted records are not filtered
// out.
std::vector<const CRecord*> RecordsOf(const CRecordList& list)
{
    std::vector<const CRecord*> records;
    for (int i = 0; i < list.GetCount(); ++i)
        records.push_back(static_cast<const CRecord*>(list.GetAt(i)));
    return records;
}

// ---- import files

std::string ExportText(const Items& items, EImportFormat kind, const CBlowfish* key)
{
    // Header and records go into the same string, header first. A null key gives the plain form.
    // The last argument of WriteRecords is true for fmtVkx4 and false for fmtExportFile; the
    // attachment names collected on the way are dropped.
    CVkxWriter writer(items.types, items.categories);
    std::string out;
    WriteVkxHeader(kind, out, key);
    std::vector<QString> attachments;
    writer.WriteRecords(out, RecordsOf(items.records), attachments, key, kind != fmtExportFile);
    return out;
}

void ImportFiles(const Items& items)
{
    // Owned here for the whole loop, because ExportText only borrows it through key.get().
    const auto key = MakeExportKey(QStringLiteral("fuzz"));
    // Both targets receive the same three files, six seeds in all.
    for (const char* target : {"import_driver", "import_readers"}) {
        Seed(target, "writer_v4_plain.vkx", ExportText(items, fmtVkx4, nullptr));
        Seed(target, "writer_v4_protected.vkx", ExportText(items, fmtVkx4, key.get()));
        Seed(target, "writer_export.csv", ExportText(items, fmtExportFile, nullptr));
    }
}

// ---- the sync payloads

void SyncPayloads(Items& items)
{
    // No ids are put in, so the codec starts from an empty set for each payload below.
    std::set<std::uint32_t> ids;
    CSyncDiffCodec codec(ids);
    Seed("sync_diff", "diff.json", codec.BuildSyncDiff(items.types, items.records, items.categories, 1700000000));
    // Lists that never had CreateDefaults called, unlike those of MakeItems.
    Items none;
    Seed("sync_diff", "empty.json", codec.BuildSyncDiff(none.types, none.records, none.categories, 0));

    const std::string folder = vkfuzz::Sandbox() + "/files";
    // The two definitions below are built from this folder, so its contents must be known: one
    // attachment named after the login's id in hex and icons 3 and 17, the same numbers as in
    // icon_results.json and service_icons.zip.
    vkfuzz::ResetFolder(folder);
    vkfuzz::WriteFile(folder + "/1A.zfa", "attachment");
    vkfuzz::WriteFile(folder + "/3.png", "png");
    vkfuzz::WriteFile(folder + "/17.png", "png");
    const std::string attachments = codec.BuildAttachmentDefinition(items.records, QString::fromStdString(folder));
    const std::string icons = codec.BuildIconDefinition(QString::fromStdString(folder));
    Seed("cloud_replies", "attachment_definition.json", attachments);
    Seed("cloud_replies", "icon_definition.json", icons);

    // The replies of the scripts, as the service writes them.
    using peers::JsonReply;
    // syncMethod is a text here and a number in save.json, so the corpus holds both spellings of
    // the same field. The closing Text() without arguments returns the finished reply.
    Seed("cloud_replies", "login.json",
         JsonReply().Int("auth", 1).Text("syncMethod", "1").Text("passwordTime", "1700000000").Int("int2FactorUid", 5).Text());
    Seed("cloud_replies", "check_user.json",
         JsonReply().Int("auth", 1).Int("resetPassword", 0).Text("passwordTime", "0").Text("syncMethod", "2").Text());
    Seed("cloud_replies", "save.json",
         JsonReply().Int("auth", 1).Int("save", 1).Text("passwordTime", "1700000001").Int("syncMethod", 1).Text());
    Seed("cloud_replies", "status.json", JsonReply().Int("status", 1).Text());
    Seed("cloud_replies", "two_factor.json",
         JsonReply().Int("intStatus", 1).Int("int2FactorUid", 42).Text("strErrorMsg", "").Text());
    // Raw inserts ready-made JSON. The record ids are the decimal forms of those from MakeItems:
    // 26 is 0x1A and 255 is 0xFF.
    Seed("cloud_replies", "save_results.json",
         JsonReply()
             .Raw("types", "[[\"0123456789ABCDEF\",\"1\"]]")
             .Raw("categories", "[[\"FEDCBA9876543210\",\"2\"]]")
             .Raw("records", "[[\"26\",\"1\"],[\"255\",\"6\"]]")
             .Text());
    // One icon with result 1 and one with result 0.
    Seed("cloud_replies", "icon_results.json", JsonReply().Raw("icon", "[[\"3\",\"1\"],[\"17\",\"0\"]]").Text());

    // The archives of the transfers, by this desktop's writer and by the service's.
    const std::string definition = folder + "/definition.json";
    // Written only now, after the icon and attachment definitions were built from this folder, so
    // it was not there for them to see.
    vkfuzz::WriteFile(definition, attachments);
    const std::string archive = vkfuzz::Sandbox() + "/archive.zip";
    // WriteZip takes pairs of entry name and path on disk, and the entry is called 26 although its
    // file is 1A.zfa. The seed is written only if the archive succeeded.
    if (vkzip::WriteZip(archive, {{"definition.json", definition}, {"26", folder + "/1A.zfa"}}) == vkzip::kOk)
        Seed("zip_archives", "attachments.zip", vkfuzz::ReadFile(archive));
    // Reuses the same archive path, which works because the first archive was already read back.
    // The attachment definition serves as the content of backup.vkx.
    if (vkzip::WriteZip(archive, {{"Files/", ""}, {"Files/1A.zfa", folder + "/1A.zfa"}, {"backup.vkx", definition}}) ==
        vkzip::kOk)
        Seed("zip_archives", "backup.zip", vkfuzz::ReadFile(archive));
    // Unlike WriteZip, MakeZip is given the contents themselves, not paths.
    Seed("zip_archives", "service_icons.zip",
         peers::MakeZip({{"definition.json", icons}, {"3", "png"}, {"17", "png"}}));
    // A climb to the parent, an absolute path, a drive letter and backslash separators, next to
    // one plain name, so a reader meets odd and ordinary entries in the same archive.
    Seed("zip_archives", "service_refused_names.zip",
         peers::MakeZip({{"../up.zfa", "x"}, {"/abs", "x"}, {"C:\\drive", "x"}, {"a\\b\\c", "x"}, {"ok", "x"}}));
    // Same and same differ only in case, so they would land on one file where the file system
    // ignores case. The trailing slash marks a folder entry.
    Seed("zip_archives", "service_same_name.zip", peers::MakeZip({{"Same", "1"}, {"same", "2"}, {"dir/", ""}}));
}

// ---- shares and backup lists

// The share password the share target reads its seeds with.
const QString kSharePassword = QStringLiteral("fuzz share pässword");

void Shares(Items& items)
{
    // The details reply: what this program sends, as the service hands it out.
    // The first byte tells the target which reply follows: 0 the list of
    // shares, 1 the records of one share.
    std::vector<SShareGroup> groups;
    // Takes the deleted record as well, giving three groups.
    for (const CRecord* record : RecordsOf(items.records))
        groups.push_back(share::MakeShareGroup(*record, items.types));
    SShareSendInput input;
    input.receiverEmail = QStringLiteral("bea@example.com");
    input.password = kSharePassword;
    // A pointer, not a copy: groups has to outlive the calls that use input, and the empty case
    // below only points it elsewhere.
    input.groups = &groups;
    std::string body;
    if (CSharePayload::BuildSendRequest(input, body) == CSharePayload::EBuild::Ok)
        Seed("share_payloads", "details.json", "\x01" + vkfuzz::DetailsReplyFromSendBody(body));
    // Only the password changes. The target reads with kSharePassword, so this reply is well
    // formed but made with a password that does not match.
    input.password = QStringLiteral("another password");
    if (CSharePayload::BuildSendRequest(input, body) == CSharePayload::EBuild::Ok)
        Seed("share_payloads", "details_other_password.json", "\x01" + vkfuzz::DetailsReplyFromSendBody(body));
    // A list without groups, as opposed to a null pointer.
    const std::vector<SShareGroup> none;
    input.groups = &none;
    if (CSharePayload::BuildSendRequest(input, body) == CSharePayload::EBuild::Ok)
        Seed("share_payloads", "details_empty.json", "\x01" + vkfuzz::DetailsReplyFromSendBody(body));

    // Built with an explicit length, so a zero byte inside the text would not cut the key short.
    const std::string key(vk::kBuiltinText, static_cast<std::size_t>(vk::kBuiltinKeyLength));
    // The marker is built with a count because a "\0" literal would convert to an empty string and
    // be lost. The first share has count 2 and two names joined by ":-:"; the second has a time
    // that does not parse and an address with a byte above 0x7F.
    Seed("share_payloads", "summary.json",
         std::string(1, '\0') +
             vkfuzz::SummaryReply({{"41", share::EncodeField(key, "ann@example.com"), "2", "2026-12-15 05:10:00",
                                    share::EncodeField(key, "Ferry portal:-:Own labels")},
                                   {"42", share::EncodeField(key, "zo\xeb@example.com")  /* Windows-1252 */, "1", "not a time",
                                    share::EncodeField(key, "One")}}));
    Seed("share_payloads", "summary_empty.json", std::string(1, '\0') + vkfuzz::SummaryReply({}));
}

void BackupLists()
{
    // As the service writes the list (the count and times as texts or numbers).
    using peers::JsonReply;
    // One entry with all three values as texts; numbers.json builds its entry with Int instead.
    const auto backup = [](const std::string& fid, const std::string& ts, const std::string& recs) {
        return JsonReply().Text("fid", fid).Text("ts", ts).Text("recs", recs).Text();
    };
    // The entries are members named "0" and "1", not an array, and agree with the fields around
    // them: backups is 2, lockedFileId 77 is the fid of entry "0", and lastBackupTime is the ts of
    // entry "1".
    Seed("backup_list", "two.json",
         JsonReply()
             .Raw("bkupList", JsonReply()
                                  .Text("backups", "2")
                                  .Text("lastBackupTime", "1700000000")
                                  .Text("lockedFileId", "77")
                                  .Raw("0", backup("77", "1699990000", "12"))
                                  .Raw("1", backup("78", "1700000000", "13"))
                                  .Text())
             .Text());
    // The same shape with numbers, plus a status field and a recs of 0; lockedFileId stays a text.
    Seed("backup_list", "numbers.json",
         JsonReply()
             .Int("status", 1)
             .Raw("bkupList", JsonReply()
                                  .Int("backups", 1)
                                  .Int("lastBackupTime", 1700000000)
                                  .Text("lockedFileId", "")
                                  .Raw("0", JsonReply().Int("fid", 5).Int("ts", 1700000000).Int("recs", 0).Text())
                                  .Text())
             .Text());
    // A count of zero with no numbered entries after it.
    Seed("backup_list", "none.json",
         JsonReply().Raw("bkupList", JsonReply().Text("backups", "0").Text("lastBackupTime", "0").Text()).Text());
}

// ---- preferences

void Preferences()
{
    const std::string folder = vkfuzz::Sandbox() + "/prefs";
    // IniFile works on the path as it finds it, so the folder is reset first to keep an earlier
    // run's settings out of the seed.
    vkfuzz::ResetFolder(folder);
    const std::string path = folder + "/Preferences.ini";
    platform::IniFile file(path);
    file.WriteString("Preferences", "Current User", "ann@example.com");
    file.WriteString("Preferences", "Sort Column", "3");
    // A negative number where a timeout is stored, to reach the range handling of the reader.
    file.WriteString("Cloud", "ConnectTimeout", "-20");
    file.WriteString("User-iPhone-ann-ann", "User Directory", "\"/home/ann/Vellkeep\"");
    // Includes a zero byte and 0xFF, so the struct form has to carry arbitrary bytes through a
    // text file.
    const unsigned char blob[] = {0x00, 0x10, 0xFF, 0x7F};
    file.WriteStruct("Preferences", "Window", blob, sizeof blob);
    // The IniFile object is still alive here, so this relies on its writes having reached the disk
    // already.
    const std::string utf8 = vkfuzz::ReadFile(path);
    Seed("preferences", "written.ini", utf8);
    // The same content behind the UTF-8 byte order mark.
    Seed("preferences", "bom_utf8.ini", "\xEF\xBB\xBF" + utf8);

    // C3 AB is ë in UTF-8, so the wide file holds a character beyond ASCII.
    const std::u16string wide = platform::Utf8ToUtf16(utf8 + "[Names]\nName=Zo\xC3\xAB\n");
    // The mark FF FE announces little-endian, so the loop must put the low byte first: ë, U+00EB,
    // becomes EB 00.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    Seed("preferences", "utf16.ini", utf16);
    // A lone EB is ë in Windows-1252 but not valid UTF-8. The section and key come twice,
    // differing only in case, with a comment line between them.
    Seed("preferences", "cp1252.ini", "[Names]\r\nName=Zo\xEB\r\n; note\r\n[names]\r\nname=second\r\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is accepted; anything else returns 2 before a file is touched.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    vkfuzz::Sandbox(true);
    // The same text that HandheldSeeds and XmlDeviceSeeds receive below, installed before any
    // wallet item is made.
    SetDatabasePasswordSource([] { return QStringLiteral("fuzz wallet password"); });

    LegacyWallets();
    // One wallet for the three calls that take it, so their seeds share ids. It must be filled by
    // MakeItems first.
    Items items;
    MakeItems(items);
    ImportFiles(items);
    SyncPayloads(items);
    Shares(items);
    BackupLists();
    Preferences();
    HandheldSeeds(Seed, QStringLiteral("fuzz wallet password"));
    // Clears the master password when it ends, so a step added after it would have to set its own.
    XmlDeviceSeeds(Seed, QStringLiteral("fuzz wallet password"));
    std::printf("seeds written under %s\n", g_root.c_str());
    return 0;
}
