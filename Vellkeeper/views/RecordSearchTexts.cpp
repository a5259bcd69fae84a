#include "views/RecordSearchTexts.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/ItemChanges.h"
#include "core/ParallelSort.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/SideBySide.h"
#include "platform/Cpus.h"
#include "platform/PresentPages.h"
#include "platform/TextCodec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Between the texts of one record: no text holds a zero unit (a stored text
// ends at its first one), and a search text that holds one finds nothing, so
// a match never spans two values.
constexpr char16_t kTextBreak = 0x0000;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Fewer records than this are read on the calling thread alone.
constexpr std::size_t kCopiesPerThread = 1024;
constexpr unsigned kMostThreads = 8;
// The memory of one block; a larger copy gets a block of its own.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// Dropped copies leave wiped gaps; past this much, and past the live copies'
// size, every copy is made again rather than the gaps kept.
constexpr std::size_t kMostGapUnits = std::size_t{4} << 20;
// The walk that follows the list is split over threads from this many
// records each, up to this many threads, and asks this far ahead for memory.
constexpr std::size_t kSyncPerThread = 16384;
constexpr std::size_t kMostSyncThreads = 4;
constexpr std::size_t kSyncAhead = 8;
// A scan of the copies takes a thread for this many blocks, up to this many.
constexpr std::size_t kBlocksPerThread = 4;
constexpr std::size_t kMostScanThreads = 4;
// The ten values, then the notes.
constexpr int kTexts = CRecord::kValueCount + 1;

// The parts the walk that follows a list of `count` records is split into.
std::size_t SyncParts(std::size_t count)
{
    return std::clamp<std::size_t>(count / kSyncPerThread, 1, platform::WorkerThreads(kMostSyncThreads));
}

// Walks the list's records in `parts` parts side by side, each asking ahead
// for memory (the walk waits mostly for it); `visit(part, i, item)` returns
// false to end its part.
template <typename Visit> void WalkSideBySide(const CRecordList& records, std::size_t count, std::size_t parts, Visit visit)
{
    vk::RunSideBySide(parts, [&](std::size_t part) {
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            if (i + kSyncAhead < end)
                __builtin_prefetch(records.GetAt(static_cast<int>(i + kSyncAhead)));
            if (!visit(part, i, records.GetAt(static_cast<int>(i))))
                return;
        }
    });
}

template <typename Unit> void WipeBuffer(Unit* data, std::size_t count)
{
    if (data && count)
        ::explicit_bzero(data, count * sizeof(Unit));
}

// Sizes a reused buffer; one that must grow is wiped before its memory goes.
template <typename Buffer> void ResizeWiping(Buffer& buffer, std::size_t size)
{
    if (size > buffer.capacity()) {
        Buffer larger;
        larger.reserve(std::max(size, 2 * buffer.capacity()));
        buffer.resize(buffer.capacity());
        WipeBuffer(buffer.data(), buffer.size());
        buffer.swap(larger);
    }
    buffer.resize(size);
}

template <typename Buffer> void WipeCapacity(Buffer& buffer)
{
    buffer.resize(buffer.capacity());
    WipeBuffer(buffer.data(), buffer.size());
}

// Room for `size` units, keeping the content; memory that must go is wiped.
template <typename Buffer> void ReserveWiping(Buffer& buffer, std::size_t size)
{
    if (size <= buffer.capacity())
        return;
    Buffer larger;
    larger.reserve(std::max(size, 2 * buffer.capacity()));
    larger.assign(buffer);
    WipeCapacity(buffer);
    buffer.swap(larger);
}

unsigned Workers(std::size_t records)
{
    const unsigned cores = platform::WorkerThreads(kMostThreads);
    return static_cast<unsigned>(std::clamp<std::size_t>(records / kCopiesPerThread, 1, cores));
}

// Runs work(w, take) on `workers` threads, the first being the calling
// one, and returns once all have ended. take(begin, end) hands out the next
// run of [0, count), false when none is left: a worker that starts late or
// is held up by a busy machine does less, not the others wait for it.
template <typename Work> void RunWorkers(std::size_t count, const Work& work)
{
    constexpr std::size_t kRun = 128;
    std::atomic<std::size_t> next{0};
    const auto take = [&next, count](std::size_t& begin, std::size_t& end) {
        begin = next.fetch_add(kRun, std::memory_order_relaxed);
        end = std::min(count, begin + kRun);
        return begin < count;
    };
    vk::RunSideBySide(Workers(count), [&](std::size_t w) { work(static_cast<unsigned>(w), take); });
}

// Where the needle first starts in hay at or after from, or kNone. Blocks of
// starts are tested at once on the needle's first and last unit; only where
// both match are the units between compared.
template <typename Unit>
std::size_t Find(const Unit* hay, std::size_t size, std::size_t from, std::basic_string_view<Unit> needle)
{
    const std::size_t length = needle.size();
    if (length == 0)
        return from <= size ? from : kNone;
    if (length > size)
        return kNone;
    const std::size_t last = size - length;  // the last possible start
    const Unit* n = needle.data();
    const Unit first = n[0];
    const Unit final = n[length - 1];
    const std::size_t middle = length > 2 ? (length - 2) * sizeof(Unit) : 0;
    std::size_t at = from;
#if defined(__SSE2__)
    constexpr std::size_t kLanes = 16 / sizeof(Unit);
    constexpr unsigned kLaneBits = (1u << sizeof(Unit)) - 1;
    const auto spread = [](Unit unit) {
        if constexpr (sizeof(Unit) == 1)
            return _mm_set1_epi8(static_cast<char>(unit));
        else
            return _mm_set1_epi16(static_cast<short>(unit));
    };
    const auto equal = [](__m128i a, __m128i b) {
        if constexpr (sizeof(Unit) == 1)
            return _mm_cmpeq_epi8(a, b);
        else
            return _mm_cmpeq_epi16(a, b);
    };
    const __m128i firsts = spread(first);
    const __m128i finals = spread(final);
    for (; at + kLanes <= last + 1; at += kLanes) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + length - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(equal(a, firsts), equal(b, finals))));
        while (mask != 0) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
            const std::size_t start = at + bit / sizeof(Unit);
            if (middle == 0 || std::memcmp(hay + start + 1, n + 1, middle) == 0)
                return start;
            mask &= ~(kLaneBits << bit);
        }
    }
