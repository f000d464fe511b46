#pragma once

// Marks a hot loop function for one build per instruction set, chosen once at load
// time. The clones run the same IEEE operations in the same order (no fused
// multiply-add: contraction is off everywhere), so every clone gives the same bits;
// the wider vectors only make the loops faster.
// Defining QUORVEL_SIMD_CLONES empty beforehand builds the baseline alone. The thread
// sanitizer gets the baseline too: it instruments the load-time resolver, which then
// runs before the sanitizer's runtime exists and crashes the program at start.
#ifndef QUORVEL_SIMD_CLONES
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QUORVEL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEL_SIMD_CLONES
#endif
#endif
