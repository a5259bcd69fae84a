// Where an attachment's own bytes end inside its decrypted form. A stored
// attachment is the file zero-filled to whole 8-byte blocks with no length
// kept, so only the content can tell the fill from the file: text (no zero
// byte before the trailing ones), PDF, PNG, JPEG, GIF and zip-based files
// show where they end. For any other file the fill stays.
#pragma once

#include <cstddef>
#include <cstdint>

class CAttachmentContentEnd
{
public:
    // The most bytes from the end that Find looks at: a zip's end record with
    // the longest comment, and the fill.
    static constexpr std::size_t kTailSize = 22 + 0xFFFF + 7;

    // The decrypted bytes, in order.
    void Feed(const std::uint8_t* data, std::size_t size);

    // The length of the file's own bytes. tail holds the last tailSize bytes
    // fed: at least min(kTailSize, all bytes fed), at most all of them. The
    // whole length when the content does not show its end.
    std::uint64_t Find(const std::uint8_t* tail, std::size_t tailSize) const;

private:
    static constexpr std::size_t kHeadSize = 8;
    static constexpr std::uint64_t kMaxFill = 7;

    std::uint64_t ZipEnd(const std::uint8_t* tail, std::size_t tailSize) const;
    bool EndsWithMarker(const std::uint8_t* tail, std::size_t tailSize) const;
    bool IsFillFrom(std::uint64_t end) const;

    std::uint8_t m_head[kHeadSize] = {};
    std::size_t m_headSize = 0;
    std::uint64_t m_size = 0;
    // Just past the last non-zero byte: where the trailing zeros start.
    std::uint64_t m_zerosStart = 0;
    // A zero byte came before a non-zero one.
    bool m_innerZero = false;
};
