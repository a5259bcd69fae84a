#include "exchange/ImportWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/Record.h"
#include "core/RecordLabelPool.h"
#include "core/TextArena.h"
#include "exchange/ImportLine.h"
#include "exchange/ImportMerger.h"
#include "platform/Cpus.h"

namespace {

constexpr std::size_t kLinesPerChunk = 128;
// Below this a thread costs more than it saves.
constexpr std::size_t kLeastLinesForWorkers = 512;
constexpr unsigned kMostWorkers = 8;
// Chunks read ahead of the merge per worker: enough to keep the workers
// busy, few enough that a large file is not held decrypted all at once.
constexpr std::size_t kChunksAheadPerWorker = 8;

std::atomic<unsigned> g_workerLimit{0};

struct SChunk
{
    std::vector<ImportLine> lines;
    std::vector<CImportMerger::SPreparedRow> rows;
    std::vector<char> read;  // the line read (a walk would go on from it)
    bool done = false;       // under the pipeline's lock
};

}  // namespace

unsigned ImportWorkersFor(std::size_t lines)
{
    if (lines < kLeastLinesForWorkers)
        return 1;
    const unsigned limit = g_workerLimit.load();
    const unsigned workers =
        limit != 0 ? limit : platform::WorkerThreads(kMostWorkers);
    return static_cast<unsigned>(std::min<std::size_t>(workers, (lines + kLinesPerChunk - 1) / kLinesPerChunk));
}

void SetImportWorkerLimit(unsigned workers)
{
    g_workerLimit.store(workers);
}

void MergeLinesOverWorkers(EImportFormat kind, const std::vector<const char*>& lineStarts, const CBlowfish* key,
                           const CBlowfish& cipher, unsigned workers, CImportMerger& merger,
                           std::vector<CRecord*>& imported)
{
    const std::size_t lineCount = lineStarts.size();
    // A record a line at most, their places taken at once rather than in
    // doublings, each into fresh memory after a large wallet's load.
    imported.reserve(imported.size() + lineCount);
    const std::size_t chunkCount = (lineCount + kLinesPerChunk - 1) / kLinesPerChunk;
    const std::size_t window = std::max<std::size_t>(1, workers) * kChunksAheadPerWorker;
    std::vector<SChunk> chunks(chunkCount);
    std::atomic<std::size_t> nextChunk{0};
    std::mutex lock;
    std::condition_variable room;   // workers wait for the merge to catch up
    std::condition_variable ready;  // the merge waits for its next chunk
    std::size_t merged = 0;         // chunks merged; under lock
    std::size_t waiting = 0;        // workers waiting for room; under lock
    bool stop = false;              // under lock
    // Chunks merged, for the worker that made them to free: memory goes back
    // to the heap of the thread that took it, without a lock between threads.
    std::vector<std::vector<std::size_t>> mergedOf(workers);  // under lock
    std::vector<unsigned> madeBy(chunkCount, workers);       // written under lock
    // The workers fill their blocks together: an import of a few thousand
    // records then takes fresh memory for the blocks it fills, not for one
    // block begun on every worker.
    CTextArena::CShare blocks;

    // A worker only reads the text, the keys and its own chunk; the chunk is
    // handed over under the lock.
    const auto work = [&](unsigned me) {
        std::vector<std::size_t> spent;
        // The line objects of merged chunks, read into again for the next
        // chunks: their lists keep their room.
        std::vector<std::vector<ImportLine>> spareLines;
        // Records sealed with the same labels share one set of them, as a
        // load's records do: most carry their type's, and ten labels of
        // their own each would take new memory for every record.
        CRecordLabelPool labelSets;
        // The records it seals and their longer texts lie side by side in
        // large blocks, as a load's do: a heap block each takes fresh memory
        // page by page once a large wallet's load gave its free memory back.
        CTextArena records(blocks);
        const auto freeSpent = [&] {
            for (std::size_t c : spent) {
                spareLines.push_back(std::move(chunks[c].lines));
                chunks[c] = SChunk();
            }
            spent.clear();
        };
        for (;;) {
            const std::size_t c = nextChunk.fetch_add(1);
            if (c >= chunkCount)
                break;
            {
                std::unique_lock hold(lock);
                ++waiting;
                room.wait(hold, [&] { return stop || c < merged + window; });
                --waiting;
                if (stop)
                    break;
                madeBy[c] = me;
                spent.swap(mergedOf[me]);
            }
            freeSpent();
            SChunk& chunk = chunks[c];
            const std::size_t first = c * kLinesPerChunk;
            const std::size_t count = std::min(kLinesPerChunk, lineCount - first);
            if (!spareLines.empty()) {
                chunk.lines = std::move(spareLines.back());
                spareLines.pop_back();
            }
            chunk.lines.resize(count);
            chunk.rows.resize(count);
            chunk.read.assign(count, 0);
            for (std::size_t i = 0; i < count; ++i) {
                EParseStatus status = EParseStatus::Line;
                chunk.read[i] = ParseImportFile(kind, lineStarts[first + i], key, chunk.lines[i], status) != nullptr;
                if (chunk.read[i]) {
                    {
                        const CTextArena::CUse use(records);
                        CImportMerger::PrepareRow(kind, chunk.lines[i], cipher, chunk.rows[i]);
                    }
                    if (chunk.rows[i].record)
                        labelSets.Share(*chunk.rows[i].record);
                }
            }
            {
                std::lock_guard hold(lock);
                chunk.done = true;
            }
            ready.notify_one();
        }
        // Once the merge is over, whatever this worker made goes.
        {
            std::unique_lock hold(lock);
            room.wait(hold, [&] { return stop; });
        }
        for (std::size_t c = 0; c < chunkCount; ++c) {
            if (madeBy[c] == me)
                chunks[c] = SChunk();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work, w);

    bool walking = true;
    for (std::size_t c = 0; c < chunkCount && walking; ++c) {
        {
            std::unique_lock hold(lock);
            ready.wait(hold, [&] { return chunks[c].done; });
        }
        SChunk& chunk = chunks[c];
        for (std::size_t i = 0; i < chunk.lines.size() && walking; ++i) {
            walking = chunk.read[i] != 0;
            if (walking)
                merger.MergePreparedRow(chunk.lines[i], chunk.rows[i], imported);
        }
        bool wake = false;
        {
            std::lock_guard hold(lock);
            merged = c + 1;
            mergedOf[madeBy[c]].push_back(c);
            wake = waiting > 0;
        }
        if (wake)
            room.notify_all();
    }
    {
        std::lock_guard hold(lock);
        stop = true;
    }
    room.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}
