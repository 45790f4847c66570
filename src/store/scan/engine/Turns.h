#pragma once

// The scan engine's turns (private to store/scan: the queries read through store/scan/Scan.h): blocks of
// records are read on several threads at once, each thread taking every so many blocks in turn, and put
// together in file order. The threads, the turns and the reading of the blocks are in Turns.cpp; the file
// itself is read with the pieces of LoanFile.h.

#include "store/files/LoanFile.h"

#include <functional>

// A file of fewer records than this for each thread is read on fewer threads (a small file on one).
constexpr RecordNumber fewestRecordsOnAThread = 40000;

// How many threads a scan bound by the processor asks for: one for each of its cores, up to four.
int threadsForTheCores();

// Into how many consecutive parts `records` records are cut to be worked on at once: one for each thread a
// scan bound by the processor asks for, a small file one part.
int partsFor(RecordNumber records);
// Runs `work(part)` for each of `parts` parts on the threads the system starts, the first on this one.
// Should the system start fewer, a thread works several parts, one after the other. The first failure is
// raised once all have ended.
void onThreadsInParts(int parts, const std::function<void(int part)>& work);

// Reads the loan file in blocks of `recordsPerRead` records, on up to `mostThreads` threads at once (one for
// a small file), each thread taking every so many blocks in turn. `work` gets a block on its thread, with
// the thread's number; `inOrder` then gets the same block on the same thread once `inOrder` has returned
// for every block before it: what the threads make at once is put together in file order there. When
// given, `afterTurn` gets the block on the same thread once its turn is over, while later blocks have
// theirs. A failure on one thread stops the others at their next block. Should the system start fewer
// threads than asked for, those it starts share the blocks, one alone if need be. Returns the number of
// threads that ran.
using BlockStep = std::function<void(int thread, const char* records, qsizetype count, RecordNumber first)>;
int scanAllInTurns(const DataFolder& folder, OpenMode mode, int mostThreads, const BlockStep& work,
                   const BlockStep& inOrder, const BlockStep& afterTurn = {});
