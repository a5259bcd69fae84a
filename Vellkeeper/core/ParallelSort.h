// A stable sort of a vector of positions over worker threads: each worker
// sorts its share, then neighbouring runs are merged, each merge cut into
// pieces that workers take side by side. Sorting every share stably and
// merging neighbours stably (the left run first among equals) gives exactly
// the order of std::stable_sort. `less` is called from several threads at
// once: it may only read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "core/SideBySide.h"

namespace vk {

// Sorts [first, last) of contiguous memory stably by less on up to `workers`
// threads.
template <std::contiguous_iterator It, typename Less>
void ParallelStableSort(It first, It last, const Less& less, std::size_t workers)
{
    using T = std::iter_value_t<It>;
    const std::size_t n = static_cast<std::size_t>(last - first);
    // Below this a share is too small to be worth a thread.
    constexpr std::size_t kLeastShare = 2048;
    workers = std::max<std::size_t>(1, std::min(workers, n / kLeastShare));
    if (workers == 1) {
        std::stable_sort(first, last, less);
        return;
    }
    // Runs: [bounds[r], bounds[r + 1]).
    std::vector<std::size_t> bounds(workers + 1);
    for (std::size_t r = 0; r <= workers; ++r)
        bounds[r] = n * r / workers;
    RunSideBySide(workers, [&](std::size_t r) {
        std::stable_sort(first + static_cast<std::ptrdiff_t>(bounds[r]),
                         first + static_cast<std::ptrdiff_t>(bounds[r + 1]), less);
    });

    // Left unfilled: each worker's merge is the first to write its part.
    const auto buffer = std::make_unique_for_overwrite<T[]>(n);
    T* from = std::to_address(first);
    T* to = buffer.get();
    while (bounds.size() > 2) {
        // One round: runs 0+1, 2+3, ... merged from `from` into `to`, every
        // merge cut into pieces so that the round keeps all workers busy.
        struct Piece
        {
            const T* a;
            const T* aEnd;
            const T* b;
            const T* bEnd;
            T* out;
        };
        std::vector<Piece> pieces;
        std::vector<std::size_t> next;
        for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
            next.push_back(bounds[r]);
            if (r + 2 >= bounds.size()) {
                // An odd run out: copied as it is.
                pieces.push_back({from + bounds[r], from + bounds[r + 1], from + bounds[r + 1], from + bounds[r + 1],
                                  to + bounds[r]});
                continue;
            }
            const T* a = from + bounds[r];
            const T* aEnd = from + bounds[r + 1];
            const T* b = aEnd;
            const T* bEnd = from + bounds[r + 2];
            const std::size_t aSize = static_cast<std::size_t>(aEnd - a);
            const std::size_t cuts =
                std::clamp<std::size_t>(workers * 2 / (bounds.size() - 1), 1, std::max<std::size_t>(aSize, 1));
            const T* aAt = a;
            const T* bAt = b;
            for (std::size_t c = 1; c <= cuts; ++c) {
                // A cut before a[i] takes from b what is less than a[i]: what
                // equals it follows it, as the left run comes first.
                const T* aCut = c == cuts ? aEnd : a + aSize * c / cuts;
                const T* bCut = c == cuts ? bEnd : std::lower_bound(bAt, bEnd, *aCut, less);
                pieces.push_back({aAt, aCut, bAt, bCut, to + bounds[r] + static_cast<std::size_t>(aAt - a) +
                                                            static_cast<std::size_t>(bAt - b)});
                aAt = aCut;
                bAt = bCut;
            }
        }
        next.push_back(n);
        const std::size_t threads = std::min(workers, pieces.size());
        RunSideBySide(threads, [&](std::size_t w) {
            for (std::size_t p = w; p < pieces.size(); p += threads) {
                const Piece& piece = pieces[p];
                std::merge(piece.a, piece.aEnd, piece.b, piece.bEnd, piece.out, less);
            }
        });
        bounds.swap(next);
        std::swap(from, to);
    }
    if (from != std::to_address(first))
        std::copy(from, from + n, std::to_address(first));
}

}  // namespace vk
