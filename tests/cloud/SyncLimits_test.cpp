// What a download may bring: an attachment archive past its limits is refused
// whole, and nothing of it stays on disk.
#include "FakeCloudZip.h"
#include "SyncFixture.h"

using namespace synctest;

namespace {

void PutRecordWithFile(peers::FakeSyncAccount& s, std::uint32_t id, const std::string& file, long now)
{
    const auto Cell = [](const std::string& text) { return cloud::EncodeCell(text); };
    std::vector<std::string> cells = {Cell(CUID::FormatHex(Uid(id))), Cell(std::to_string(id)),
                                      Cell("0000000000000000"), Cell("0000000000000000"), Cipher("server")};
    for (int i = 2; i <= 10; ++i)
        cells.push_back(Cipher(""));
    cells.push_back(Cipher(""));
    cells.push_back(Cell("1"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("5000"));
    cells.push_back(Cell("0"));
    s.records[id] = peers::FakeSyncItem{cells, std::vector<std::string>(12), false, now};
    s.attachments[id] = peers::FakeSyncFile{Cipher("key"), Cipher("scan.png"), Cell("1"), file, now};
}

class SyncLimitsTest : public SyncTest
{
};

}  // namespace

TEST_F(SyncLimitsTest, AnAttachmentArchivePastItsLimitLeavesNothingOnDisk)
{
    // 0x7B's stored file is one byte larger than the largest attachment the
    // program takes; 0x7C's is fine but comes in the same archive.
    const std::string tooLarge(CAttachmentCipher::kMaxStoredSize + 1, 'x');
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        PutRecordWithFile(s, 0x7B, tooLarge, service.Now());
        PutRecordWithFile(s, 0x7C, "a small file", service.Now());
    });
    const QString base = QString::fromStdString(home.Base());
    const std::set<std::string> before = FilesUnder(base);

    Cloud().DownloadChanges();

    ASSERT_EQ(service.RequestsTo("getAttachment.php").size(), 1u);
    EXPECT_EQ(FilesUnder(FilesFolder()), std::set<std::string>());
    std::string added;
    for (const std::string& name : FilesUnder(base))
        if (!before.count(name) && name.find("Preferences") == std::string::npos &&
            name.find("VellkeepDatabase") == std::string::npos && !name.ends_with(".log"))
            added += name + " ";
    EXPECT_EQ(added, "");
}

TEST_F(SyncLimitsTest, AnAttachmentRightAtTheLimitArrives)
{
    const std::string largest(CAttachmentCipher::kMaxStoredSize, 'y');
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) { PutRecordWithFile(s, 0x7B, largest, service.Now()); });

    Cloud().DownloadChanges();

    EXPECT_EQ(ReadBytes(FilesFolder() + "/7B.zfa"), largest);
}
