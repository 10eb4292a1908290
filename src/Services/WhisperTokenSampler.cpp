/*
 * Chooses the next token from decoder scores, greedily at temperature zero, otherwise by a seeded
 * draw among the top K whose generator state persists across calls, and returns it with its
 * log-probability under the full untempered softmax. The order buffer is a member so repeated
 * calls reuse its storage.
 */
#include "Services/WhisperTokenSampler.h"

#include "Base/LocalFailure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

WhisperTokenSampler::WhisperTokenSampler(std::uint64_t seed)
    : m_random(seed)
{
}

WhisperTokenSampler::Sample WhisperTokenSampler::sample(const std::vector<float>& scores, float temperature, int topK)
{
    // The first best score wins; NaN never does.
    int best = -1;
    float highest = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > highest) {
            highest = scores[i];
            best = int(i);
        }
    // All scores −infinity or NaN leave no candidate, which is reported as an unexpected answer.
    if (best < 0 || !std::isfinite(highest))
        throw LocalFailure(QStringLiteral("Неожиданный ответ Whisper"));

    double total = 0;
    for (const float score : scores)
        if (score > -std::numeric_limits<float>::infinity())
            total += std::exp(double(score) - double(highest));
    // The log-softmax normaliser: two scores of 0 give log 2, so each has log-probability log 0.5.
    const double logTotal = double(highest) + std::log(total);

    int chosen = best;
    if (temperature > 0) {
        m_order.resize(scores.size());
        std::iota(m_order.begin(), m_order.end(), 0);
        const auto better = [&](int a, int b) { return scores[std::size_t(a)] > scores[std::size_t(b)]; };
        const std::size_t k = std::min<std::size_t>(std::size_t(std::max(1, topK)), scores.size());
        // Only the K best are ordered; ties among them keep no fixed order.
        std::partial_sort(m_order.begin(), m_order.begin() + std::ptrdiff_t(k), m_order.end(), better);
        std::vector<double> weights;
        for (std::size_t i = 0; i < k; ++i) {
            const float score = scores[std::size_t(m_order[i])];
            // A suppressed token is never drawn, even when fewer than K remain.
            weights.push_back(score > -std::numeric_limits<float>::infinity()
                    ? std::exp((double(score) - double(highest)) / double(temperature))
                    : 0.0);
        }
        // Scores 2 and 0 at temperature 1 weigh 1 and e^−2; at temperature 0.5, 1 and e^−4.
        std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
        chosen = m_order[draw(m_random)];
    }
    // The log-probability ignores temperature and top-K, measuring the model's own confidence in
    // the chosen token.
    return {chosen, float(double(scores[std::size_t(chosen)]) - logTotal)};
}