#endif
    for (; at <= last; ++at)
        if (hay[at] == first && hay[at + length - 1] == final &&
            (middle == 0 || std::memcmp(hay + at + 1, n + 1, middle) == 0))
            return at;
    return kNone;
}

// Which units a copy holds, roughly, one bit each: a letter a-z or a digit
// has a bit of its own, any other unit shares one of the other 28 with others.
// A copy can hold a text only when it holds each of the text's bits; it holds
// a text of one letter or digit exactly when it holds that bit.
constexpr std::uint64_t UnitBit(char16_t unit)
{
    if (unit >= u'a' && unit <= u'z')
        return std::uint64_t{1} << (unit - u'a');
    if (unit >= u'0' && unit <= u'9')
        return std::uint64_t{1} << (26 + unit - u'0');
    return std::uint64_t{1} << (36 + unit % 28);
}
constexpr bool HasOwnBit(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'); }

// The bits of every unit below U+0100, the break between texts none.
constexpr std::array<std::uint64_t, 256> kByteBits = [] {
    std::array<std::uint64_t, 256> bits{};
    for (unsigned unit = 1; unit < 256; ++unit)
        bits[unit] = UnitBit(static_cast<char16_t>(unit));
    return bits;
}();

std::uint64_t UnitBits(std::string_view text)
{
    // Four masks side by side: one chain of ORs would wait on itself.
    std::uint64_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (; i + 4 <= text.size(); i += 4) {
        m0 |= kByteBits[bytes[i]];
        m1 |= kByteBits[bytes[i + 1]];
        m2 |= kByteBits[bytes[i + 2]];
        m3 |= kByteBits[bytes[i + 3]];
    }
    for (; i < text.size(); ++i)
        m0 |= kByteBits[bytes[i]];
    return m0 | m1 | m2 | m3;
}

std::uint64_t UnitBits(std::u16string_view text)
{
    std::uint64_t bits = 0;
    for (const char16_t unit : text)
        bits |= unit < 256 ? kByteBits[unit] : UnitBit(unit);
    return bits;
}

// The letters U+00C0-U+00FF (and the two signs among them), a bit each: a
// copy holds such a unit exactly when it holds its bit.
constexpr bool IsLatinUnit(char16_t unit) { return unit >= 0xC0 && unit <= 0xFF; }

template <typename Unit> std::uint64_t LatinBits(std::basic_string_view<Unit> text)
{
    // No branch on each unit: most are not such letters.
    std::uint64_t bits = 0;
    for (const Unit unit : text) {
        const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(unit));
        const std::uint64_t bit = std::uint64_t{1} << ((u - 0xC0) & 63);
        bits |= IsLatinUnit(static_cast<char16_t>(u)) ? bit : 0;
    }
    return bits;
}

// Makes one record's copy at a time in buffers that grow once and are used
// again for every record, and wiped at the end.
class CCopyMaker
{
public:
    explicit CCopyMaker(const CBlowfish& cipher) : m_cipher(cipher) {}
    ~CCopyMaker()
    {
        WipeCapacity(m_plain);
        WipeCapacity(m_narrow);
        WipeCapacity(m_wide);
        WipeCapacity(m_lowered);
    }
    CCopyMaker(const CCopyMaker&) = delete;
    CCopyMaker& operator=(const CCopyMaker&) = delete;

    // Each value as the wallet reads it (the UTF-8 text up to its first
    // zero byte), then the break, then the notes, each text lower-cased on
    // its own as QString::toLower does. Texts of ASCII alone, most of them,
    // are lower-cased here.
    void Make(const CRecord& record)
    {
        Decrypt(record);
        bool ascii = true;
        std::size_t units = CRecord::kValueCount;
        for (int t = 0; t < kTexts; ++t) {
            const char* text = m_plain.data() + m_begin[t];
            unsigned char any = 0;
            for (std::size_t i = 0; i < m_length[t]; ++i)
                any |= static_cast<unsigned char>(text[i]);
            ascii = ascii && any < 0x80;
            units += m_length[t];
        }
        if (ascii) {
            ResizeWiping(m_narrow, units);
            char* out = m_narrow.data();
            for (int t = 0; t < kTexts; ++t) {
                const char* text = m_plain.data() + m_begin[t];
                for (std::size_t i = 0; i < m_length[t]; ++i) {
                    const char c = text[i];
                    *out++ = static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c | 0x20) : c;
                }
                if (t < CRecord::kValueCount)
                    *out++ = static_cast<char>(kTextBreak);
            }
            m_isWide = false;
            return;
        }
        LowerWide();
    }
    // Whether one of the record's texts, lower-cased, satisfies `match`
    // (called with a one-byte or a two-byte text). The title is decrypted
    // alone first: most short searches find it there, and then the rest is
    // never decrypted.
    template <typename Match> bool AnyText(const CRecord& record, const Match& match)
    {
        const UserBytes& title = record.GetValue(0);
        const std::size_t whole = static_cast<std::size_t>(title.Length()) & ~std::size_t{7};
        if (whole > 0) {
            ResizeWiping(m_plain, whole);
            m_cipher.DecryptBlocks(title.Data(), m_plain.data(), whole);
            const void* zero = std::memchr(m_plain.data(), 0, whole);
            const std::size_t length =
                zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - m_plain.data()) : whole;
            if (TextMatches(m_plain.data(), length, match))
                return true;
        }
        Decrypt(record);
        for (int t = 1; t < kTexts; ++t)
            if (TextMatches(m_plain.data() + m_begin[t], m_length[t], match))
                return true;
        return false;
    }
    bool IsWide() const { return m_isWide; }
    std::string_view Narrow() const { return m_narrow; }
    // Records lie all over the heap: those a few steps ahead are asked for
    // early, where their texts are kept first and, a few steps on, the texts.
    static void PrefetchPlaces(const CRecord& record)
    {
        const auto* begin = reinterpret_cast<const char*>(&record.GetValue(0));
        const auto* end = reinterpret_cast<const char*>(&record.GetNotes() + 1);
        for (const char* line = begin; line < end; line += 64)
            __builtin_prefetch(line);
    }
    static void PrefetchTexts(const CRecord& record)
    {
        for (int t = 0; t < kTexts; ++t)
            __builtin_prefetch(Text(record, t).Data());
    }
    std::u16string_view Wide() const { return m_lowered; }

