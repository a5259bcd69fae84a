// The rows of a large import read and sealed over worker threads, merged in
// file order on the calling thread: the wallet gets the same items, in the
// same order, as from a walk of the file on one thread.
#pragma once

#include <cstddef>
#include <vector>

#include "exchange/ImportFormat.h"

class CBlowfish;
class CImportMerger;
class CRecord;

// How many threads an import of that many lines reads and seals on; 1: the
// caller walks the file itself.
unsigned ImportWorkersFor(std::size_t lines);
// That many for a large import (0: as many as the machine has, up to eight);
// tests set 1 to have the one-thread walk to compare with.
void SetImportWorkerLimit(unsigned workers);

// Reads the line at each start (as ScanImportFile found them) with the key,
// seals its texts under the wallet's cipher on worker threads, and merges the
// rows in order; stops where a line does not read, as a walk would.
void MergeLinesOverWorkers(EImportFormat kind, const std::vector<const char*>& lineStarts, const CBlowfish* key,
                           const CBlowfish& cipher, unsigned workers, CImportMerger& merger,
                           std::vector<CRecord*>& imported);
