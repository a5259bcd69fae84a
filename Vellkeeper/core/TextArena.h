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
#pragma once

#include <cstddef>
#include <cstdint>

class CTextArena
{
public:
    CTextArena() = default;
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

private:
    struct SBlock;
    static void Drop(SBlock* block);
    void Leave();

    SBlock* m_block = nullptr;
    std::size_t m_used = 0;
};
