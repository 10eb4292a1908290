#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Picks the next token from the decoder's (already filtered) scores: the best one at
// temperature 0, otherwise one of the `topK` best drawn with probabilities softmax(score / T).
// The log-probability reported is that of the chosen token under softmax(score) at
// temperature 1 over all scores, which is what Whisper averages to judge a decoding.
class WhisperTokenSampler {
public:
    struct Sample {
        int token = 0;
        float logProbability = 0;
    };

    explicit WhisperTokenSampler(std::uint64_t seed = std::random_device{}());

    // Throws LocalFailure when no score is a finite number.
    Sample sample(const std::vector<float>& scores, float temperature, int topK);

private:
    std::mt19937_64 m_random;
    std::vector<int> m_order;
};
