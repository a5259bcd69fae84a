#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/Bytes.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/TextArena.h"

class BytesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDatabasePasswordSource([] { return QStringLiteral("wallet pw"); });
    }
    void TearDown() override { SetDatabasePasswordSource(nullptr); }
};

TEST_F(BytesTest, EmptyAndSetEmptyTexts)
{
    const UserBytes never;
    EXPECT_EQ(never.Length(), 0);
    EXPECT_EQ(never.GetText(), "");
    EXPECT_TRUE(never.GetWideText().isEmpty());

    // The empty text is no bytes, however it is set.
    UserBytes empty("x");
    empty.SetText("");
    EXPECT_EQ(empty.Length(), 0);
    UserBytes wide("x");
    wide.SetWideText(QString(), "another key");
    EXPECT_EQ(wide.Length(), 0);
    EXPECT_EQ(UserBytes(QString()).Length(), 0);

    // The one block older wallets stored for it still reads as empty, and is
    // told from every other text, also from a short text under another key.
    const auto cipher = GetDatabaseCipher();
    const std::vector<std::uint8_t> block = cipher->EncryptString("");
    UserBytes old(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(old.GetText(), "");
    EXPECT_TRUE(old.GetWideText().isEmpty());
    const CEmptyTextBlock emptyText(*cipher);
    EXPECT_TRUE(emptyText.Matches(old));
    for (const UserBytes& other : {UserBytes("a"), UserBytes(), UserBytes("1234567")}) {
        UserBytes kept(other);
        emptyText.Drop(kept);
        EXPECT_EQ(kept.Length(), other.Length());
    }
    const std::vector<std::uint8_t> foreign = CBlowfish(std::string_view("another key")).EncryptString("");
    EXPECT_FALSE(emptyText.Matches(UserBytes(foreign.data(), static_cast<int>(foreign.size()))));
    emptyText.Drop(old);
    EXPECT_EQ(old.Length(), 0);

    struct Case
    {
        std::string text;
        int length;
    };
    for (const Case& c : {Case{"12345678", 16}, Case{"123456789", 16}, Case{"1234567", 8}}) {
        const UserBytes u(c.text);
        EXPECT_EQ(u.Length(), c.length) << c.text;
        EXPECT_EQ(u.GetText(), c.text);
    }
}

TEST_F(BytesTest, WideTextRoundTripIsUtf8Underneath)
{
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                           "e \xE2\x82\xAC \xF0\x9F\x94\x91 \xE4\xB8\xAD");
    UserBytes u;
    u.SetWideText(text);
    EXPECT_EQ(u.GetWideText(), text);
    EXPECT_EQ(u.GetText(), text.toUtf8().toStdString());
    EXPECT_EQ(UserBytes(text).Compare(u), 0);
}

TEST_F(BytesTest, CompareFollowsTheTextAndEmptyIsNeverEqual)
{
    EXPECT_EQ(UserBytes("same").Compare(UserBytes("same")), 0);
    EXPECT_NE(UserBytes("a").Compare(UserBytes("A")), 0);

    const Bytes none;
    const Bytes some("x", 1);
    EXPECT_EQ(none.Compare(some), -1);
    EXPECT_EQ(some.Compare(none), -1);
    EXPECT_EQ(none.Compare(none), -1);

    const std::uint8_t abc[] = {1, 2, 3};
    const std::uint8_t abd[] = {1, 2, 0xFF};
    const Bytes x(abc, 3), y(abd, 3), prefix(abc, 2);
    EXPECT_EQ(x.Compare(y), -1); // bytes compare unsigned
    EXPECT_EQ(y.Compare(x), 1);
    EXPECT_EQ(prefix.Compare(x), -1);
    EXPECT_EQ(x.Compare(prefix), 1);
}

TEST_F(BytesTest, AssignCopiesWithoutSharing)
{
    auto source = std::make_unique<UserBytes>("copied text");
    UserBytes target;
    EXPECT_EQ(target.Assign(*source), 16);
    EXPECT_NE(target.Data(), source->Data());
    source.reset();
    EXPECT_EQ(target.GetText(), "copied text");
}

