#pragma once

#include "Services/SpeechRecognizer.h"
#include "Services/WhisperDecodingOptions.h"

#include <QString>
#include <stop_token>
#include <vector>

// The loaded Whisper recogniser: the speech service hears a recording through the common
// recogniser interface, which this class maps to Whisper's own decoding options and texts.
// WhisperTranscriber implements it over the inference layer.
class WhisperRecognizer : public SpeechRecognizer {
public:
    // The texts of the recording's results joined with spaces, the ends trimmed.
    QString transcribe(const std::vector<float>& samples, const RecognitionOptions& options,
        std::stop_token stop) final;
    void unload() final { unloadModels(); }

    // 16 kHz mono samples at full scale ±1; one text per result, in order. Throws.
    virtual std::vector<QString> transcribeTexts(const std::vector<float>& samples,
        const WhisperDecodingOptions& options, std::stop_token stop) = 0;
    virtual void unloadModels() = 0;

    // The decoding options for a recording in `language`; none detects it.
    static WhisperDecodingOptions decodingOptions(std::optional<SpeechLanguage> language);
};
