// The archives of the attachment and icon transfers, checked against the fake
// service's own zip code in both directions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

#include "FakeCloudZip.h"
#include "cloud/ZipArchive.h"

namespace {

// The same size and seed give the same bytes on each run, so a failure can be repeated. Random
// bytes barely compress, which makes them the counterpart to the long run of one letter used
// below.
std::string Random(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}

// Opening with WriteOnly empties a file that is already there, so a name can be reused within a
// test. A short write counts as failure too.
bool Write(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                               static_cast<qint64>(bytes.size());
}

// A missing file gives a marker text and not an empty string, so a comparison can tell it from a
// file that exists with no bytes.
std::string Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// The folder lives as long as one test, so tests may use the same file names without meeting each
// other's files.
struct ZipArchiveTest : testing::Test
{
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(ZipArchiveTest, WrittenArchivesReadBackOnBothSides)
{
    const std::string big = Random(300 * 1024, 1);
    const std::string text(5000, 'a');  // compresses well
    ASSERT_TRUE(Write(Path("big"), big));
    ASSERT_TRUE(Write(Path("text"), text));
    ASSERT_TRUE(Write(Path("empty"), ""));
    {
        // The block ends this writer before the next one opens the same path. The count of three
        // entries further down then also shows that nothing from the spoiled attempt was left in
        // the archive.
        CZipWriter zip(Path("out.zip"));
        ASSERT_TRUE(zip.IsOpen());
        EXPECT_TRUE(zip.AddFile("definition.json", Path("text")));
        EXPECT_TRUE(zip.AddFile("123", Path("big")));
        EXPECT_TRUE(zip.AddFile("7", Path("empty")));
        EXPECT_FALSE(zip.AddFile("8", Path("no such file")));
        EXPECT_FALSE(zip.Close()) << "an entry that failed spoils the archive";
    }
    {
        CZipWriter zip(Path("out.zip"));
        EXPECT_TRUE(zip.AddFile("definition.json", Path("text")));
        EXPECT_TRUE(zip.AddFile("123", Path("big")));
        EXPECT_TRUE(zip.AddFile("7", Path("empty")));
        EXPECT_TRUE(zip.Close());
    }
    std::vector<peers::FakeZipEntry> entries;
    ASSERT_TRUE(peers::ReadZip(Read(Path("out.zip")), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "definition.json");
    EXPECT_EQ(entries[0].data, text);
    EXPECT_EQ(entries[1].name, "123");
    EXPECT_EQ(entries[1].data, big);
    EXPECT_EQ(entries[2].data, "");

    // The fake's archive, read by the client: every entry in order, each
    // written where the caller says, or passed over.
    ASSERT_TRUE(Write(Path("in.zip"), peers::MakeZip({{"a", "first"}, {"skip", "x"}, {"b", big}})));
    QDir().mkpath(Path("out"));
    CZipReader reader(Path("in.zip"));
    ASSERT_TRUE(reader.IsOpen());
    std::vector<std::string> seen;
    // An empty path tells the reader to pass over the entry. The callback is still asked about it,
    // so "skip" shows up in the list of names but not on disk.
    EXPECT_TRUE(reader.ExtractEach([&](const std::string& name) {
        seen.push_back(name);
        return name == "skip" ? QString() : Path("out/" + QString::fromStdString(name));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "skip", "b"}));
    EXPECT_EQ(Read(Path("out/a")), "first");
    EXPECT_EQ(Read(Path("out/b")), big);
    EXPECT_FALSE(QFile::exists(Path("out/skip")));
    EXPECT_EQ(QFile(Path("out/b")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(ZipArchiveTest, BrokenOrOversizedEntriesLeaveNoFile)
{
    std::string archive = peers::MakeZip({{"good", "hello"}, {"bad", "some bytes that will be damaged"}});
    // Only one byte changes and the length stays the same, so the checksum alone can give the
    // damage away. The search needs the text to stand unchanged in the archive.
    archive[archive.find("damaged")] = 'D';  // the stored data no longer matches its checksum
    ASSERT_TRUE(Write(Path("damaged.zip"), archive));
    // Extraction has to remove what already stood at the target, or a caller could take the older
    // content for the new entry.
    ASSERT_TRUE(Write(Path("out-bad"), "an older file"));
    CZipReader reader(Path("damaged.zip"));
    ASSERT_TRUE(reader.IsOpen());
    // The result covers the whole archive: one bad entry makes it false, though "good" was written
    // before it and stays.
    EXPECT_FALSE(reader.ExtractEach([&](const std::string& name) { return Path("out-" + QString::fromStdString(name)); }));
    EXPECT_EQ(Read(Path("out-good")), "hello");
    EXPECT_FALSE(QFile::exists(Path("out-bad")));

    ASSERT_TRUE(Write(Path("big.zip"), peers::MakeZip({{"big", std::string(2000, 'x')}, {"small", "ok"}})));
    CZipReader limited(Path("big.zip"));
    // The limit counts per entry: 2000 bytes exceed 1000 and are refused, while the 2 bytes of
    // "small", which come after, are still written.
    limited.SetEntryLimit(1000);
    EXPECT_FALSE(limited.ExtractEach([&](const std::string& name) { return Path("lim-" + QString::fromStdString(name)); }));
    EXPECT_FALSE(QFile::exists(Path("lim-big")));
    EXPECT_EQ(Read(Path("lim-small")), "ok");

    for (const std::string& bytes : {std::string(), std::string("<html>Service unavailable</html>")}) {
        ASSERT_TRUE(Write(Path("notzip.zip"), bytes));
        CZipReader none(Path("notzip.zip"));
        EXPECT_FALSE(none.IsOpen());
        // Extraction may be called on a reader that did not open, and it reports failure.
        EXPECT_FALSE(none.ExtractEach([](const std::string&) { return QString("x"); }));
    }
}