TEST_F(BytesTest, KeyTextEncryptsUnderThatKeyForReEncryption)
{
    UserBytes u;
    u.SetText("note", "new password");
    // Reading always uses the wallet key: under the new key's own schedule the
    // text comes back, under the current wallet key it does not.
    const CBlowfish newKey("new password");
    EXPECT_EQ(newKey.DecryptText(u.Data(), static_cast<std::size_t>(u.Length())), "note");
    EXPECT_NE(u.GetText(), "note");

    SetDatabasePasswordSource([] { return QStringLiteral("new password"); });
    EXPECT_EQ(u.GetText(), "note");
}

TEST_F(BytesTest, SystemBytesUseTheBuiltInKey)
{
    SystemBytes s;
    s.SetText("someone@example.org");
    EXPECT_EQ(s.GetText(), "someone@example.org");
    const CBlowfish builtin(vk::kBuiltinText, vk::kBuiltinKeyLength);
    EXPECT_EQ(builtin.DecryptText(s.Data(), static_cast<std::size_t>(s.Length())), "someone@example.org");
    // Independent of the wallet key.
    SetDatabasePasswordSource([] { return QStringLiteral("something else"); });
    EXPECT_EQ(s.GetText(), "someone@example.org");
    SystemBytes empty;
    empty.SetText("");
    EXPECT_EQ(empty.Length(), 8);
}

namespace {

// Bytes 0, 1, 2, ... of the given length, shifted by `seed`.
std::vector<std::uint8_t> Pattern(int length, int seed)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

bool Holds(const Bytes& bytes, const std::vector<std::uint8_t>& expected)
{
    if (bytes.Length() != static_cast<int>(expected.size()))
        return false;
    if (expected.empty())
        return bytes.Data() == nullptr && bytes.IsEmpty();
    return std::equal(expected.begin(), expected.end(), bytes.Data());
}

}  // namespace

// A record holds its texts side by side, at any address: texts copied and
// moved between neighbours (every placement of one against another) keep
// their bytes, and every text kept apart is freed once.
TEST_F(BytesTest, TextsSideBySideKeepTheirBytesAtEveryPlacement)
{
    std::array<Bytes, 9> row;
    std::array<Bytes, 9> other;
    for (int length : {5, 24, 25, 40}) {
        SCOPED_TRACE(length);
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i].SetBytes(Pattern(length, static_cast<int>(i)));
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::size_t to = (i * 5 + 3) % other.size();
            other[to] = std::move(row[i]);
            EXPECT_TRUE(Holds(row[i], {}));
            EXPECT_TRUE(Holds(other[to], Pattern(length, static_cast<int>(i))));
            row[i] = other[to];
            EXPECT_TRUE(Holds(row[i], Pattern(length, static_cast<int>(i))));
        }
        std::array<Bytes, 9> copied = row;
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_TRUE(Holds(copied[(i + 1) % 9] = std::move(row[i]), Pattern(length, static_cast<int>(i))));
    }
}

// Short texts are kept in the object and longer ones apart: every way of
// filling, copying and moving one gives the same bytes whichever side of
// that line the old and new contents lie.
TEST_F(BytesTest, CopiesAndMovesKeepTheBytesAcrossEveryLength)
{
    const int lengths[] = {0, 1, 8, 15, 16, 17, 23, 24, 25, 32, 40, 100};
    for (int from : lengths) {
        for (int to : lengths) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            const auto old = Pattern(from, 1);
            const auto now = Pattern(to, 2);
            Bytes source(now.data(), to);
            ASSERT_TRUE(Holds(source, now));

            Bytes set(old.data(), from);
            set.SetBytes(now);
            EXPECT_TRUE(Holds(set, now));

            Bytes assigned(old.data(), from);
            EXPECT_EQ(assigned.Assign(source), to);
            EXPECT_TRUE(Holds(assigned, now));
            EXPECT_TRUE(Holds(source, now));
            if (to > 0) {
                EXPECT_NE(assigned.Data(), source.Data());
            }

            Bytes copied = source;
            EXPECT_TRUE(Holds(copied, now));
            Bytes copyAssigned(old.data(), from);
            copyAssigned = copied;
            EXPECT_TRUE(Holds(copyAssigned, now));

            Bytes moved(std::move(copied));
            EXPECT_TRUE(Holds(moved, now));
            EXPECT_TRUE(Holds(copied, {})) << "a moved-from buffer is empty";
            Bytes moveAssigned(old.data(), from);
            moveAssigned = std::move(moved);
            EXPECT_TRUE(Holds(moveAssigned, now));
            EXPECT_TRUE(Holds(moved, {}));
            moved.SetBytes(old.data(), from);
            EXPECT_TRUE(Holds(moved, old)) << "a moved-from buffer takes bytes again";

            // Cleared, then filled again, longer or shorter than before.
            Bytes refilled(old.data(), from);
            refilled.Clear();
            EXPECT_TRUE(Holds(refilled, {}));
            refilled.SetBytes(now.data(), to);
            EXPECT_TRUE(Holds(refilled, now));

            // Its own bytes, or the tail of them, as the source.
            Bytes self(now.data(), to);
            self.SetBytes(self.Data(), self.Length());
            EXPECT_TRUE(Holds(self, now));
            self = *&self;
            EXPECT_TRUE(Holds(self, now));
            if (to > 1) {
                self.SetBytes(self.Data() + 1, to - 1);
                EXPECT_TRUE(Holds(self, std::vector<std::uint8_t>(now.begin() + 1, now.end())));
            }

            const Bytes before(old.data(), from);
            if (from > 0 && to > 0) {
                const int expected = std::lexicographical_compare(old.begin(), old.end(), now.begin(), now.end())
                                         ? -1
                                         : (old == now ? 0 : 1);
                EXPECT_EQ(before.Compare(source), expected);
            } else {
                EXPECT_EQ(before.Compare(source), -1);
            }
        }
    }
}

