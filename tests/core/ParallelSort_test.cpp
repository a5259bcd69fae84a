// The stable sort over worker threads: the order of std::stable_sort for any
// length and number of workers, equal keys kept in their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "core/ParallelSort.h"

namespace {

TEST(ParallelStableSort, GivesTheOrderOfAStableSortForEveryLengthAndNumberOfWorkers)
{
    // Lengths around the share a worker takes (2048), odd numbers of runs
    // whose last waits a round, and keys with many equals, so that a merge
    // taking the right run first among equals shows.
    const std::size_t lengths[] = {0, 1, 2047, 4096, 4097, 6143, 10000, 20480 + 3, 70001};
    std::mt19937 random(7);
    for (const std::size_t length : lengths) {
        for (const std::size_t workers : {1, 2, 3, 5, 7, 8, 9}) {
            for (const unsigned distinct : {3u, 1000u, 1u << 30}) {
                SCOPED_TRACE(testing::Message() << "length " << length << " workers " << workers << " distinct "
                                                << distinct);
                // (key, place): the place is not compared, it tells equal
                // keys apart afterwards.
                std::vector<std::pair<unsigned, std::size_t>> items(length);
                for (std::size_t i = 0; i < length; ++i)
                    items[i] = {static_cast<unsigned>(random() % distinct), i};
                const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
                auto want = items;
                std::stable_sort(want.begin(), want.end(), byKey);
                vk::ParallelStableSort(items.begin(), items.end(), byKey, workers);
                ASSERT_EQ(items, want);
            }
        }
    }
}

TEST(ParallelStableSort, SortsOnlyTheRangeItIsGiven)
{
    std::vector<int> values(30000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>((i * 7919) % 30011);
    auto want = values;
    std::stable_sort(want.begin() + 1000, want.end() - 1000);
    vk::ParallelStableSort(values.begin() + 1000, values.end() - 1000, std::less<int>(), 6);
    EXPECT_EQ(values, want);
}

}  // namespace
