#include "Services/WhisperSegmentSeeker.h"

#include "Services/WhisperFeatureExtractor.h"

#include <algorithm>

namespace {

double seconds(std::size_t samples)
{
    return double(samples) / double(WhisperFeatureExtractor::sampleRate);
}

} // namespace

WhisperSegmentSeeker::Window WhisperSegmentSeeker::split(const std::vector<int>& tokens,
    const WhisperTokenizer& tokenizer, std::size_t start,
    std::size_t length)
{
    const auto timestamp = [&](std::size_t i) { return tokenizer.isTimestamp(tokens[i]); };
    const auto position = [&](std::size_t i) { return std::size_t(tokens[i] - tokenizer.timestampBegin()); };
    const std::size_t n = tokens.size();
    const double offset = seconds(start);

    Window window;
    std::vector<WhisperSegment> segments;
    const auto add = [&](std::size_t from, std::size_t to, double begins, double ends) {
        WhisperSegment segment;
        segment.tokens.assign(tokens.begin() + std::ptrdiff_t(from), tokens.begin() + std::ptrdiff_t(to));
        segment.text = tokenizer.text(segment.tokens);
        segment.start = begins;
        segment.end = ends;
        segments.push_back(std::move(segment));
    };

    const bool singleTimestampEnding = n >= 2 && !timestamp(n - 2) && timestamp(n - 1);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < n; ++i)
        if (timestamp(i - 1) && timestamp(i))
            cuts.push_back(i);

    if (!cuts.empty()) {
        if (singleTimestampEnding)
            cuts.push_back(n);
        std::size_t last = 0;
        double previousEnd = offset;
        for (const std::size_t cut : cuts) {
            const double begins = timestamp(last) ? offset + double(position(last)) * WhisperTokenizer::secondsPerTimestamp
                                                  : previousEnd;
            const double ends = timestamp(cut - 1)
                ? offset + double(position(cut - 1)) * WhisperTokenizer::secondsPerTimestamp
                : begins;
            add(last, cut, begins, ends);
            previousEnd = ends;
            last = cut;
        }
        window.consumed = singleTimestampEnding ? length : position(last - 1) * samplesPerTimestamp;
    } else {
        // As Whisper: the segment ends at the last timestamp. When that timestamp only opened
        // the text (the model ended without closing it), the segment would end where it begins
        // and its text would be lost: it runs on to the window's end instead.
        double duration = seconds(length);
        for (std::size_t i = n; i-- > 0;)
            if (timestamp(i)) {
                if (position(i) > 0 && i > 0)
                    duration = double(position(i)) * WhisperTokenizer::secondsPerTimestamp;
                break;
            }
        // Whisper starts such a segment at the window's start; its first timestamp is closer.
        const double begins = n > 0 && timestamp(0) ? offset + double(position(0)) * WhisperTokenizer::secondsPerTimestamp
                                                    : offset;
        add(0, n, std::min(begins, offset + duration), offset + duration);
        window.consumed = length;
    }
    // A pair of timestamps at the very start would otherwise decode the same window forever.
    if (window.consumed == 0 || window.consumed > length)
        window.consumed = length;

    for (WhisperSegment& segment : segments)
        if (segment.start < segment.end && !segment.text.trimmed().isEmpty())
            window.segments.push_back(std::move(segment));
    return window;
}