// Texts a load takes from an arena (several of its blocks full) keep their
// bytes after the arena is gone, when they are moved, copied, released on
// another thread in any order, or set again, longer (out of the arena) or
// shorter (in their place); a block goes when its last text goes, once.
TEST_F(BytesTest, TextsFromAnArenaOutliveItAndOneAnother)
{
    const int lengths[] = {0, 8, 24, 25, 32, 100, 4096, 4097};
    std::vector<std::vector<std::uint8_t>> expected;
    std::vector<Bytes> texts;
    {
        auto arena = std::make_unique<CTextArena>();
        const CTextArena::CUse use(*arena);
        EXPECT_EQ(CTextArena::Current(), arena.get());
        {
            CTextArena inner;
            const CTextArena::CUse nested(inner);
            EXPECT_EQ(CTextArena::Current(), &inner);
            expected.push_back(Pattern(40, 1));
            texts.emplace_back(expected.back().data(), 40);
        }
        EXPECT_EQ(CTextArena::Current(), arena.get());
        for (int round = 0; round < 200; ++round) {
            for (int length : lengths) {
                expected.push_back(Pattern(length, round));
                texts.emplace_back(expected.back().data(), length);
            }
        }
        arena.reset();
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_TRUE(Holds(texts[i], expected[i])) << i;
    }
    EXPECT_EQ(CTextArena::Current(), nullptr);
    const std::vector<Bytes> copies = texts;
    const auto original = expected;

    std::vector<Bytes> away;
    for (std::size_t i = 1; i < texts.size(); i += 2)
        away.push_back(std::move(texts[i]));
    std::thread([&away] {
        while (!away.empty())
            away.pop_back();
    }).join();
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        const int length = static_cast<int>(expected[i].size());
        expected[i] = Pattern(i % 4 == 0 ? length + 9 : length / 2, 3);
        texts[i].SetBytes(expected[i]);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(Holds(texts[i], i % 2 ? std::vector<std::uint8_t>() : expected[i])) << i;
        EXPECT_TRUE(Holds(copies[i], original[i])) << i;
    }
}

