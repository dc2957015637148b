// Spectra for the tests and the Fuse check: an FFT and a window (the Fuse
// check's band levels are tests/sound_measure.h's).
#pragma once

#include <complex>
#include <vector>

namespace fourier {

// An iterative radix-2 FFT, in place; the size a power of two.
void fft(std::vector<std::complex<double>>& x);

// The 4-term Blackman-Harris window: its side lobes lie 92 dB down, 4 bins out.
std::vector<double> blackman_harris(std::size_t n);

}  // namespace fourier