private:
    // All the record's texts decrypted in one pass: each text's whole
    // blocks from a block boundary, so the cipher works on many at once.
    void Decrypt(const CRecord& record)
    {
        std::size_t total = 0;
        for (int t = 0; t < kTexts; ++t) {
            m_begin[t] = total;
            total += static_cast<std::size_t>(Text(record, t).Length()) & ~std::size_t{7};
        }
        m_sealed.resize(total);
        for (int t = 0; t < kTexts; ++t) {
            const UserBytes& bytes = Text(record, t);
            const std::size_t whole = (t + 1 < kTexts ? m_begin[t + 1] : total) - m_begin[t];
            if (whole)
                std::memcpy(m_sealed.data() + m_begin[t], bytes.Data(), whole);
        }
        ResizeWiping(m_plain, total);
        m_cipher.DecryptBlocks(m_sealed.data(), m_plain.data(), total);
        for (int t = 0; t < kTexts; ++t) {
            const std::size_t whole = (t + 1 < kTexts ? m_begin[t + 1] : total) - m_begin[t];
            const void* zero = std::memchr(m_plain.data() + m_begin[t], 0, whole);
            m_length[t] = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - (m_plain.data() + m_begin[t]))
                               : whole;
        }
    }

    template <typename Match> bool TextMatches(const char* text, std::size_t length, const Match& match)
    {
        if (length == 0)
            return false;
        unsigned char any = 0;
        for (std::size_t i = 0; i < length; ++i)
            any |= static_cast<unsigned char>(text[i]);
        if (any < 0x80) {
            ResizeWiping(m_narrow, length);
            for (std::size_t i = 0; i < length; ++i) {
                const char c = text[i];
                m_narrow[i] = static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c | 0x20) : c;
            }
            return match(std::string_view(m_narrow));
        }
        m_wide.clear();
        ReserveWiping(m_wide, length);
        platform::AppendUtf8AsUtf16(std::string_view(text, length), m_wide);
        const QString plain = QString::fromRawData(reinterpret_cast<const QChar*>(m_wide.data()),
                                                   static_cast<qsizetype>(m_wide.size()));
        QString lower = plain.toLower();
        const bool hit = match(std::u16string_view(reinterpret_cast<const char16_t*>(lower.constData()),
                                                   static_cast<std::size_t>(lower.size())));
        if (lower.constData() != plain.constData())
            WipeBuffer(lower.data(), static_cast<std::size_t>(lower.size()));
        return hit;
    }

    static const UserBytes& Text(const CRecord& record, int t)
    {
        return t < CRecord::kValueCount ? record.GetValue(t) : record.GetNotes();
    }

    // Any other record goes through UTF-16 and QString's lower-casing, one
    // text at a time (a lower-cased text can be longer); the result is kept
    // one byte a unit when it fits.
    void LowerWide()
    {
        m_lowered.clear();
        for (int t = 0; t < kTexts; ++t) {
            // UTF-8 never takes fewer bytes than UTF-16 units: no growth below.
            m_wide.clear();
            ReserveWiping(m_wide, m_length[t]);
            platform::AppendUtf8AsUtf16(std::string_view(m_plain.data() + m_begin[t], m_length[t]), m_wide);
            if (!m_wide.empty()) {
                const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(m_wide.data()),
                                                          static_cast<qsizetype>(m_wide.size()));
                QString lower = text.toLower();
                const auto* l = reinterpret_cast<const char16_t*>(lower.constData());
                const auto count = static_cast<std::size_t>(lower.size());
                ReserveWiping(m_lowered, m_lowered.size() + count + 1);
                m_lowered.append(l, count);
                if (lower.constData() != text.constData())
                    WipeBuffer(lower.data(), count);
            }
            if (t < CRecord::kValueCount) {
                ReserveWiping(m_lowered, m_lowered.size() + 1);
                m_lowered.push_back(kTextBreak);
            }
        }
        const std::size_t count = m_lowered.size();
        m_isWide = !std::all_of(m_lowered.begin(), m_lowered.end(), [](char16_t unit) { return unit < 0x100; });
        if (!m_isWide) {
            ResizeWiping(m_narrow, count);
            std::transform(m_lowered.begin(), m_lowered.end(), m_narrow.begin(),
                           [](char16_t unit) { return static_cast<char>(unit); });
        }
    }

    const CBlowfish& m_cipher;
    std::vector<std::uint8_t> m_sealed;  // encrypted: not wiped
    std::string m_plain;
    std::array<std::size_t, kTexts> m_begin{};
    std::array<std::size_t, kTexts> m_length{};
    std::string m_narrow;
    std::u16string m_wide;
    std::u16string m_lowered;
    bool m_isWide = false;
};

} // namespace

