// The zip layer: archives written and read back (also against the fake cloud
// service's own zip code), rewriting one entry, and unpacking archives from
// outside without letting an entry land elsewhere, grow past its limits or
// leave a broken file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FakeCloudZip.h"
#include "platform/zip/ZipNames.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Such bytes
// hardly compress, which makes the archive carry them at nearly full size.
std::string Random(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}


// gtest builds a new fixture for each test, and with it a new m_home; Path() puts a file name
// below that folder.
class ZipTest : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_home.Base() + "/" + name; }

    // Makes missing parent folders and replaces an existing file. A failed ASSERT returns only
    // from this helper, so the calling test runs on.
    static void Write(const std::string& path, const std::string& content)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The marker keeps a file that cannot be opened apart from an empty one, which gives "".
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::string> Names(const std::string& zip)
    {
        std::vector<vkzip::ZipEntryInfo> entries;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(vkzip::ListZip(zip, entries));
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.name);
        return names;
    }
    // An archive with exactly these raw entry names, as any other tool may write.
    static void MakeRawZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
        for (const auto& [name, content] : entries) {
            zip_fileinfo zi{};
            ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
            zipCloseFileInZip(zf);
        }
        // Closing writes the central directory, the list of entries at the end of the file; before
        // that the archive cannot be read.
        zipClose(zf, nullptr);
    }
    // Every path below the folder, relative.
    static std::vector<std::string> Tree(const std::string& folder)
    {
        // With the error code a folder that does not exist gives an empty list instead of an
        // exception. The tests rely on this when they check that an extraction did not even make
        // its folder. The names are sorted because the order of iteration is unspecified.
        std::vector<std::string> all;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            all.push_back(fs::relative(it->path(), folder).string());
        std::sort(all.begin(), all.end());
        return all;
    }
    static std::string Join(const std::vector<std::string>& names)
    {
        std::string out;
        for (const auto& n : names)
            out += n + " ";
        return out;
    }

    vktest::TempHome m_home;
};

}  // namespace

