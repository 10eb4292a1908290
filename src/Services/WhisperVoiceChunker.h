#pragma once

#include <cstddef>
#include <vector>

// Splits a recording longer than one window into pieces the model can hear whole, cutting
// where the speaker paused. Each cut lies in the second half of the window that begins at the
// previous cut, in the middle of the longest quiet stretch found there, so a word is cut only
// when the speaker never paused for 10 ms; then the cut goes to the middle of the quietest
// 100 ms. Cuts also leave the last piece at least one second long.
//
// A 10 ms frame is quiet when it is 20 dB or more below the speech level (the 90th percentile
// of all frames' loudness), or below 1e-4 of full scale.
class WhisperVoiceChunker {
public:
    struct Chunk {
        std::size_t start = 0;
        std::size_t end = 0; // one past the last sample
        bool operator==(const Chunk&) const = default;
    };

    static constexpr std::size_t frameLength = 160;
    static constexpr std::size_t quietestSpan = 10; // frames: 100 ms
    static constexpr std::size_t shortestLastChunk = 16000; // samples: 1 s

    static std::vector<Chunk> chunks(const std::vector<float>& samples, std::size_t windowLength);

private:
    static std::vector<float> frameEnergies(const std::vector<float>& samples);
    static float quietLevel(std::vector<float> energies);
    static std::size_t cut(const std::vector<float>& energies, float quiet, std::size_t begin, std::size_t end);
};