// One worker's way into the blocks: it fills one block of each width at a
// time, taken from those with room or made, and hands back what has room.
class CRecordSearchTexts::CWorkerBlocks
{
    // A copy takes at least a unit for each text (the breaks and its closing
    // zero), so a slot can number every copy of a block; a larger copy has a
    // block of its own.
    static_assert(kBlockBytes / kTexts < (std::size_t{1} << SSlot::kCopyBits));
    static_assert(sizeof(void*) != 8 || sizeof(SSlot) == 24);

public:
    explicit CWorkerBlocks(CRecordSearchTexts& owner) : m_owner(owner) {}
    ~CWorkerBlocks()
    {
        const std::lock_guard<std::mutex> hold(m_owner.m_blocksLock);
        for (int wide = 0; wide < 2; ++wide)
            if (m_current[wide] >= 0 && m_owner.m_blocks[static_cast<std::size_t>(m_current[wide])]->Room() > 64)
                m_owner.m_open[wide].push_back(m_current[wide]);
    }
    CWorkerBlocks(const CWorkerBlocks&) = delete;
    CWorkerBlocks& operator=(const CWorkerBlocks&) = delete;

    // Appends the copy of the slot's record; false when no block can be
    // had (more than slots can name), and the record stays without one.
    template <typename Unit> bool Append(std::basic_string_view<Unit> copy, std::size_t slot)
    {
        constexpr int wide = sizeof(Unit) == 2 ? 1 : 0;
        if ((!m_block[wide] || m_block[wide]->Room() < copy.size() + 1) && !Take(wide, copy.size() + 1))
            return false;
        SBlock& block = *m_block[wide];
        Unit* out = reinterpret_cast<Unit*>(block.memory.data.get()) + block.used;
        std::copy(copy.begin(), copy.end(), out);
        out[copy.size()] = 0;
        block.used += copy.size() + 1;
        block.starts.push_back(static_cast<std::uint32_t>(block.used));
        block.owners.push_back(static_cast<std::int32_t>(slot));
        block.bits.push_back(UnitBits(copy));
        if (const std::uint64_t latin = LatinBits(copy)) {
            block.latinCopies.push_back(static_cast<std::uint32_t>(block.owners.size() - 1));
            block.latinBits.push_back(latin);
        }
        m_owner.m_slots[slot].SetCopy(static_cast<std::size_t>(m_current[wide]), block.owners.size() - 1);
        units += copy.size() + 1;
        ++copies;
        return true;
    }

    std::size_t units = 0;
    std::size_t copies = 0;

private:
    bool Take(int wide, std::size_t units)
    {
        const std::lock_guard<std::mutex> hold(m_owner.m_blocksLock);
        std::vector<int>& open = m_owner.m_open[wide];
        while (!open.empty()) {
            const int index = open.back();
            open.pop_back();
            if (m_owner.m_blocks[static_cast<std::size_t>(index)]->Room() >= units) {
                Use(wide, index);
                return true;
            }
        }
        if (m_owner.m_blocks.size() >= SSlot::kMostBlocks)
            return false;
        auto block = std::make_unique<SBlock>();
        block->wide = wide != 0;
        block->memory = m_owner.TakeMemory(std::max(kBlockBytes, units * (wide ? 2 : 1)));
        block->starts.push_back(0);
        m_owner.m_blocks.push_back(std::move(block));
        Use(wide, static_cast<int>(m_owner.m_blocks.size() - 1));
        return true;
    }
    void Use(int wide, int index)
    {
        m_current[wide] = index;
        m_block[wide] = m_owner.m_blocks[static_cast<std::size_t>(index)].get();
    }

    CRecordSearchTexts& m_owner;
    int m_current[2] = {-1, -1};
    SBlock* m_block[2] = {nullptr, nullptr};
};

// The lower-cased search text, and the same one byte a unit when it fits:
// only then can it be in a one-byte copy. One that holds a zero unit is in
// no text.
struct CRecordSearchTexts::SNeedle
{
    explicit SNeedle(const QString& lowered)
        : wide(reinterpret_cast<const char16_t*>(lowered.utf16()), static_cast<std::size_t>(lowered.size()))
    {
        possible = wide.find(kTextBreak) == std::u16string_view::npos;
        fitsNarrow = possible && std::all_of(wide.begin(), wide.end(), [](char16_t unit) { return unit < 0x100; });
        if (fitsNarrow)
            for (const char16_t unit : wide)
                narrow.push_back(static_cast<char>(unit));
        bits = UnitBits(wide);
        byBitsAlone = wide.size() == 1 && HasOwnBit(wide[0]);
        if (wide.size() == 1 && IsLatinUnit(wide[0]))
            latinBit = std::uint64_t{1} << (wide[0] - 0xC0);
    }
    std::u16string_view wide;
    std::string narrow;
    bool possible = true;
    bool fitsNarrow = false;
    std::uint64_t bits = 0;  // of every unit
    bool byBitsAlone = false;  // a copy with the bits holds the needle
    std::uint64_t latinBit = 0;  // a letter U+00C0-U+00FF alone: its bit among a copy's latinBits

    bool In(std::string_view text) const
    {
        return fitsNarrow && Find(text.data(), text.size(), 0, std::string_view(narrow)) != kNone;
    }
    bool In(std::u16string_view text) const { return possible && Find(text.data(), text.size(), 0, wide) != kNone; }
    // Whether a copy with these bits may hold the needle (surely does, when
    // byBitsAlone).
    bool MayBeIn(std::uint64_t copyBits) const { return (copyBits & bits) == bits; }
};

