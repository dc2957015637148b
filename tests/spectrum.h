// Spectra for the tests and the Fuse check: an FFT, a window, and the levels
// of a signal's 1/3-octave bands.
#pragma once

#include <complex>
#include <vector>

namespace spectrum {

// An iterative radix-2 FFT, in place; the size a power of two.
void fft(std::vector<std::complex<double>>& x);

// The 4-term Blackman-Harris window: its side lobes lie 92 dB down, 4 bins out.
std::vector<double> blackman_harris(std::size_t n);

// The power of `samples` (44100 Hz) in the 1/3-octave band about each of
// `centres` (Hz), by Welch's average of Hann-windowed FFTs of 4096 samples
// half overlapping, in dB of any fixed reference.
std::vector<double> third_octave_levels(const std::vector<double>& samples, const std::vector<double>& centres);

}  // namespace spectrum
