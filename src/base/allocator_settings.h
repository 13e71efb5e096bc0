#pragma once

namespace quorvel {

// Sets the C library's allocator for a process that lints a batch of files and ends: all
// threads share one arena, blocks up to 32 MiB come from the heap rather than from mappings
// of their own, and the heap is given back to the system only when 256 MiB lie free at its
// top. Each worker's arena otherwise reserves address space of its own, and memory that is
// trimmed and mapped again costs a page fault for every page touched anew. Does nothing where
// the allocator has no such settings.
void tune_allocator_for_batch_runs();

}  // namespace quorvel