CRecordSearchTexts::~CRecordSearchTexts() { Wipe(); }

CRecordSearchTexts::SMemory CRecordSearchTexts::TakeMemory(std::size_t bytes)
{
    if (bytes == kBlockBytes && !m_spare.empty()) {
        SMemory memory = std::move(m_spare.back());
        m_spare.pop_back();
        return memory;
    }
    return {std::unique_ptr<unsigned char[]>(new unsigned char[bytes]), bytes};
}

void CRecordSearchTexts::ReleaseBlock(SBlock& block)
{
    WipeBuffer(block.memory.data.get(), block.used * (block.wide ? 2 : 1));
    WipeBuffer(block.bits.data(), block.bits.size());
    WipeBuffer(block.latinBits.data(), block.latinBits.size());
    if (block.memory.bytes == kBlockBytes)
        m_spare.push_back(std::move(block.memory));
}

void CRecordSearchTexts::Wipe()
{
    for (const auto& block : m_blocks)
        ReleaseBlock(*block);
    m_blocks.clear();
    m_open[0].clear();
    m_open[1].clear();
    m_slots.clear();
    m_forgotten.clear();
    m_missing = m_liveCopies = m_liveUnits = m_deadUnits = 0;
    m_lastCandidates.clear();
    m_lastSlots.clear();
    m_lastSlotsValid = false;
    m_uniqueKnown = false;
    m_followed = nullptr;
}

void CRecordSearchTexts::Forget(const CUID& uid)
{
    if (m_liveCopies > 0)
        m_forgotten.insert(uid);
}

void CRecordSearchTexts::Drop(std::size_t slot)
{
    SSlot& place = m_slots[slot];
    if (!place.HasCopy())
        return;
    SBlock& block = *m_blocks[place.Block()];
    const std::size_t copy = place.Copy();
    const std::size_t begin = block.starts[copy];
    const std::size_t units = block.starts[copy + 1] - begin;
    WipeBuffer(block.memory.data.get() + begin * (block.wide ? 2 : 1), units * (block.wide ? 2 : 1));
    block.owners[copy] = -1;
    block.bits[copy] = 0;
    place.DropCopy();
    m_liveUnits -= units;
    m_deadUnits += units;
    --m_liveCopies;
    ++m_missing;
}

void CRecordSearchTexts::Sync(const CRecordList& records)
{
    const auto count = static_cast<std::size_t>(std::max(records.GetCount(), 0));
    // Nothing noted since the last walk of this list: every slot still
    // holds its record as it was.
    const std::uint64_t mark = vk::ItemsChangeMark();
    const bool unchanged = m_followed == &records && m_followedMark == mark && count == m_slots.size();
    bool sameOrder = count == m_slots.size();
    if (sameOrder && !unchanged) {
        // Every keystroke comes here: the walk waits mostly for each record's
        // memory, so it is split over threads (which only read) and the
        // records whose time stamp moved are dropped after.
        const std::size_t parts = SyncParts(count);
        std::vector<std::vector<std::size_t>> stamped(parts);
        std::atomic<bool> reordered{false};
        WalkSideBySide(records, count, parts, [&](std::size_t part, std::size_t i, const CBaseItem* item) {
            const SSlot& slot = m_slots[i];
            if (item != slot.record || item->GetUID() != slot.uid) {
                reordered.store(true, std::memory_order_relaxed);
                return false;
            }
            if (item->GetTimeStamp() != slot.timeStamp)
                stamped[part].push_back(i);
            return (i & 1023) != 0 || !reordered.load(std::memory_order_relaxed);
        });
        sameOrder = !reordered.load();
        if (sameOrder)
            for (const auto& part : stamped)
                for (const std::size_t i : part) {
                    Drop(i);
                    m_slots[i].timeStamp = records.GetAt(static_cast<int>(i))->GetTimeStamp();
                }
    }
    if (!sameOrder)
        Reassociate(records);
    m_followed = &records;
    m_followedMark = mark;
    if (!m_forgotten.empty()) {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].HasCopy() && m_forgotten.count(m_slots[i].uid))
                Drop(i);
        m_forgotten.clear();
    }
    if (m_deadUnits > kMostGapUnits && m_deadUnits > m_liveUnits) {
        // Made again from scratch: the slots stay, every copy goes.
        std::vector<SSlot> table = std::move(m_slots);
        Wipe();
        for (SSlot& slot : table)
            slot.DropCopy();
        m_slots = std::move(table);
        m_missing = m_slots.size();
        m_followed = &records;
        m_followedMark = mark;
    }
}

void CRecordSearchTexts::Reassociate(const CRecordList& records)
{
    const auto count = static_cast<std::size_t>(std::max(records.GetCount(), 0));
    if (m_liveCopies == 0) {
        // No copy to carry over (a list shown for the first time): each slot
        // is its record alone, so the walk is split over threads as above.
        std::vector<SSlot> table(count);
        WalkSideBySide(records, count, SyncParts(count), [&](std::size_t, std::size_t i, const CBaseItem* item) {
            const auto* record = static_cast<const CRecord*>(item);
            table[i].record = record;
            table[i].uid = record->GetUID();
            table[i].timeStamp = record->GetTimeStamp();
            return true;
        });
        m_missing = count;
        m_slots = std::move(table);
        m_lastSlotsValid = false;
        m_uniqueKnown = false;
        return;
    }
    // The first slot of each identifier, as look-ups find.
    std::unordered_map<CUID, std::size_t, CUIDHash> was;
    was.reserve(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        was.emplace(m_slots[i].uid, i);
    std::vector<SSlot> table(count);
    std::vector<std::int32_t> movedTo(m_slots.size(), -1);
    m_missing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(static_cast<int>(i)));
        SSlot& slot = table[i];
        slot.record = record;
        slot.uid = record->GetUID();
        slot.timeStamp = record->GetTimeStamp();
        const auto old = was.find(slot.uid);
        if (old != was.end()) {
            const SSlot& before = m_slots[old->second];
            if (before.HasCopy() && before.record == record && before.timeStamp == slot.timeStamp &&
                movedTo[old->second] < 0) {
                movedTo[old->second] = static_cast<std::int32_t>(i);
                slot.place = before.place;
                m_blocks[slot.Block()]->owners[slot.Copy()] = static_cast<std::int32_t>(i);
                continue;
            }
        }
        ++m_missing;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (movedTo[i] < 0 && m_slots[i].HasCopy()) {
            Drop(i);
            --m_missing;  // counted with the new slots
        }
    m_slots = std::move(table);
    m_lastSlotsValid = false;
    m_uniqueKnown = false;
}

