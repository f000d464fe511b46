#pragma once

// Marks a hot loop function for one build per instruction set, chosen once at load
// time. The clones run the same IEEE operations in the same order (no fused
// multiply-add: contraction is off everywhere), so every clone gives the same bits;
// the wider vectors only make the loops faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEL_SIMD_CLONES
#endif
