// Marks the small steps that run once per cell or per block: they must be
// inlined into their loops, and compilers decline to on their own when a step
// is called from more than one place.
#pragma once

// Marks the larger steps that run once in many of a hot loop's turns: kept
// out of the loop, so that the loop's own work stays in registers.
#if defined(__GNUC__)
#define XM2TARV_HOT_STEP inline __attribute__((always_inline))
#define XM2TARV_SELDOM_STEP __attribute__((noinline))
#else
#define XM2TARV_HOT_STEP inline
#define XM2TARV_SELDOM_STEP
#endif