bool CRecordSearchTexts::Make(const CRecordList& records, std::size_t most)
{
    if (static_cast<std::size_t>(std::max(records.GetCount(), 0)) != m_slots.size())
        Sync(records);
    if (m_missing == 0)
        return true;
    std::vector<std::size_t> todo;
    for (int attempt = 0; attempt < 2; ++attempt) {
        todo.clear();
        bool moved = false;
        for (std::size_t i = 0; i < m_slots.size() && todo.size() < most; ++i) {
            if (m_slots[i].HasCopy())
                continue;
            todo.push_back(i);
            moved = moved || records.GetAt(static_cast<int>(i)) != m_slots[i].record;
        }
        if (!moved)
            break;
        Sync(records);
    }
    // Under the item lock the key cannot change: its schedule is fetched once.
    const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
    if (!cipher || todo.empty())
        return true;
    std::vector<std::size_t> units(Workers(todo.size()), 0);
    std::vector<std::size_t> made(units.size(), 0);
    std::vector<std::uint8_t> renamed(units.size(), 0);
    RunWorkers(todo.size(), [&](unsigned w, const auto& take) {
        CWorkerBlocks blocks(*this);
        CCopyMaker maker(*cipher);
        std::size_t begin = 0, end = 0;
        while (take(begin, end)) {
            for (std::size_t k = begin; k < end; ++k) {
                if (k + 8 < end)
                    CCopyMaker::PrefetchPlaces(*m_slots[todo[k + 8]].record);
                if (k + 4 < end)
                    CCopyMaker::PrefetchTexts(*m_slots[todo[k + 4]].record);
                SSlot& slot = m_slots[todo[k]];
                // The copy is of the record as it is now.
                const CRecord& record = *slot.record;
                if (record.GetUID() != slot.uid) {
                    slot.uid = record.GetUID();
                    renamed[w] = 1;
                }
                slot.timeStamp = record.GetTimeStamp();
                maker.Make(record);
                if (maker.IsWide())
                    blocks.Append(maker.Wide(), todo[k]);
                else
                    blocks.Append(maker.Narrow(), todo[k]);
            }
        }
        units[w] = blocks.units;
        made[w] = blocks.copies;
    });
    std::size_t copies = 0;
    for (std::size_t w = 0; w < units.size(); ++w) {
        m_liveUnits += units[w];
        copies += made[w];
    }
    if (std::find(renamed.begin(), renamed.end(), 1) != renamed.end())
        m_lastSlotsValid = m_uniqueKnown = false;
    m_liveCopies += copies;
    m_missing -= copies;
    // Ahead of the first search, which then need not.
    LearnWhetherUnique();
    // Records left without a copy for want of blocks are read by each
    // search: the next step would fare no better.
    return m_missing == 0 || copies < todo.size();
}

void CRecordSearchTexts::Update(const CRecordList& records)
{
    Sync(records);
    Make(records);
}

void CRecordSearchTexts::Follow(const CRecordList& records)
{
    Sync(records);
    LearnWhetherUnique();
}

