// Room for records read together (a wallet's load) and their longer
// encrypted texts: carved one after the other from large shared blocks
// instead of a heap block each. A large wallet has two or three such texts
// per record; a heap block each costs the allocator's own bytes and its time,
// and the load spends most of its time making memory.
//
// While a CTextArena::CUse lives on a thread, a record made on that thread
// (see CRecord's operator new) and a Bytes that needs more room than it
// holds inline take it from the arena. Each piece keeps its block alive: a
// block goes back when its last piece is given back (a text set to a longer
// one or destroyed, a record deleted; on any thread) and the arena has moved
// on from it. The bytes are the same bytes a heap block would hold; a copy of
// such a text or record is an ordinary one.
//
// Arenas on several threads that make one batch together (an import's
// workers) share their blocks through a CShare: each carves a stretch of the
// share's block at a time, so the batch fills its blocks one after the other
// instead of leaving a block begun on every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class CTextArena
{
    struct SBlock;

public:
    // Blocks carved by several arenas side by side. It outlives them.
    class CShare
    {
    public:
        CShare() = default;
        ~CShare();
        CShare(const CShare&) = delete;
        CShare& operator=(const CShare&) = delete;

    private:
        friend class CTextArena;
        std::mutex m_lock;
        SBlock* m_block = nullptr;  // under m_lock
        std::size_t m_used = 0;     // under m_lock
    };

    CTextArena() = default;
    explicit CTextArena(CShare& share) : m_share(&share) {}
    ~CTextArena();
    CTextArena(const CTextArena&) = delete;
    CTextArena& operator=(const CTextArena&) = delete;

    // The texts set on this thread while it lives come from the arena.
    class CUse
    {
    public:
        explicit CUse(CTextArena& arena);
        // Null: texts set while it lives take the heap.
        explicit CUse(CTextArena* arena);
        ~CUse();
        CUse(const CUse&) = delete;
        CUse& operator=(const CUse&) = delete;

    private:
        CTextArena* m_previous;
    };

    // The arena in use on this thread, or null.
    static CTextArena* Current();
    // Room for `length` bytes, or null when the arena does not take a text
    // that long (the caller then takes a heap block).
    std::uint8_t* Take(std::uint32_t length);
    // Gives back the room Take made for `length` bytes, from any thread.
    static void Give(const std::uint8_t* room, std::uint32_t length);
    // The blocks taken from the system and not yet given back, by all arenas.
    static std::size_t BlocksInUse();

private:
    static void Drop(SBlock* block, std::uint32_t holds);
    bool NextStretch(std::size_t size);
    void Leave();

    CShare* const m_share = nullptr;
    // The stretch carved from: [m_used, m_end) of m_block is free. A stretch
    // holds its block for as many pieces as it could hold until it is left,
    // then for the pieces carved from it: a piece costs no shared count.
    SBlock* m_block = nullptr;
    std::size_t m_used = 0;
    std::size_t m_end = 0;
    std::uint32_t m_holds = 0;
    std::uint32_t m_pieces = 0;
};
