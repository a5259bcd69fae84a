/*
 * Finds where a file's own bytes stop inside data that was zero-filled to whole 8-byte blocks.
 * Feed takes the bytes in order and keeps the first eight, the total, the place where the trailing
 * zeros start and whether a zero came earlier. Find belongs after the last Feed: it picks a test
 * by the magic in the head, looks for that format's closing bytes in the tail, and falls back to
 * the rule for files without inner zeros. An end is accepted only when IsFillFrom agrees;
 * otherwise the whole length is returned.
 */
#include "core/AttachmentContentEnd.h"

#include <algorithm>
#include <cstring>

namespace {

enum class EKind { Other, Pdf, Png, Jpeg, Gif, Zip };

bool StartsWith(const std::uint8_t* head, std::size_t size, const char* magic, std::size_t magicSize)
{
    return size >= magicSize && std::memcmp(head, magic, magicSize) == 0;
}

EKind KindOf(const std::uint8_t* head, std::size_t size)
{
    if (StartsWith(head, size, "%PDF-", 5))
        return EKind::Pdf;
    if (StartsWith(head, size, "\x89PNG\r\n\x1A\n", 8))
        return EKind::Png;
    if (StartsWith(head, size, "\xFF\xD8\xFF", 3))
        return EKind::Jpeg;
    if (StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6))
        return EKind::Gif;
    // A local file header, an empty archive's end record, or a spanned archive.
    if (StartsWith(head, size, "PK\x03\x04", 4) || StartsWith(head, size, "PK\x05\x06", 4) ||
        StartsWith(head, size, "PK\x07\x08", 4))
        return EKind::Zip;
    return EKind::Other;
}

bool IsPdfTrailingSpace(std::uint8_t c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t';
}

// Whether the bytes before `end` (an index into data) are the marker.
bool MarkerBefore(const std::uint8_t* data, std::size_t end, const char* marker, std::size_t markerSize)
{
    return end >= markerSize && std::memcmp(data + end - markerSize, marker, markerSize) == 0;
}

}  // namespace

void CAttachmentContentEnd::Feed(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return;
    // Becomes 0 once the head is full, so later chunks add nothing, while a head split over
    // several small chunks is still put together.
    const std::size_t toHead = std::min(size, kHeadSize - m_headSize);
    std::memcpy(m_head + m_headSize, data, toHead);
    m_headSize += toHead;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            continue;
        const std::uint64_t at = m_size + i;
        // A gap since the last non-zero byte means zeros inside the file: for 41 00 42 the start
        // is 1 after the first byte, and 2 > 1 sets the flag.
        if (at > m_zerosStart)
            m_innerZero = true;
        m_zerosStart = at + 1;
    }
    m_size += size;
}

bool CAttachmentContentEnd::IsFillFrom(std::uint64_t end) const
{
    // The fill makes whole blocks of at most seven zero bytes; anything
    // else was not made by it.
    return m_size % 8 == 0 && end <= m_size && end >= m_zerosStart && m_size - end <= kMaxFill;
}

bool CAttachmentContentEnd::EndsWithMarker(const std::uint8_t* tail, std::size_t tailSize) const
{
    const std::uint64_t tailStart = m_size - tailSize;
    // The last non-zero byte lies before the tail, so no marker can be compared; the subtraction
    // below would also wrap.
    if (m_zerosStart < tailStart)
        return false;
    const std::size_t end = static_cast<std::size_t>(m_zerosStart - tailStart);
    switch (KindOf(m_head, m_headSize)) {
    case EKind::Pdf: {
        std::size_t at = end;
        // The white space is skipped only to reach the marker. Find returns m_zerosStart, so these
        // bytes stay part of the file.
        while (at > 0 && IsPdfTrailingSpace(tail[at - 1]))
            --at;
        return MarkerBefore(tail, at, "%%EOF", 5);
    }
    case EKind::Png:
        return MarkerBefore(tail, end, "IEND\xAE\x42\x60\x82", 8);
    case EKind::Jpeg:
        return MarkerBefore(tail, end, "\xFF\xD9", 2);
    case EKind::Gif:
        return MarkerBefore(tail, end, "\x3B", 1);
    case EKind::Zip:
    case EKind::Other:
        break;
    }
    return false;
}

std::uint64_t CAttachmentContentEnd::ZipEnd(const std::uint8_t* tail, std::size_t tailSize) const
{
    constexpr std::size_t kRecordSize = 22;
    if (tailSize < kRecordSize)
        return m_size;
    const std::uint64_t tailStart = m_size - tailSize;
    // Nearest the end first: the end record is the archive's last structure,
    // and only its comment length says how many of the last zeros are its own.
    for (std::size_t at = tailSize - kRecordSize + 1; at-- > 0;) {
        if (std::memcmp(tail + at, "PK\x05\x06", 4) != 0)
            continue;
        const std::uint64_t commentLength = tail[at + 20] | (tail[at + 21] << 8);
        // With the record at 100 and no comment the end is 122, which in 128 bytes leaves a fill
        // of 6 and is accepted. A record that would leave more than 7 is passed over and the
        // search goes on.
        const std::uint64_t end = tailStart + at + kRecordSize + commentLength;
        if (IsFillFrom(end))
            return end;
        if (tailStart + at + kMaxFill + kRecordSize + 0xFFFF < m_size)
            break;  // no comment reaches the end from here
    }
    return m_size;
}

std::uint64_t CAttachmentContentEnd::Find(const std::uint8_t* tail, std::size_t tailSize) const
{
    if (m_size == 0 || m_size % 8 != 0 || tailSize > m_size)
        return m_size;
    if (tail && KindOf(m_head, m_headSize) == EKind::Zip) {
        const std::uint64_t end = ZipEnd(tail, tailSize);
        // m_size stands for both no fitting record and no fill at all; either way the last test
        // still gets its turn.
        if (end != m_size)
            return end;
    } else if (tail && EndsWithMarker(tail, tailSize) && IsFillFrom(m_zerosStart)) {
        return m_zerosStart;
    }
    if (!m_innerZero && IsFillFrom(m_zerosStart))
        return m_zerosStart;
    return m_size;
}