void CRecordSearchTexts::LearnWhetherUnique()
{
    if (m_uniqueKnown)
        return;
    std::vector<std::uint64_t> keys(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        std::memcpy(&keys[i], m_slots[i].uid.Data(), sizeof keys[i]);
    // A large list's first search would wait for this: sorted over threads.
    vk::ParallelStableSort(keys.begin(), keys.end(), std::less<>(), platform::WorkerThreads(kMostSyncThreads));
    m_unique = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    m_uniqueKnown = true;
}

const std::vector<int>& CRecordSearchTexts::SlotsOf(const std::vector<CUID>& candidates,
                                                    const PositionsOf& positionsOf)
{
    // Identifiers are plain bytes: compared as one run.
    static_assert(std::is_trivially_copyable_v<CUID> && sizeof(CUID) == CUID::Size());
    if (m_lastSlotsValid && candidates.size() == m_lastCandidates.size() &&
        (candidates.empty() ||
         std::memcmp(candidates.data(), m_lastCandidates.data(), candidates.size() * sizeof(CUID)) == 0))
        return m_lastSlots;
    LearnWhetherUnique();
    m_lastSlots.assign(candidates.size(), -1);
    // Candidates are mostly the list itself, or part of it, in its order:
    // each is found a little further on. A few that are not send the rest
    // to a look-up.
    std::size_t k = 0;
    if (m_unique) {
        std::size_t next = 0;
        int misses = 0;
        for (; k < candidates.size() && misses < 8; ++k) {
            std::size_t p = next;
            while (p < m_slots.size() && m_slots[p].uid != candidates[k])
                ++p;
            if (p < m_slots.size()) {
                m_lastSlots[k] = static_cast<int>(p);
                next = p + 1;
            } else {
                ++misses;
                m_lastSlots[k] = -2;  // looked up below
            }
        }
    }
    std::vector<std::size_t> lookUp;
    for (std::size_t j = 0; j < candidates.size(); ++j)
        if (j >= k || m_lastSlots[j] == -2)
            lookUp.push_back(j);
    if (!lookUp.empty()) {
        std::vector<CUID> uids;
        uids.reserve(lookUp.size());
        for (const std::size_t j : lookUp)
            uids.push_back(candidates[j]);
        std::vector<int> positions;
        if (positionsOf) {
            positions = positionsOf(uids);
        } else {
            std::unordered_map<CUID, int, CUIDHash> first;
            first.reserve(m_slots.size());
            for (std::size_t i = 0; i < m_slots.size(); ++i)
                first.emplace(m_slots[i].uid, static_cast<int>(i));
            for (const CUID& uid : uids) {
                const auto it = first.find(uid);
                positions.push_back(it == first.end() ? -1 : it->second);
            }
        }
        for (std::size_t n = 0; n < lookUp.size(); ++n) {
            const int p = n < positions.size() ? positions[n] : -1;
            const bool valid = p >= 0 && static_cast<std::size_t>(p) < m_slots.size() &&
                               m_slots[static_cast<std::size_t>(p)].uid == uids[n];
            m_lastSlots[lookUp[n]] = valid ? p : -1;
        }
    }
    m_lastCandidates = candidates;
    m_lastSlotsValid = true;
    return m_lastSlots;
}

bool CRecordSearchTexts::CopyHolds(std::size_t slot, const SNeedle& needle) const
{
    const SSlot& place = m_slots[slot];
    const SBlock& block = *m_blocks[place.Block()];
    const std::size_t copy = place.Copy();
    if (!needle.MayBeIn(block.bits[copy]))
        return false;
    if (needle.byBitsAlone)
        return needle.possible;
    const std::size_t begin = block.starts[copy];
    const std::size_t length = block.starts[copy + 1] - 1 - begin;
    if (block.wide)
        return needle.In(std::u16string_view(reinterpret_cast<const char16_t*>(block.memory.data.get()) + begin, length));
    return needle.In(std::string_view(reinterpret_cast<const char*>(block.memory.data.get()) + begin, length));
}

std::vector<std::uint8_t> CRecordSearchTexts::ReadAndMatch(const std::vector<std::size_t>& which,
                                                           const SNeedle& needle) const
{
    std::vector<std::uint8_t> holds(which.size(), 0);
    const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
    if (!cipher || which.empty())
        return holds;
    RunWorkers(which.size(), [&](unsigned, const auto& take) {
        CCopyMaker maker(*cipher);
        std::size_t begin = 0, end = 0;
        while (take(begin, end))
            for (std::size_t k = begin; k < end; ++k) {
                if (k + 8 < end)
                    CCopyMaker::PrefetchPlaces(*m_slots[which[k + 8]].record);
                if (k + 4 < end)
                    CCopyMaker::PrefetchTexts(*m_slots[which[k + 4]].record);
                holds[k] = maker.AnyText(*m_slots[which[k]].record, [&needle](auto text) { return needle.In(text); });
            }
    });
    return holds;
}

void CRecordSearchTexts::MarkHits(const SNeedle& needle, std::vector<std::uint8_t>& hits) const
{
    // Each live copy that holds the needle's bits marks its slot, looked at
    // further only when the bits alone do not tell.
    const auto scan = [&hits, &needle](const SBlock& block, const auto* text, auto view,
                                       std::vector<std::uint32_t>& candidates) {
        const std::size_t copies = block.owners.size();
        candidates.clear();
        if (needle.latinBit != 0) {
            // Only the copies holding such a letter are looked at, and each
            // one's bit tells (a dropped copy marks the spare entry).
            const std::size_t spare = hits.size() - 1;
            const std::int32_t* owners = block.owners.data();
            std::uint8_t* marks = hits.data();
            for (std::size_t k = 0; k < block.latinCopies.size(); ++k) {
                const std::int32_t owner = owners[block.latinCopies[k]];
                marks[owner < 0 ? spare : static_cast<std::size_t>(owner)] = (block.latinBits[k] & needle.latinBit) != 0;
            }
            return;
        }
        if (needle.byBitsAlone) {
            // Every copy writes its slot's answer, a dropped one the spare
            // entry's, with no branch on it: a common digit is in about half
            // the records, a branch on each would be mispredicted as often.
            const std::size_t spare = hits.size() - 1;
            const std::int32_t* owners = block.owners.data();
            const std::uint64_t* bits = block.bits.data();
            std::uint8_t* marks = hits.data();
            for (std::size_t c = 0; c < copies; ++c) {
                const std::int32_t owner = owners[c];
                marks[owner < 0 ? spare : static_cast<std::size_t>(owner)] = needle.MayBeIn(bits[c]);
            }
            return;
        }
        for (std::size_t c = 0; c < copies; ++c) {
            const std::int32_t owner = block.owners[c];
            if (owner >= 0 && needle.MayBeIn(block.bits[c]))
                candidates.push_back(static_cast<std::uint32_t>(c));
        }
        // The copies to read lie scattered over the block (a rare letter is
        // in one record of ten): each is asked for from memory a few copies
        // before it is read, so the waits overlap.
        constexpr std::size_t kAhead = 4;
        constexpr std::size_t kLinesAhead = 4;
        const auto fetch = [&](std::size_t k) {
            const std::uint32_t c = candidates[k];
            const auto* from = reinterpret_cast<const char*>(text + block.starts[c]);
            const auto* to = reinterpret_cast<const char*>(text + block.starts[c + 1]);
            for (std::size_t line = 0; line < kLinesAhead && from + line * 64 < to; ++line)
                __builtin_prefetch(from + line * 64);
        };
        for (std::size_t k = 0; k < std::min(kAhead, candidates.size()); ++k)
            fetch(k);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (k + kAhead < candidates.size())
                fetch(k + kAhead);
            const std::uint32_t c = candidates[k];
            const std::size_t begin = block.starts[c];
            // The copy without its closing zero.
            if (Find(text + begin, block.starts[c + 1] - 1 - begin, 0, view) != kNone)
                hits[static_cast<std::size_t>(block.owners[c])] = 1;
        }
    };
    if (!needle.possible)
        return;
    // Blocks are scanned side by side: each copy has its own slot, so no two
    // threads mark the same one. A needle the bits tell alone reads too
    // little to share.
    const std::size_t threads =
        needle.byBitsAlone || needle.latinBit != 0 ? 1 : std::clamp<std::size_t>(m_blocks.size() / kBlocksPerThread, 1, platform::WorkerThreads(kMostScanThreads));
    std::atomic<std::size_t> next{0};
    vk::RunSideBySide(threads, [&](std::size_t) {
        std::vector<std::uint32_t> candidates;
        for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < m_blocks.size();) {
            const SBlock& block = *m_blocks[b];
            if (block.wide)
                scan(block, reinterpret_cast<const char16_t*>(block.memory.data.get()), needle.wide, candidates);
            else if (needle.fitsNarrow)
                scan(block, reinterpret_cast<const char*>(block.memory.data.get()), std::string_view(needle.narrow),
                     candidates);
        }
    });
}