TEST(SafeEntryPath, RefusesEveryNameThatLeavesItsFolder)
{
    // Both separators count, and empty parts and "." drop out: "a//b\.\c" becomes "a/b/c". A ".."
    // part is refused even where the result would stay inside, as in "a/../b", while "..." is an
    // ordinary name. A name with nothing left, such as "./", is refused too.
    const struct
    {
        // A std::string, so that one case can hold a zero byte in the middle; a C string would end
        // there and look like a plain "a".
        std::string name;
        const char* path;  // null: refused
    } cases[] = {
        {"Files\\1A2B.zfa", "Files/1A2B.zfa"},
        {"Files/1A2B.zfa", "Files/1A2B.zfa"},
        {"Files/", "Files"},
        {"a//b\\.\\c", "a/b/c"},
        {"Backup.vkx", "Backup.vkx"},
        {"..", nullptr},
        {"../evil", nullptr},
        {"Files\\..\\..\\evil", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\evil", nullptr},
        {"C:\\evil", nullptr},
        {"c:evil", nullptr},
        {"", nullptr},
        {"./", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        // The result is an optional path. The value_or text below makes a wrongly refused name
        // readable in the failure message.
        const auto path = vkzip::SafeEntryPath(c.name);
        if (c.path)
            EXPECT_EQ(path.value_or("<refused>"), c.path) << c.name;
        else
            EXPECT_FALSE(path) << c.name;
    }
}

TEST_F(ZipTest, WrittenArchivesReadBackOnBothSides)
{
    // Larger than common buffer sizes and hardly compressible, so the entry cannot pass through in
    // one small piece.
    const std::string big = Random(300 * 1024, 1);
    const std::string text(5000, 'a');  // compresses well
    Write(Path("big"), big);
    Write(Path("text"), text);
    Write(Path("empty"), "");

    // A file that is missing spoils the archive, and an older one stays.
    Write(Path("out.zip"), "older archive");
    // The first source is readable and only the second is missing, so the old archive must survive
    // a failure that comes after a good entry.
    EXPECT_EQ(vkzip::WriteZip(Path("out.zip"), {{"definition.json", Path("text")}, {"8", Path("no such file")}}),
              vkzip::kNoFile);
    EXPECT_EQ(Read(Path("out.zip")), "older archive");

    ASSERT_EQ(vkzip::WriteZip(Path("out.zip"),
                              {{"definition.json", Path("text")}, {"123", Path("big")}, {"7", Path("empty")}}),
              vkzip::kOk);
    EXPECT_EQ(vktest::ModeOf(Path("out.zip")), 0600u);
    std::vector<peers::FakeZipEntry> entries;
    // Reading with the other implementation catches a mistake that the project's own writer and
    // reader might share.
    ASSERT_TRUE(peers::ReadZip(Read(Path("out.zip")), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "definition.json");
    EXPECT_EQ(entries[0].data, text);
    EXPECT_EQ(entries[1].name, "123");
    EXPECT_EQ(entries[1].data, big);
    EXPECT_EQ(entries[2].data, "");

    // The fake's archive, read entry by entry: every entry in order, each
    // written where the caller says, or passed over.
    Write(Path("in.zip"), peers::MakeZip({{"a", "first"}, {"skip", "x"}, {"b", big}}));
    fs::create_directories(Path("out"));
    vkzip::CZipReader reader(Path("in.zip"));
    ASSERT_TRUE(reader.IsOpen());
    std::vector<std::string> seen;
    EXPECT_TRUE(reader.ExtractEach([&](const std::string& name) {
        seen.push_back(name);
        // An empty target passes the entry over. That is not a failure: ExtractEach still returns
        // true and goes on to "b".
        return name == "skip" ? vkzip::ZipTarget{} : vkzip::ZipTarget{Path("out/" + name)};
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "skip", "b"}));
    EXPECT_EQ(Read(Path("out/a")), "first");
    EXPECT_EQ(Read(Path("out/b")), big);
    EXPECT_FALSE(fs::exists(Path("out/skip")));
    EXPECT_EQ(vktest::ModeOf(Path("out/b")), 0600u);
}

TEST_F(ZipTest, ReplaceEntryMovesTheEntryLastOrRemovesIt)
{
    const std::string zip = Path("a.zip");
    MakeRawZip(zip, {{"X.vkx", "old"}, {"Files\\1.zfa", "one"}, {"Files\\2.zfa", "two"}});
    Write(Path("new.vkx"), "new");

    // The name is matched without regard to case, so "X.vkx" is the entry replaced. The new entry
    // takes the caller's spelling and goes to the end, behind the two untouched ones.
    EXPECT_EQ(vkzip::ReplaceEntry(zip, "x.VKX", Path("new.vkx")), vkzip::kOk);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files\\1.zfa", "Files\\2.zfa", "x.VKX"}));
    std::string content;
    ASSERT_TRUE(vkzip::ReadZipEntry(zip, "x.vkx", content));
    EXPECT_EQ(content, "new");
    ASSERT_TRUE(vkzip::ReadZipEntry(zip, "files\\2.ZFA", content));
    EXPECT_EQ(content, "two");

    // An empty source path means removal: of the three entries the other two stay, in their order.
    EXPECT_EQ(vkzip::ReplaceEntry(zip, "Files\\1.zfa", std::string()), vkzip::kOk);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files\\2.zfa", "x.VKX"}));

    EXPECT_EQ(vkzip::ReplaceEntry(Path("missing.zip"), "x", std::string()), vkzip::kNoFile);
    // A missing source gives the same code as a missing archive, so the result alone does not tell
    // which of the two was absent.
    EXPECT_EQ(vkzip::ReplaceEntry(zip, "x", Path("missing.file")), vkzip::kNoFile);
    Write(Path("junk.zip"), "not an archive");
    // A file that exists but is no archive gives a read error instead and must keep its content.
    EXPECT_EQ(vkzip::ReplaceEntry(Path("junk.zip"), "x", std::string()), vkzip::kRead);
    EXPECT_EQ(Read(Path("junk.zip")), "not an archive");
}

TEST_F(ZipTest, ExtractionTakesBothSeparators)
{
    const std::string zip = Path("in.zip");
    // One folder entry and both separators in a single archive; the two files must end up in the
    // same Files folder.
    MakeRawZip(zip, {{"Files/", ""}, {"Files\\A.zfa", "a"}, {"Files/B.zfa", "b"}, {"X.vkx", "text"}});
    // The target is a folder although its name looks like a file's. The entry of the same name
    // therefore lands at out/X.vkx/X.vkx.
    const std::string out = Path("out/X.vkx");
    ASSERT_TRUE(vkzip::ExtractZipFile(zip, out));
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"Files", "Files/A.zfa", "Files/B.zfa", "X.vkx"}));
    EXPECT_EQ(Read(out + "/Files/A.zfa"), "a");
    EXPECT_EQ(Read(out + "/X.vkx"), "text");
    EXPECT_EQ(vktest::ModeOf(out + "/X.vkx"), 0600u);

    // The same archive from memory.
    const std::string mem = Path("mem");
    ASSERT_TRUE(vkzip::ExtractZipBytes(Read(zip), mem));
    EXPECT_EQ(Tree(mem), Tree(out));
}

