#include "core/TextArena.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A block is aligned on its own size, so a text finds its block's count by
// its address alone and the Bytes that holds it needs no room for a second
// pointer. Longer texts than a thirty-second of a block take heap blocks of
// their own, so that one long note does not strand the rest of a block.
constexpr std::size_t kBlockBytes = 128 * 1024;
constexpr std::uint32_t kLongest = kBlockBytes / 32;
thread_local CTextArena* t_current = nullptr;

} // namespace

struct CTextArena::SBlock
{
    // The texts in the block, plus one while the arena still carves from it.
    std::atomic<std::uint32_t> holds{1};
};

namespace {

// Where a block's texts start: after its count, eight-aligned as a heap
// block's bytes are.
constexpr std::size_t kFirstText = (sizeof(std::atomic<std::uint32_t>) + 7) & ~std::size_t{7};

} // namespace

CTextArena::~CTextArena()
{
    Leave();
}

CTextArena::CUse::CUse(CTextArena& arena) : m_previous(t_current)
{
    t_current = &arena;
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
    const std::size_t size = (std::size_t{length} + 7) & ~std::size_t{7};
    if (!m_block || m_used + size > kBlockBytes) {
        void* memory = std::aligned_alloc(kBlockBytes, kBlockBytes);
        if (!memory)
            return nullptr;
        Leave();
        m_block = new (memory) SBlock;
        m_used = kFirstText;
    }
    auto* room = reinterpret_cast<std::uint8_t*>(m_block) + m_used;
    m_used += size;
    m_block->holds.fetch_add(1, std::memory_order_relaxed);
    return room;
}

void CTextArena::Give(const std::uint8_t* room)
{
    Drop(reinterpret_cast<SBlock*>(reinterpret_cast<std::uintptr_t>(room) & ~(kBlockBytes - 1)));
}

void CTextArena::Drop(SBlock* block)
{
    if (block->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~SBlock();
        std::free(block);
    }
}

void CTextArena::Leave()
{
    if (!m_block)
        return;
    // The arena's own hold: its texts keep the block from here on.
    Drop(m_block);
    m_block = nullptr;
    m_used = 0;
}