void CRecordSearchTexts::ReadyFor(const std::vector<CUID>& candidates, const PositionsOf& positionsOf)
{
    SlotsOf(candidates, positionsOf);
    m_hits.assign(m_slots.size() + 1, 0);
}

std::vector<CUID> CRecordSearchTexts::Search(const std::vector<CUID>& candidates, const QString& text,
                                             const PositionsOf& positionsOf, std::vector<int>* positions)
{
    std::vector<CUID> found;
    SearchInto(candidates, text, positionsOf, found, positions);
    return found;
}

void CRecordSearchTexts::SearchInto(const std::vector<CUID>& candidates, const QString& text,
                                    const PositionsOf& positionsOf, std::vector<CUID>& found,
                                    std::vector<int>* positions)
{
    const std::vector<int>& places = SlotsOf(candidates, positionsOf);
    // Every way starts empty, with room for every candidate; the scan of
    // every copy then grows them as its hits reach.
    const auto startEmpty = [&] {
        found.clear();
        platform::HaveRoomPresent(found, candidates.size());
        if (positions) {
            positions->clear();
            platform::HaveRoomPresent(*positions, candidates.size());
        }
    };
    const auto take = [&](std::size_t k) {
        found.push_back(candidates[k]);
        if (positions)
            positions->push_back(places[k]);
    };
    const QString lowered = text.toLower();
    if (lowered.isEmpty()) {
        startEmpty();
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (places[k] >= 0)
                take(k);
        return;
    }
    const SNeedle needle(lowered);
    // A few candidates (a narrowing keystroke) are looked at one by one; many
    // are found by one scan of every copy.
    std::vector<std::size_t> unread;  // slots without a copy
    std::vector<std::size_t> unreadAt;
    if (candidates.size() * 8 < m_slots.size()) {
        startEmpty();
        std::vector<std::uint8_t> holds(candidates.size(), 0);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (places[k] < 0)
                continue;
            const auto slot = static_cast<std::size_t>(places[k]);
            if (m_slots[slot].HasCopy()) {
                holds[k] = CopyHolds(slot, needle);
            } else {
                unread.push_back(slot);
                unreadAt.push_back(k);
            }
        }
        const std::vector<std::uint8_t> read = ReadAndMatch(unread, needle);
        for (std::size_t j = 0; j < unread.size(); ++j)
            holds[unreadAt[j]] = read[j];
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (holds[k])
                take(k);
        return;
    }
    // The spare last entry stands for candidates not in the list: never hit.
    const std::size_t spare = m_slots.size();
    m_hits.assign(spare + 1, 0);
    MarkHits(needle, m_hits);
    m_hits[spare] = 0;
    if (m_missing > 0) {
        for (const int place : places)
            if (place >= 0 && !m_slots[static_cast<std::size_t>(place)].HasCopy())
                unread.push_back(static_cast<std::size_t>(place));
        const std::vector<std::uint8_t> read = ReadAndMatch(unread, needle);
        for (std::size_t j = 0; j < unread.size(); ++j)
            m_hits[unread[j]] = read[j];
    }
    // Every candidate is written and only a hit moves on, so the loop has no
    // branch to mispredict when about half the records hold the text. The
    // result grows a stretch at a time as far as its hits reach, so the
    // entries are not first zeroed for every candidate and then written.
    constexpr std::size_t kStretch = 2048;
    const std::size_t total = candidates.size();
    startEmpty();
    const std::uint8_t* hits = m_hits.data();
    std::size_t count = 0;
    for (std::size_t begin = 0; begin < total; begin += kStretch) {
        const std::size_t end = std::min(total, begin + kStretch);
        found.resize(count + (end - begin));
        CUID* out = found.data();
        if (positions) {
            positions->resize(count + (end - begin));
            int* at = positions->data();
            for (std::size_t k = begin; k < end; ++k) {
                const int place = places[k];
                out[count] = candidates[k];
                at[count] = place;
                count += hits[place < 0 ? spare : static_cast<std::size_t>(place)];
            }
        } else {
            for (std::size_t k = begin; k < end; ++k) {
                const int place = places[k];
                out[count] = candidates[k];
                count += hits[place < 0 ? spare : static_cast<std::size_t>(place)];
            }
        }
    }
    found.resize(count);
    if (positions)
        positions->resize(count);
}