TEST_F(ZipTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    // Two of these put a good entry ahead of the bad one. Nothing of it may appear on disk, so the
    // names have to be checked for the whole archive before the first write.
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
        {{"ok.txt", "fine"}, {"../evil.txt", "x"}},
        {{"/tmp/evil.txt", "x"}},
        {{"C:\\evil.txt", "x"}},
        {{"Files\\..\\..\\evil.txt", "x"}},
        {{"Files/ok", "fine"}, {"Files/../../../evil.txt", "x"}},
    };
    int n = 0;
    for (const auto& entries : archives) {
        SCOPED_TRACE(n);
        const std::string zip = Path("hostile" + std::to_string(n) + ".zip");
        // The counter moves on here, after the archive's name was built, so archive and sandbox
        // share one number.
        const std::string sandbox = Path("sandbox" + std::to_string(n++));
        MakeRawZip(zip, entries);
        // The target lies two levels below the sandbox so that an escape would still be seen:
        // "../evil.txt" would land in sandbox/a, and "Files/../../../evil.txt" in the sandbox
        // itself. The empty tree also shows that not even a and b were made.
        const std::string out = sandbox + "/a/b";
        EXPECT_FALSE(vkzip::ExtractZipFile(zip, out));
        EXPECT_FALSE(vkzip::ExtractZipBytes(Read(zip), out));
        EXPECT_TRUE(Tree(sandbox).empty()) << Join(Tree(sandbox));
    }
    // An absolute name would land outside the sandbox, so it needs a check of its own.
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));

    // Not an archive at all, or a truncated one.
    MakeRawZip(Path("good.zip"), {{"a.txt", std::string(5000, 'a')}});
    const std::string good = Read(Path("good.zip"));
    EXPECT_FALSE(vkzip::ExtractZipBytes("PK\x03\x04 not really", Path("x1")));
    // The cut takes away the central directory at the end, without which the entries cannot be
    // listed.
    EXPECT_FALSE(vkzip::ExtractZipBytes(good.substr(0, good.size() / 2), Path("x2")));
    std::string corrupt = good;
    corrupt[60] = static_cast<char>(corrupt[60] ^ 0x55);
    EXPECT_FALSE(vkzip::ExtractZipBytes(corrupt, Path("x3")));

    // Entry by entry, names that leave their folder are never offered.
    Write(Path("mixed.zip"), peers::MakeZip({{"../../evil", "x"}, {"/tmp/absolute", "x"}, {"ok", "fine"}}));
    vkzip::CZipReader reader(Path("mixed.zip"));
    std::vector<std::string> offered;
    // Unlike the extraction of a whole archive, this call skips the bad names and still succeeds
    // with the rest.
    EXPECT_TRUE(reader.ExtractEach([&](const std::string& name) {
        offered.push_back(name);
        return vkzip::ZipTarget{Path("each-" + name)};
    }));
    EXPECT_EQ(offered, std::vector<std::string>{"ok"});
    EXPECT_FALSE(fs::exists("/tmp/absolute"));
}

