/*
 * Masks decoder scores in place before each token is chosen by setting forbidden entries to
 * negative infinity, which the sampler treats as impossible. The constructor copies switches and
 * suppressed ids from the options and turns maxInitialTimestamp from seconds into timestamp steps.
 * apply cleans NaNs, applies blank and listed suppression, then the timestamp rules. The tokenizer
 * is held by reference and must outlive the filters.
 */
#include "Services/WhisperLogitFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float never = -std::numeric_limits<float>::infinity();

void suppressRange(std::vector<float>& scores, int begin, int end)
{
    // Clamping keeps out-of-range bounds inside the vector and end never below begin, so such a
    // range writes nothing.
    begin = std::clamp(begin, 0, int(scores.size()));
    end = std::clamp(end, begin, int(scores.size()));
    std::fill(scores.begin() + begin, scores.begin() + end, never);
}

// log Σ exp over [begin, end) and the largest value over the rest, of log-softmax(scores);
// the common normaliser cancels, so raw scores compare the same way.
bool timestampsOutweighText(const std::vector<float>& scores, int timestampBegin)
{
    float textBest = never;
    for (int i = 0; i < timestampBegin; ++i)
        textBest = std::max(textBest, scores[std::size_t(i)]);
    float timestampBest = never;
    for (std::size_t i = std::size_t(timestampBegin); i < scores.size(); ++i)
        timestampBest = std::max(timestampBest, scores[i]);
    // With every timestamp barred there is nothing to outweigh text, and the exp below would give
    // NaN.
    if (timestampBest == never)
        return false;
    double sum = 0;
    for (std::size_t i = std::size_t(timestampBegin); i < scores.size(); ++i)
        sum += std::exp(double(scores[i]) - double(timestampBest));
    // Example: two timestamps at 0 against a text best of 0.5 give 0 + log 2 ≈ 0.69 > 0.5, so text
    // is barred.
    return double(timestampBest) + std::log(sum) > double(textBest);
}

} // namespace

WhisperLogitFilters::WhisperLogitFilters(const WhisperTokenizer& tokenizer, const WhisperDecodingOptions& options)
    : m_tokenizer(tokenizer), m_suppressBlank(options.suppressBlank), m_timestamps(!options.withoutTimestamps), m_suppressed(options.suppressTokens)
{
    if (options.maxInitialTimestamp)
        m_maxInitialTimestamp = int(std::lround(*options.maxInitialTimestamp / WhisperTokenizer::secondsPerTimestamp));
}

void WhisperLogitFilters::apply(std::vector<float>& scores, const std::vector<int>& sampled) const
{
    // A NaN would make every comparison below meaningless; it stands for "impossible".
    for (float& score : scores)
        if (std::isnan(score))
            score = never;

    // Only the first token of a window is affected, so a window cannot open blank or empty.
    if (m_suppressBlank && sampled.empty()) {
        if (const auto blank = m_tokenizer.blank())
            scores[std::size_t(*blank)] = never;
        scores[std::size_t(m_tokenizer.endOfText())] = never;
    }
    // Ids outside the vocabulary are skipped rather than written past the scores.
    for (const int token : m_suppressed)
        if (token >= 0 && token < int(scores.size()))
            scores[std::size_t(token)] = never;
    if (m_timestamps)
        applyTimestampRules(scores, sampled);
}

void WhisperLogitFilters::applyTimestampRules(std::vector<float>& scores, const std::vector<int>& sampled) const
{
    const int begin = m_tokenizer.timestampBegin();
    const int end = int(scores.size());
    scores[std::size_t(m_tokenizer.noTimestamps())] = never;

    const std::size_t n = sampled.size();
    // With one sampled timestamp, n < 2 makes penultimateWasTimestamp true, so the next token must
    // be text.
    const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= begin;
    const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= begin;
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            suppressRange(scores, begin, end); // a pair is complete: text must follow
        else
            suppressRange(scores, 0, m_tokenizer.endOfText()); // a pair is open: no text
    }

    int lastTimestamp = -1;
    for (auto token = sampled.rbegin(); token != sampled.rend(); ++token)
        if (*token >= begin) {
            lastTimestamp = *token;
            break;
        }
    if (lastTimestamp >= 0) {
        // Never back in time; a closed segment must also have a length.
        const int earliest = lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
        suppressRange(scores, begin, earliest);
    }

    if (n == 0) {
        // Text is barred here, so a window opens on a timestamp; a maximum of m steps allows only
        // begin through begin + m.
        suppressRange(scores, 0, begin);
        if (m_maxInitialTimestamp)
            suppressRange(scores, begin + *m_maxInitialTimestamp + 1, end);
    }

    // Runs last so it compares scores already masked above.
    if (timestampsOutweighText(scores, begin))
        suppressRange(scores, 0, begin);
}
