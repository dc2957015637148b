// Marks the small steps that run once per cell or per block: they must be
// inlined into their loops, and compilers decline to on their own when a step
// is called from more than one place.
#pragma once

#if defined(__GNUC__)
#define XM2TARV_HOT_STEP inline __attribute__((always_inline))
#else
#define XM2TARV_HOT_STEP inline
#endif
