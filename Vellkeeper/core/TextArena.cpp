#include "core/TextArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/HugePages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define VK_ARENA_ASAN 1
#else
#define VK_ARENA_ASAN 0
#endif

namespace {

// A block is aligned on its own size, so a piece finds its block's count by
// its address alone and the Bytes that holds it needs no room for a second
// pointer. A block is one huge page of the system's: a large wallet's load
// fills a few dozen, and on this kind of machine touching fresh memory page
// by page costs the load more than reading the file. Pieces longer than 4 KiB
// take heap blocks of their own, so that one long note does not strand the
// rest of a block.
constexpr std::size_t kBlockBytes = platform::kHugePageBytes;
constexpr std::uint32_t kLongest = 4096;
constexpr std::size_t kPageBytes = 4096;
// Under AddressSanitizer each piece is followed by an unusable granule, so a
// write past its end is seen even when the next piece follows.
constexpr std::size_t kGap = VK_ARENA_ASAN ? 8 : 0;
// What an arena on a share carves before it asks the share again: the share's
// lock is taken a few dozen times a block, and an arena that stops leaves at
// most this much of a block unused.
constexpr std::size_t kStretchBytes = 64 * 1024;
// Every piece takes at least this many bytes of its block.
constexpr std::size_t kLeastPiece = 8;
thread_local CTextArena* t_current = nullptr;
std::atomic<std::size_t> g_blocksInUse{0};

void Poison(const void* at, std::size_t size)
{
#if VK_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}

void Unpoison(const void* at, std::size_t size)
{
#if VK_ARENA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
    (void)at;
    (void)size;
#endif
}

// A fresh block aligned on its size, backed by huge pages where the system
// gives them, or null.
void* MapBlock()
{
    void* block = platform::MapHugePages(kBlockBytes);
    if (!block)
        return nullptr;
#if VK_ARENA_ASAN
    // The pieces hold the only pointers to some heap blocks.
    __lsan_register_root_region(block, kBlockBytes);
#endif
    Poison(block, kBlockBytes);
    g_blocksInUse.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void UnmapBlock(void* block)
{
#if VK_ARENA_ASAN
    __lsan_unregister_root_region(block, kBlockBytes);
#endif
    Unpoison(block, kBlockBytes);
    platform::UnmapHugePages(block, kBlockBytes);
    g_blocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

// Gives back the pages of a block past `used`, which nothing will carve.
void GiveBackTail(void* block, std::size_t used)
{
    // A huge page took them all at its first touch.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t unused = (start + used + kPageBytes - 1) & ~(kPageBytes - 1);
    if (unused < start + kBlockBytes)
        ::madvise(reinterpret_cast<void*>(unused), start + kBlockBytes - unused, MADV_DONTNEED);
}

}  // namespace

struct CTextArena::SBlock
{
    explicit SBlock(std::uint32_t held) : holds(held) {}
    // The pieces in the block, plus what the stretches still carved from it
    // and a share that still carves stretches from it hold.
    std::atomic<std::uint32_t> holds;
};

namespace {

// Where a block's pieces start: after its count, eight-aligned as a heap
// block's bytes are.
constexpr std::size_t kFirstText = (sizeof(std::atomic<std::uint32_t>) + 7) & ~std::size_t{7};

}  // namespace

CTextArena::CShare::~CShare()
{
    if (!m_block)
        return;
    GiveBackTail(m_block, m_used);
    Drop(m_block, 1);
}

CTextArena::~CTextArena()
{
    Leave();
}

std::size_t CTextArena::BlocksInUse()
{
    return g_blocksInUse.load(std::memory_order_relaxed);
}

CTextArena::CUse::CUse(CTextArena& arena) : m_previous(t_current)
{
    t_current = &arena;
}

CTextArena::CUse::CUse(CTextArena* arena) : m_previous(t_current)
{
    t_current = arena;
}

CTextArena::CUse::~CUse()
{
    t_current = m_previous;
}

CTextArena* CTextArena::Current()
{
    return t_current;
}

std::uint8_t* CTextArena::Take(std::uint32_t length)
{
    if (length == 0 || length > kLongest)
        return nullptr;
    const std::size_t size = ((std::size_t{length} + 7) & ~std::size_t{7}) + kGap;
    if ((!m_block || m_used + size > m_end) && !NextStretch(size))
        return nullptr;
    auto* room = reinterpret_cast<std::uint8_t*>(m_block) + m_used;
    m_used += size;
    ++m_pieces;
    Unpoison(room, length);
    return room;
}

bool CTextArena::NextStretch(std::size_t size)
{
    // The holds a stretch takes: one for each piece it could hold, and one
    // more, so that its block stays while it is carved whatever is given
    // back meanwhile.
    const auto holdsFor = [](std::size_t bytes) { return static_cast<std::uint32_t>(bytes / kLeastPiece + 1); };
    if (!m_share) {
        void* memory = MapBlock();
        if (!memory)
            return false;
        Leave();
        Unpoison(memory, kFirstText);
        m_holds = holdsFor(kBlockBytes - kFirstText);
        m_block = new (memory) SBlock(m_holds);
        m_used = kFirstText;
        m_end = kBlockBytes;
        m_pieces = 0;
        return true;
    }
    SBlock* block = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t holds = 0;
    {
        const std::lock_guard hold(m_share->m_lock);
        if (!m_share->m_block || m_share->m_used + size > kBlockBytes) {
            void* memory = MapBlock();
            if (!memory)
                return false;
            if (m_share->m_block) {
                GiveBackTail(m_share->m_block, m_share->m_used);
                Drop(m_share->m_block, 1);
            }
            Unpoison(memory, kFirstText);
            m_share->m_block = new (memory) SBlock(1);  // the share's own hold
            m_share->m_used = kFirstText;
        }
        block = m_share->m_block;
        begin = m_share->m_used;
        end = std::min(kBlockBytes, begin + std::max(kStretchBytes, size));
        holds = holdsFor(end - begin);
        block->holds.fetch_add(holds, std::memory_order_relaxed);
        m_share->m_used = end;
    }
    // What is left of the stretch before is too short for this piece and
    // stays unused (its pages were touched with the rest of its block).
    Leave();
    m_block = block;
    m_used = begin;
    m_end = end;
    m_holds = holds;
    m_pieces = 0;
    return true;
}

void CTextArena::Give(const std::uint8_t* room, std::uint32_t length)
{
    Poison(room, length);
    Drop(reinterpret_cast<SBlock*>(reinterpret_cast<std::uintptr_t>(room) & ~(kBlockBytes - 1)), 1);
}

void CTextArena::Drop(SBlock* block, std::uint32_t holds)
{
    if (block->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) {
        block->~SBlock();
        UnmapBlock(block);
    }
}

void CTextArena::Leave()
{
    if (!m_block)
        return;
    // Nothing is carved from the rest of an arena's own block any more: its
    // pages go back now rather than with the block's last piece. A share
    // gives back the rest of its block when it ends.
    if (!m_share)
        GiveBackTail(m_block, m_used);
    // The stretch's holds beyond its pieces: its pieces keep the block from
    // here on.
    Drop(m_block, m_holds - m_pieces);
    m_block = nullptr;
    m_used = 0;
    m_end = 0;
    m_holds = 0;
    m_pieces = 0;
}
