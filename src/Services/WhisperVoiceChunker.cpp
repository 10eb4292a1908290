/*
 * Finds cut points that split a long recording into pieces no longer than one window. chunks
 * measures the mean square of each 160-sample frame once and sets a quiet threshold from their
 * 90th percentile. It then asks cut for the best point among the frames of the second half of the
 * current window, and starts the next piece there. A recording no longer than a window comes back
 * as one piece.
 */
#include "Services/WhisperVoiceChunker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Mean squares, so the thresholds below are squared too.
constexpr float relativeQuiet = 0.01f; // −20 dB
constexpr float absoluteQuiet = 1e-8f; // (1e-4)²
constexpr double speechQuantile = 0.9;

} // namespace

std::vector<WhisperVoiceChunker::Chunk> WhisperVoiceChunker::chunks(const std::vector<float>& samples,
    std::size_t windowLength)
{
    const std::size_t n = samples.size();
    if (n <= windowLength)
        return {{0, n}};

    const std::vector<float> energies = frameEnergies(samples);
    const float quiet = quietLevel(energies);
    std::vector<Chunk> result;
    std::size_t start = 0;
    while (n - start > windowLength) {
        const std::size_t searchBegin = start + windowLength / 2;
        // Cuts stop shortestLastChunk samples before the end: for n = 485000 and a window of
        // 480000 from start 0, the span is 240000 … 469000.
        const std::size_t searchEnd = std::min(start + windowLength, n > shortestLastChunk ? n - shortestLastChunk : n);
        // Whole frames inside the search span only.
        const std::size_t first = (searchBegin + frameLength - 1) / frameLength;
        const std::size_t last = searchEnd / frameLength;
        // A span holding no whole frame puts the cut at its end.
        std::size_t at = first < last ? cut(energies, quiet, first, last) : searchEnd;
        // The clamp keeps each piece non-empty and no longer than a window, so the loop always
        // advances.
        at = std::clamp(at, start + 1, start + windowLength);
        result.push_back({start, at});
        start = at;
    }
    result.push_back({start, n});
    return result;
}

std::vector<float> WhisperVoiceChunker::frameEnergies(const std::vector<float>& samples)
{
    // The last frame may be shorter than 160 samples; its mean uses its true length.
    std::vector<float> energies((samples.size() + frameLength - 1) / frameLength);
    for (std::size_t f = 0; f < energies.size(); ++f) {
        const std::size_t begin = f * frameLength;
        const std::size_t end = std::min(begin + frameLength, samples.size());
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i)
            sum += double(samples[i]) * double(samples[i]);
        energies[f] = float(sum / double(end - begin));
    }
    return energies;
}

float WhisperVoiceChunker::quietLevel(std::vector<float> energies)
{
    // With 1000 frames the 90th percentile is element 899. The energies are taken by value, so the
    // partial sort leaves the caller's order untouched.
    const auto at = static_cast<std::ptrdiff_t>(speechQuantile * double(energies.size() - 1));
    std::nth_element(energies.begin(), energies.begin() + at, energies.end());
    // The threshold is 1% of that speech level in power, never below the floor, so faint noise in
    // a near-silent recording still counts as quiet.
    return std::max(energies[static_cast<std::size_t>(at)] * relativeQuiet, absoluteQuiet);
}

// The sample at which to cut among frames [begin, end).
std::size_t WhisperVoiceChunker::cut(const std::vector<float>& energies, float quiet, std::size_t begin, std::size_t end)
{
    // The longest run of quiet frames; of equally long ones the latest, which keeps pieces long.
    std::size_t bestStart = 0, bestLength = 0, runStart = begin;
    // Running f up to end inclusive closes a quiet run that reaches the last frame.
    for (std::size_t f = begin; f <= end; ++f) {
        if (f < end && energies[f] <= quiet)
            continue;
        // >= lets a later run of equal length replace an earlier one.
        if (f - runStart > 0 && f - runStart >= bestLength) {
            bestStart = runStart;
            bestLength = f - runStart;
        }
        runStart = f + 1;
    }
    if (bestLength > 0)
        return (2 * bestStart + bestLength) * frameLength / 2;

    // No pause at all: the quietest 100 ms.
    const std::size_t span = std::min(quietestSpan, end - begin);
    double sum = 0;
    for (std::size_t f = begin; f < begin + span; ++f)
        sum += energies[f];
    double lowest = sum;
    std::size_t lowestStart = begin;
    // A sliding sum over span frames; strict < keeps the earliest of equally quiet spans.
    for (std::size_t f = begin + span; f < end; ++f) {
        sum += energies[f] - energies[f - span];
        if (sum < lowest) {
            lowest = sum;
            lowestStart = f - span + 1;
        }
    }
    return (2 * lowestStart + span) * frameLength / 2;
}
