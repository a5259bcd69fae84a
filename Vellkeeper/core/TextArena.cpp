#include "core/TextArena.h"

#include <sys/mman.h>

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
thread_local CTextArena* t_current = nullptr;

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
    return block;
}

void UnmapBlock(void* block)
{
#if VK_ARENA_ASAN
    __lsan_unregister_root_region(block, kBlockBytes);
#endif
    Unpoison(block, kBlockBytes);
    platform::UnmapHugePages(block, kBlockBytes);
}

}  // namespace

struct CTextArena::SBlock
{
    // The pieces in the block, plus one while the arena still carves from it.
    std::atomic<std::uint32_t> holds{1};
};

namespace {

// Where a block's pieces start: after its count, eight-aligned as a heap
// block's bytes are.
constexpr std::size_t kFirstText = (sizeof(std::atomic<std::uint32_t>) + 7) & ~std::size_t{7};

}  // namespace

CTextArena::~CTextArena()
{
    Leave();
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
    if (!m_block || m_used + size > kBlockBytes) {
        void* memory = MapBlock();
        if (!memory)
            return nullptr;
        Leave();
        Unpoison(memory, kFirstText);
        m_block = new (memory) SBlock;
        m_used = kFirstText;
    }
    auto* room = reinterpret_cast<std::uint8_t*>(m_block) + m_used;
    m_used += size;
    m_block->holds.fetch_add(1, std::memory_order_relaxed);
    Unpoison(room, length);
    return room;
}

void CTextArena::Give(const std::uint8_t* room, std::uint32_t length)
{
    Poison(room, length);
    Drop(reinterpret_cast<SBlock*>(reinterpret_cast<std::uintptr_t>(room) & ~(kBlockBytes - 1)));
}

void CTextArena::Drop(SBlock* block)
{
    if (block->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~SBlock();
        UnmapBlock(block);
    }
}

void CTextArena::Leave()
{
    if (!m_block)
        return;
    // Nothing is carved from the rest of the block any more: its pages go
    // back now rather than with the block's last piece (a huge page took
    // them all at its first touch).
    const auto start = reinterpret_cast<std::uintptr_t>(m_block);
    const std::uintptr_t unused = (start + m_used + kPageBytes - 1) & ~(kPageBytes - 1);
    if (unused < start + kBlockBytes)
        ::madvise(reinterpret_cast<void*>(unused), start + kBlockBytes - unused, MADV_DONTNEED);
    // The arena's own hold: its pieces keep the block from here on.
    Drop(m_block);
    m_block = nullptr;
    m_used = 0;
}
