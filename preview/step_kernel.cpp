// Built without fused multiply-adds (CMakeLists.txt): each sum and product
// rounds alone, as IEEE 754 has it, on every platform.
#include "preview/step_kernel.h"

#include "preview/engine_model.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// sin(pi t) from + and * alone: the platform's sin may differ in its last bit.
double sin_pi(double t) {
    double r = t - 2.0 * std::floor(t / 2.0 + 0.5);  // -1 to 1
    if (r > 0.5) r = 1.0 - r;
    if (r < -0.5) r = -1.0 - r;
    const double x = pi * r;  // -pi/2 to pi/2: Taylor's series to x^19
    const double x2 = x * x;
    double sum = 0.0;
    double term_factor = 1.0;
    // sin x = x (1 - x^2/(2 3) (1 - x^2/(4 5) (1 - ...))), from the inside out.
    for (int k = 19; k >= 3; k -= 2) term_factor = 1.0 - x2 / (static_cast<double>(k - 1) * k) * term_factor;
    sum = x * term_factor;
    return sum;
}

// The modified Bessel function I0 of each of `count` arguments, by its
// series, eight at a time: each lane's sums are its own, as one argument's
// alone would be, and the lanes' divisions overlap where one's would wait.
void bessel_i0_each(const double* x, double* out, std::size_t count) {
    constexpr std::size_t lanes = 8;
    for (std::size_t from = 0; from < count; from += lanes) {
        const std::size_t n = count - from < lanes ? count - from : lanes;
        double quarter[lanes], term[lanes], sum[lanes];
        for (std::size_t l = 0; l < lanes; ++l) {
            const double at = l < n ? x[from + l] : 0.0;
            quarter[l] = at * at / 4.0;
            term[l] = 1.0;
            sum[l] = 1.0;
        }
        // A lane's series ends at its first term too small for its sum; its
        // term and sum stay as they are from there, and so does the test.
        for (int k = 1; k < 200; ++k) {
            const double k2 = static_cast<double>(k) * k;
            bool going = false;
            for (std::size_t l = 0; l < lanes; ++l) {
                const bool on = term[l] > sum[l] * 1e-18;
                const double next = term[l] * quarter[l] / k2;
                term[l] = on ? next : term[l];
                sum[l] = on ? sum[l] + next : sum[l];
                going = going || on;
            }
            if (!going) break;
        }
        for (std::size_t l = 0; l < n; ++l) out[from + l] = sum[l];
    }
}

// The points of the step's grid, step_phases a sample from -step_half_width to +step_half_width.
constexpr std::size_t grid_points = 2 * step_half_width * step_phases + 1;
double grid_point(std::size_t j) {
    return -static_cast<double>(step_half_width) + static_cast<double>(j) / step_phases;
}

// The windowed sinc's impulse at each point of the step's grid, unscaled.
std::vector<double> sinc_impulses() {
    const double w = 2.0 * step_cutoff_hz / preview_sample_rate;  // the cutoff over half the rate
    std::vector<double> sinc(grid_points, 0.0), window_arguments(grid_points, 0.0), window(grid_points, 0.0);
    for (std::size_t j = 0; j < grid_points; ++j) {
        const double t = grid_point(j);
        const double u = t / step_half_width;
        if (u <= -1.0 || u >= 1.0) continue;
        sinc[j] = t == 0.0 ? w : sin_pi(w * t) / (pi * t);
        window_arguments[j] = step_kaiser_beta * std::sqrt(1.0 - u * u);
    }
    bessel_i0_each(window_arguments.data(), window.data(), grid_points);
    double window_at_centre = 0.0;
    bessel_i0_each(&step_kaiser_beta, &window_at_centre, 1);
    for (std::size_t j = 0; j < grid_points; ++j) sinc[j] = sinc[j] * window[j] / window_at_centre;
    return sinc;
}

// 10^x from + and * alone: e^(x ln 10) by its series at a 2^16th of the
// way, squared back sixteen times.
double power_of_ten(double x) {
    const double y = x * 2.302585092994045684 / 65536.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 12; ++k) {
        term = term * y / k;
        sum += term;
    }
    for (int k = 0; k < 16; ++k) sum *= sum;
    return sum;
}

