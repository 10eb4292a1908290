#pragma once

#include "Services/DownloadStatus.h"
#include "Services/LocalModelChoice.h"

#include <QString>
#include <exception>
#include <functional>
#include <stop_token>

// What one recognition returns.
struct SpeechResult {
    QString text;
    double recognitionSeconds = 0;
    double audioSeconds = 0;
};

// The speech operations the application model asks for. Every answer arrives later, on the
// thread that owns the service.
class SpeechService {
public:
    using Done = std::function<void(std::exception_ptr error)>;
    using Recognised = std::function<void(SpeechResult result, std::exception_ptr error)>;
    using Progress = std::function<void(const DownloadStatus& status)>;

    // The longest recording the service recognises, in seconds; a longer one is refused.
    static constexpr double longestRecording = 600.0;

    virtual ~SpeechService() = default;

    // Verifies (and with `download`, fetches) the model's files and loads its engine.
    virtual void prepare(LocalModelChoice model, bool download, Progress progress, std::stop_token stop, Done done) = 0;
    // Recognises the recording at `path` with the active engine; `language` is the setting's text.
    virtual void transcribe(const QString& path, const QString& language, std::stop_token stop, Recognised done) = 0;
    // Unloads the model and deletes its folder.
    virtual void remove(LocalModelChoice model, Done done) = 0;
};
