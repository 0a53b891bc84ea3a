#pragma once

#include <cstddef>
#include <functional>

// Work over the places [0, count) of a list, shared out in runs to a few threads, the calling
// thread among them. For work on one list a thread at a time does not keep up with (encoding or
// converting thousands of items); each run must touch only its own places.
namespace ParallelRuns {

// Runs `task(start, end)` over [0, count) in runs of at most `runLength` places, and returns when all are
// done. Below `sharedFrom` places the calling thread does them alone; above, up to `mostThreads`
// threads (no more than the processors this process may run on). The first exception a run throws
// is rethrown here, and the runs not yet begun are skipped; a thread that cannot be started leaves
// its share to the others.
void run(std::size_t count, std::size_t runLength, std::size_t sharedFrom, int mostThreads,
    const std::function<void(std::size_t start, std::size_t end)>& task);

} // namespace ParallelRuns
