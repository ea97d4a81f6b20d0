#pragma once

// Gives the memory that the process freed, in every arena of its allocator, back to the system
// where whole pages of it are free. What a thread allocated and freed stays in an arena of its
// own otherwise, where the other threads' allocations do not reuse it.
void ReturnFreedMemory();
