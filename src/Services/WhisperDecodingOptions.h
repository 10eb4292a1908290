#pragma once

#include <QString>
#include <optional>
#include <vector>

// Everything the Whisper recogniser is told for one recording, one field per decoding
// setting. Only the language differs between recordings.
struct WhisperDecodingOptions {
    enum class Task { transcribe,
        translate };
    enum class Chunking { none,
        voiceActivity };

    Task task = Task::transcribe;
    std::optional<QString> language; // "ru", "en", or none to detect it
    bool detectLanguage = true; // on exactly when no language is given
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 2;
    std::optional<int> sampleLength; // none: the recogniser's maximum token context
    int topK = 5;
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = true;
    bool withoutTimestamps = false; // segment timestamps are produced
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = true;
    std::vector<int> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    int concurrentWorkerCount = 1;
    Chunking chunking = Chunking::voiceActivity;
    bool verbose = false;
};
