#pragma once

#include <QString>
#include <vector>

// One stretch of text between two timestamps the model gave, with the measures of the
// decoding of the window it came from. Times are seconds from the start of the recording.
struct WhisperSegment {
    double start = 0;
    double end = 0;
    QString text; // special tokens skipped; not trimmed
    std::vector<int> tokens; // including its timestamp tokens
    float temperature = 0;
    double averageLogProbability = 0;
    double compressionRatio = 0;
    double noSpeechProbability = 0;
};

// What one piece of the recording (at most one 30 s window, cut at a pause) gave.
struct WhisperResult {
    QString text; // the piece's text, trimmed of white space at both ends
    QString language; // the language code the piece was decoded in
    double seekTime = 0; // where the piece begins in the recording, in seconds
    double endTime = 0; // where it ends
    std::vector<WhisperSegment> segments;
};
