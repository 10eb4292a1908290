#pragma once

#include "Services/WhisperResult.h"
#include "Services/WhisperTokenizer.h"

#include <cstddef>
#include <vector>

// Turns the tokens of one decoded window into segments at its timestamp tokens and tells how
// far the window was heard out, as Whisper does: a window that ends on a single timestamp (or
// has no closed segment at all) is done; one that ends on a closed pair of timestamps is
// decoded again from the last timestamp, because the speech after it was left unheard.
class WhisperSegmentSeeker {
public:
    static constexpr std::size_t samplesPerTimestamp = 320;

    struct Window {
        std::vector<WhisperSegment> segments; // with text only; times absolute
        std::size_t consumed = 0; // samples from the window's start, > 0
    };

    // `tokens`: what was sampled for the window that starts at sample `start` and holds
    // `length` samples of the recording, without the end of text.
    static Window split(const std::vector<int>& tokens, const WhisperTokenizer& tokenizer, std::size_t start,
        std::size_t length);
};
