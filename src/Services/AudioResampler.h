#pragma once

#include <cstdint>
#include <vector>

// Band-limited sample-rate conversion of one channel: a Kaiser-windowed sinc whose cut-off
// sits just below the lower of the two Nyquist frequencies, so a downsampled recording keeps
// its speech band and does not fold the band above it back into it.
class AudioResampler {
public:
    AudioResampler(int fromRate, int toRate);

    std::vector<float> resample(const std::vector<float>& input) const;

    // Samples produced from `count` input samples: every output instant that falls inside
    // the input, that is ceil(count × toRate / fromRate).
    std::int64_t outputCount(std::int64_t count) const;

    // The highest input rate accepted; above it the filter would grow without bound.
    static constexpr int maximumRate = 768000;

private:
    int m_from;
    int m_to;
    int m_phases; // filter rows, one per fractional position
    int m_taps; // coefficients per row
    std::vector<float> m_filter;
};
