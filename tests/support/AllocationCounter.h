#pragma once

// Linking this into a test program counts every allocation the program makes: the
// global operator new, and malloc, calloc, realloc and the aligned forms, however they
// are reached (the C library, FFTW, the dynamic loader making room for a loaded
// bundle's thread-local data). In a plain build the program itself defines those
// functions in front of the C library's; under a sanitizer, whose allocator must stay
// in charge, the sanitizer's allocation hook counts them. A program that links it must
// be a program of its own: the count covers everything the program does.

namespace quorvel::test {

// Allocations made since the program started.
long allocationCount();

// Allocations the calling thread made since it started: for counting one thread's
// work while others (a sound server's own threads, say) go on around it.
long threadAllocationCount();

} // namespace quorvel::test
