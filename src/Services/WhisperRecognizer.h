#pragma once

#include "Services/WhisperDecodingOptions.h"

#include <QString>
#include <stop_token>
#include <vector>

// The loaded Whisper recogniser as the speech service uses it: transcribe a whole recording
// and release the models. LocalSpeech::makeWhisper makes the implementation over the
// inference layer, WhisperTranscriber; the service only ever sees this interface.
class WhisperRecognizer {
public:
    virtual ~WhisperRecognizer() = default;

    // 16 kHz mono samples at full scale ±1; one text per result, in order. Throws.
    virtual std::vector<QString> transcribe(const std::vector<float>& samples, const WhisperDecodingOptions& options,
                                            std::stop_token stop) = 0;
    virtual void unloadModels() = 0;
};
