#include "Services/AudioResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// 24 zero crossings on each side with a Kaiser β of 8 give about 80 dB of stop band and,
// for 44.1 kHz to 16 kHz, a transition of about 1.5 kHz that ends below 8 kHz.
constexpr int zeroCrossings = 24;
constexpr double rolloff = 0.9;
constexpr double kaiserBeta = 8.0;
// Rates with few common factors (44101 Hz) would need thousands of exact phases; beyond this
// many the fractional position is rounded to the nearest of them, an error of at most 1/2048
// of a sample.
constexpr int maximumPhases = 1024;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarter / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-16)
            break;
    }
    return sum;
}

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double pix = M_PI * x;
    return std::sin(pix) / pix;
}

} // namespace

AudioResampler::AudioResampler(int fromRate, int toRate)
    : m_from(fromRate), m_to(toRate)
{
    const int common = std::gcd(fromRate, toRate);
    const int exactPhases = toRate / common;
    m_phases = std::min(exactPhases, maximumPhases);

    const double scale = std::min(1.0, double(toRate) / double(fromRate));
    const double cutoff = 0.5 * rolloff * scale; // cycles per input sample
    const double halfWidth = zeroCrossings / (2.0 * cutoff);
    const int half = static_cast<int>(std::ceil(halfWidth));
    m_taps = 2 * half;
    m_filter.assign(std::size_t(m_phases) * std::size_t(m_taps), 0.0f);

    const double norm = besselI0(kaiserBeta);
    std::vector<double> row(std::size_t(m_taps), 0.0);
    for (int phase = 0; phase < m_phases; ++phase) {
        const double fraction = double(phase) / double(m_phases);
        double sum = 0.0;
        for (int k = 0; k < m_taps; ++k) {
            // Distance from input sample (base − half + 1 + k) to the output instant base + fraction.
            const double x = double(half - 1 - k) + fraction;
            const double u = x / halfWidth;
            double value = 0.0;
            if (std::abs(u) < 1.0)
                value = 2.0 * cutoff * sinc(2.0 * cutoff * x) * besselI0(kaiserBeta * std::sqrt(1.0 - u * u)) / norm;
            row[std::size_t(k)] = value;
            sum += value;
        }
        // Each row passes a constant unchanged, whatever the phase.
        for (int k = 0; k < m_taps; ++k)
            m_filter[std::size_t(phase) * std::size_t(m_taps) + std::size_t(k)] = float(row[std::size_t(k)] / sum);
    }
}

std::int64_t AudioResampler::outputCount(std::int64_t count) const
{
    return (count * m_to + m_from - 1) / m_from;
}

std::vector<float> AudioResampler::resample(const std::vector<float>& input) const
{
    if (m_from == m_to)
        return input;
    const std::int64_t n = std::int64_t(input.size());
    const std::int64_t total = outputCount(n);
    std::vector<float> output(std::size_t(total), 0.0f);
    const int half = m_taps / 2;
    for (std::int64_t i = 0; i < total; ++i) {
        const std::int64_t position = i * m_from;
        std::int64_t base = position / m_to;
        const std::int64_t remainder = position % m_to;
        // Exact when every phase has its own row; rounded to the nearest row otherwise.
        std::int64_t phase = (2 * remainder * m_phases + m_to) / (2 * m_to);
        if (phase == m_phases) {
            phase = 0;
            ++base;
        }
        const std::int64_t start = base - half + 1;
        const std::int64_t first = std::max<std::int64_t>(0, -start);
        const std::int64_t last = std::min<std::int64_t>(m_taps, n - start);
        if (last <= first)
            continue;
        const float* row = m_filter.data() + phase * m_taps + first;
        const float* samples = input.data() + (start + first);
        const std::int64_t count = last - first;
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        std::int64_t k = 0;
        for (; k + 4 <= count; k += 4) {
            a0 += row[k] * samples[k];
            a1 += row[k + 1] * samples[k + 1];
            a2 += row[k + 2] * samples[k + 2];
            a3 += row[k + 3] * samples[k + 3];
        }
        for (; k < count; ++k)
            a0 += row[k] * samples[k];
        output[std::size_t(i)] = (a0 + a1) + (a2 + a3);
    }
    return output;
}