// An entry whose bytes a producer makes a piece at a time (a backup's text)
// is made ahead on a thread of its own while the pieces before it are
// packed: the archive holds every piece once, in order, whatever their
// sizes; the producer is never called twice at once; a producer that fails,
// early or late, spoils the archive and an older one stays.
TEST_F(ZipTest, ProducedEntriesHoldEveryPieceInOrder)
{
    struct Case
    {
        const char* name;
        int pieces;
        int failAt; // -1: never
    } cases[] = {
        {"many pieces of every size", 24, -1},
        {"none at all", 0, -1},
        {"the first piece fails", 24, 0},
        {"a late piece fails", 24, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(Path("produced.zip"), "older archive");
        std::string expected;
        int next = 0;
        // inside counts the producer calls under way, and overlapped goes up when a call starts
        // while another still runs. Both are atomic because the calls may come from another
        // thread.
        std::atomic<int> inside{0}, overlapped{0};
        vkzip::ZipSource source{"Backup.vkx", std::string()};
        // The producer returns false on failure and true with a filled chunk for each piece. Once
        // the pieces are used up it returns true and leaves the chunk as it came, which ends the
        // entry, so the chunk has to be empty on each call. The plain variables next and expected
        // need calls that do not overlap, and a writer that is done with the producer when it
        // returns.
        source.produce = [&](std::string& chunk) {
            overlapped += ++inside > 1 ? 1 : 0;
            if (next == c.failAt) {
                --inside;
                return false;
            }
            if (next < c.pieces) {
                // Sizes from a byte to past the writer's own chunk.
                const std::size_t size = next % 7 == 3 ? 1 : 1000u * static_cast<unsigned>(next * next + 1);
                // The seed differs for each piece, so pieces that are swapped or repeated change
                // the content.
                chunk = Random(size, static_cast<unsigned>(next) + 10);
                expected += chunk;
                ++next;
            }
            --inside;
            return true;
        };
        const int result = vkzip::WriteZip(Path("produced.zip"), {source}, vkzip::kFastestLevel);
        EXPECT_EQ(overlapped, 0);
        if (c.failAt >= 0) {
            // A failing producer is reported as a write error, not as kNoFile like a source file
            // that is missing.
            EXPECT_EQ(result, vkzip::kWrite);
            EXPECT_EQ(Read(Path("produced.zip")), "older archive");
            continue;
        }
        ASSERT_EQ(result, vkzip::kOk);
        std::vector<peers::FakeZipEntry> entries;
        ASSERT_TRUE(peers::ReadZip(Read(Path("produced.zip")), entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].data.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
        EXPECT_TRUE(entries[0].data == expected) << "the pieces came out of order or twice";
    }
}

TEST_F(ZipTest, BrokenEntriesLeaveNoFile)
{
    std::string archive = peers::MakeZip({{"good", "hello"}, {"bad", "some bytes that will be damaged"}});
    // find() works because MakeZip leaves the text uncompressed. With compressed data it could
    // return npos, and this write would go out of range.
    archive[archive.find("damaged")] = 'D';  // the stored data no longer matches its checksum
    Write(Path("damaged.zip"), archive);
    Write(Path("out-bad"), "an older file");
    vkzip::CZipReader reader(Path("damaged.zip"));
    ASSERT_TRUE(reader.IsOpen());
    // The entry finished before the damaged one stays. The damaged one leaves nothing, and the
    // older file under its name is gone too, so old content cannot pass for the new.
    EXPECT_FALSE(reader.ExtractEach([&](const std::string& name) { return vkzip::ZipTarget{Path("out-" + name)}; }));
    EXPECT_EQ(Read(Path("out-good")), "hello");
    EXPECT_FALSE(fs::exists(Path("out-bad")));

    // An empty file, and an error page saved in place of an archive.
    for (const std::string& bytes : {std::string(), std::string("<html>Service unavailable</html>")}) {
        Write(Path("notzip.zip"), bytes);
        vkzip::CZipReader none(Path("notzip.zip"));
        EXPECT_FALSE(none.IsOpen());
        EXPECT_FALSE(none.ExtractEach([](const std::string&) { return vkzip::ZipTarget{"x"}; }));
    }
}

TEST_F(ZipTest, AnArchivePastItsLimitsIsRefusedWithNothingLeftOnDisk)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        vkzip::ZipLimits limits;
        std::uint64_t targetLimit;  // 0: the archive's entry limit
    };
    const std::string kilo(1000, 'x');
    // The limits are bytes per entry, then bytes for all entries. In turn: 1001 bytes against
    // 1000; 1000 against the target's own 999; a third kilo that brings the sum to 3000 against
    // 2500; and 10 MiB of zeros, tiny when packed, against 1 MiB.
    const Case cases[] = {
        {"one entry too large", {{"small", "ok"}, {"big", kilo + "x"}, {"after", "x"}}, {1000, 1 << 20}, 0},
        {"a target's own limit", {{"small", "ok"}, {"big", kilo}}, {1 << 20, 1 << 20}, 999},
        {"all of them together", {{"a", kilo}, {"b", kilo}, {"c", kilo}}, {1000, 2500}, 0},
        {"deflated far past its size", {{"small", "ok"}, {"zeros", std::string(10 << 20, '\0')}}, {1 << 20, 1 << 30}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = Path("limits" + std::to_string(n) + ".zip");
        MakeRawZip(zip, c.entries);

        // Entry by entry, into a folder that already holds a file of ours.
        const std::string each = Path("each" + std::to_string(n));
        Write(each + "/mine", "kept");
        vkzip::CZipReader reader(zip);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_FALSE(reader.ExtractEach(
            [&](const std::string& name) { return vkzip::ZipTarget{each + "/" + name, c.targetLimit}; }, c.limits));
        // The entry "small" was within its limit and came first, yet it is gone as well: passing a
        // limit undoes the files already extracted, unlike a damaged entry. The file that was
        // there before must stay.
        EXPECT_EQ(Tree(each), std::vector<std::string>{"mine"});

        // The whole archive into a folder, from a file and from memory.
        if (c.targetLimit == 0) {
            // Only for cases without a target limit, since ExtractTo chooses the targets itself
            // and is given just the archive's limits.
            const std::string all = Path("all" + std::to_string(n));
            EXPECT_FALSE(vkzip::CZipReader(zip).ExtractTo(all, c.limits));
            EXPECT_TRUE(Tree(all).empty()) << Join(Tree(all));
            const std::string bytes = Read(zip);
            // The tag marks the string as the archive's bytes; without it a string is taken as a
            // path.
            EXPECT_FALSE(vkzip::CZipReader(bytes, vkzip::CZipReader::InMemory{}).ExtractTo(all, c.limits));
            EXPECT_TRUE(Tree(all).empty()) << Join(Tree(all));
        }
        ++n;
    }

    // Right at the limits everything is taken.
    MakeRawZip(Path("exact.zip"), {{"a", kilo}, {"b", kilo}});
    // Two entries of 1000 bytes meet both limits exactly, so a limit is the largest size still
    // accepted.
    EXPECT_TRUE(vkzip::CZipReader(Path("exact.zip")).ExtractTo(Path("exact"), {1000, 2000}));
    EXPECT_EQ(Tree(Path("exact")), (std::vector<std::string>{"a", "b"}));
}