// Fuse's "TV speaker": its band-limited synthesis (Blip_Buffer's, in
// sound/blipbuffer.c) makes each step's impulse with a treble roll-off of
// -37 dB (sound.c's speaker_type, rolloff from 0 Hz), by gen_sinc: a sum of
// 4096 cosines whose amplitudes fall off exponentially, in closed form,
// over 12 samples (blip_good_quality, 64 phases), at an oversampling of
// 64 x 2.25 / 352 + 0.85, under half a Hamming window. The same closed form
// at `t` samples from the impulse's centre; 0 past its 5.5 samples a side.
double tv_impulse_at(double t) {
    constexpr double res = 64, count = res / 2 * (12 - 1);  // BLIP_RES, half the kernel in phases
    constexpr double oversample = res * 2.25 / count + 0.85;
    constexpr double maxh = 4096, treble = -37.0;
    const double half = count / res;
    if (t <= -half || t >= half) return 0.0;
    const double rolloff = power_of_ten(treble / (maxh * 20.0));
    double pow_a_n = rolloff;
    for (int k = 0; k < 12; ++k) pow_a_n *= pow_a_n;  // rolloff^4096
    // Fuse's angle is pi x this: its (2 (i - count) + 1) / (2 maxh oversample res).
    const double u = -std::fabs(t);
    const double theta = u / (maxh * oversample);
    const auto cos_pi = [](double x) { return sin_pi(x + 0.5); };
    double c = rolloff * cos_pi((maxh - 1.0) * theta) - cos_pi(maxh * theta);
    const double cos_nc = 1.0;                 // cos(maxh x cutoff x angle), the cutoff 0
    const double cos_nc1 = cos_pi(-theta);     // cos((maxh x cutoff - 1) x angle)
    const double cos_angle = cos_pi(theta);
    c = c * pow_a_n - rolloff * cos_nc1 + cos_nc;
    const double d = 1.0 + rolloff * (rolloff - cos_angle - cos_angle);
    const double b = 2.0 - cos_angle - cos_angle;
    const double a = 1.0 - cos_angle - cos_nc + cos_nc1;
    const double impulse = (a * d + c * b) / (b * d);
    // Its window, at Fuse's phase i = u res + count - 0.5 of count.
    const double i = u * res + count - 0.5;
    return impulse * (0.54 - 0.46 * cos_pi(i / (count - 1)));
}

// The step on the grid's points, from the impulse at each: its running sum
// by the trapezoid rule, scaled to end at 1.
struct step_grid {
    std::vector<double> at;  // at[j]: the step at grid_point(j)
    explicit step_grid(const std::vector<double>& impulse) : at(grid_points) {
        double sum = 0.0, last = impulse[0];
        at[0] = 0.0;
        for (std::size_t j = 1; j < at.size(); ++j) {
            const double now = impulse[j];
            sum += (last + now) / 2.0;
            at[j] = sum;
            last = now;
        }
        for (double& value : at) value /= sum;
    }
};

const step_grid& sinc_grid() {
    static const step_grid made(sinc_impulses());
    return made;
}

// Fuse's TV speaker's impulse at each point of the step's grid.
std::vector<double> tv_impulses() {
    std::vector<double> impulse(grid_points);
    for (std::size_t j = 0; j < grid_points; ++j) impulse[j] = tv_impulse_at(grid_point(j));
    return impulse;
}

struct made_kernel {
    std::unique_ptr<step_kernel> kernel = std::make_unique<step_kernel>();
    explicit made_kernel(const step_grid& grid) {
        const std::vector<double>& step = grid.at;
        constexpr double whole = static_cast<double>(std::int64_t{1} << step_shift);
        for (int p = 0; p < step_phases; ++p) {
            // The step at sample s = k - p / step_phases from its place, for the
            // kernel's samples k = -W + 1 to W + 1 (0 before, whole after):
            // each difference is the rounded step less the one before, so
            // that they add up to exactly `whole`.
            std::int64_t before = 0;
            for (int k = -step_half_width + 1; k <= step_half_width + 1; ++k) {
                std::int64_t now = static_cast<std::int64_t>(whole);
                if (k <= step_half_width) {
                    const std::size_t j = static_cast<std::size_t>((k + step_half_width) * step_phases - p);
                    now = static_cast<std::int64_t>(std::floor(step[j] * whole + 0.5));
                }
                kernel->taps[p][k + step_half_width - 1] = static_cast<std::int16_t>(now - before);
                before = now;
            }
        }
    }
};

}  // namespace

const step_kernel& band_limited_step() {
    static const made_kernel made(sinc_grid());
    return *made.kernel;
}

const step_kernel& tv_speaker_step() {
    static const step_grid grid(tv_impulses());
    static const made_kernel made(grid);
    return *made.kernel;
}

double sinc_step_at(double t) {
    if (t <= -step_half_width) return 0.0;
    if (t >= step_half_width) return 1.0;
    const std::vector<double>& step = sinc_grid().at;
    const double j = (t + step_half_width) * step_phases;
    const auto below = static_cast<std::size_t>(std::floor(j));
    if (below + 1 >= step.size()) return 1.0;
    const double f = j - static_cast<double>(below);
    return step[below] * (1.0 - f) + step[below + 1] * f;
}