// Records a load makes in its arena (a few blocks of them, their longer texts
// beside them) keep every byte after the arena is gone, whichever go first,
// deleted on another thread through the pointer a list holds; a copy of one,
// and a record made without an arena, is an ordinary heap record.
TEST_F(BytesTest, RecordsMadeInAnArenaOutliveItAndOneAnother)
{
    constexpr int kRecords = 12000;
    const int lengths[] = {0, 24, 40, 200};
    const auto value = [&](int r, int v) { return Pattern(lengths[(r + v) % 4], r * 16 + v); };
    const auto notes = [](int r) { return Pattern(r % 300, r); };
    const auto fill = [&](CRecord& record, int r) {
        for (int v = 0; v < CRecord::kValueCount; ++v)
            record.SetValue(v, Bytes(value(r, v).data(), static_cast<int>(value(r, v).size())));
        record.SetNotes(Bytes(notes(r).data(), static_cast<int>(notes(r).size())));
    };
    const auto holds = [&](const CRecord& record, int r) {
        for (int v = 0; v < CRecord::kValueCount; ++v)
            if (!Holds(record.GetValue(v), value(r, v)))
                return false;
        return Holds(record.GetNotes(), notes(r));
    };
    std::vector<CBaseItem*> items;
    {
        CTextArena arena;
        const CTextArena::CUse use(arena);
        for (int r = 0; r < kRecords; ++r) {
            auto* record = new CRecord(CRecord::Unfilled{});
            fill(*record, r);
            items.push_back(record);
        }
    }
    for (int r = kRecords; r < kRecords + 50; ++r) {
        auto* record = new CRecord(CRecord::Unfilled{});
        fill(*record, r);
        items.push_back(record);
    }
    const auto count = static_cast<int>(items.size());
    for (int r = 0; r < count; ++r)
        ASSERT_TRUE(holds(static_cast<const CRecord&>(*items[r]), r)) << r;

    std::vector<std::pair<int, CRecord*>> copies;
    for (int r = 0; r < count; r += 7)
        copies.emplace_back(r, new CRecord(static_cast<const CRecord&>(*items[r])));
    std::thread([&items] {
        for (std::size_t r = 1; r < items.size(); r += 2) {
            delete items[r];
            items[r] = nullptr;
        }
    }).join();
    for (int r = 0; r < count; r += 2) {
        auto& record = static_cast<CRecord&>(*items[r]);
        ASSERT_TRUE(holds(record, r)) << r;
        // Set again, longer (out of the arena) or shorter (in its place).
        const auto now = Pattern(r % 4 == 0 ? 300 : 16, r);
        record.SetNotes(Bytes(now.data(), static_cast<int>(now.size())));
        EXPECT_TRUE(Holds(record.GetNotes(), now)) << r;
        EXPECT_TRUE(Holds(record.GetValue(1), value(r, 1))) << r;
        delete items[r];
    }
    for (auto& [r, copy] : copies) {
        EXPECT_TRUE(holds(*copy, r)) << r;
        delete copy;
    }
}

// Arenas on several threads at once, each alone or all on one share: on a
// share they fill its blocks one after the other (about 2 MiB of texts from
// four threads take two blocks, where four arenas alone begin one each);
// every text keeps its bytes after its arena and the share are gone, and each
// block goes once its last text goes, whichever thread gives it back.
TEST_F(BytesTest, ArenasOnAShareFillItsBlocksTogether)
{
    constexpr int kThreads = 4;
    constexpr int kTexts = 5000;
    const auto pattern = [](int t, int i) { return Pattern(60 + (i % 5) * 20, t * kTexts + i); };
    struct SCase
    {
        bool shared;
        std::size_t blocks;
    };
    for (const SCase c : {SCase{true, 2}, SCase{false, kThreads}}) {
        SCOPED_TRACE(c.shared ? "on a share" : "alone");
        const std::size_t before = CTextArena::BlocksInUse();
        std::vector<std::vector<Bytes>> texts(kThreads);
        {
            auto share = std::make_unique<CTextArena::CShare>();
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    CTextArena arena = c.shared ? CTextArena(*share) : CTextArena();
                    const CTextArena::CUse use(arena);
                    // All at once, so that they take their stretches in turns.
                    ready.fetch_add(1);
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    for (int i = 0; i < kTexts; ++i) {
                        const auto bytes = pattern(t, i);
                        texts[t].emplace_back(bytes.data(), static_cast<int>(bytes.size()));
                    }
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            share.reset();
        }
        EXPECT_EQ(CTextArena::BlocksInUse() - before, c.blocks);
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kTexts; ++i)
                ASSERT_TRUE(Holds(texts[t][i], pattern(t, i))) << t << " " << i;

        // Every other text given back on other threads, then the rest from
        // the last: the blocks stay until their last text goes.
        std::vector<std::thread> givers;
        for (int t = 0; t < kThreads; ++t)
            givers.emplace_back([&texts, t] {
                for (std::size_t i = 0; i < texts[t].size(); i += 2)
                    texts[t][i] = Bytes();
            });
        for (std::thread& giver : givers)
            giver.join();
        EXPECT_EQ(CTextArena::BlocksInUse() - before, c.blocks);
        for (int t = kThreads - 1; t >= 0; --t)
            for (int i = 1; i < kTexts; i += 2)
                ASSERT_TRUE(Holds(texts[t][i], pattern(t, i)));
        texts.clear();
        EXPECT_EQ(CTextArena::BlocksInUse(), before);
    }
}
