#pragma once

// Linking this into a test program replaces the global allocator with one that counts
// every operator new, so a test can show that a stretch of real-time code allocates
// nothing. A program that links it must be a program of its own: the count covers
// everything the program does.

namespace quorvel::test {

// Allocations made through the global operator new since the program started.
long allocationCount();

} // namespace quorvel::test
