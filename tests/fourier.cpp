/*
 * Computes an unscaled forward transform in place, by reordering the input and then merging blocks
 * of doubling length, and separately a window's weights.
 */
#include "tests/fourier.h"

#include <cmath>

namespace fourier {

namespace {
constexpr double pi = 3.14159265358979323846;
}  // namespace

void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    // j counts in bit-reversed order, carrying from the top bit down: for n = 8, i = 1, 2, 3 gives
    // j = 4, 2, 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Without the test each pair would be swapped twice, back to where it began.
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
                w *= turn;
            }
        }
    }
}

std::vector<double> blackman_harris(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, makes the window periodic, with its peak of 1 at i = n / 2 for
        // even n.
        const double x = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    return w;
}

}  // namespace fourier
