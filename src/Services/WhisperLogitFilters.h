#pragma once

#include "Services/WhisperDecodingOptions.h"
#include "Services/WhisperTokenizer.h"

#include <optional>
#include <vector>

// The rules Whisper applies to the decoder's scores before each sampled token, in its order:
// blank suppression (no space and no end of text as the first token), the suppressed tokens
// given in the options, and, unless timestamps are switched off, the timestamp rules: the
// first token is a timestamp, timestamps come in pairs (except right before the end), never
// go back, and win outright when together they are more likely than any single text token.
class WhisperLogitFilters {
public:
    WhisperLogitFilters(const WhisperTokenizer& tokenizer, const WhisperDecodingOptions& options);

    // `sampled`: the tokens sampled so far in this window, after the prompt.
    void apply(std::vector<float>& scores, const std::vector<int>& sampled) const;

private:
    void applyTimestampRules(std::vector<float>& scores, const std::vector<int>& sampled) const;

    const WhisperTokenizer& m_tokenizer;
    bool m_suppressBlank;
    bool m_timestamps;
    std::vector<int> m_suppressed;
    std::optional<int> m_maxInitialTimestamp;
};
