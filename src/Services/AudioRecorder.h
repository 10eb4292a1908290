#pragma once

#include "Platform/AudioCapture.h"
#include "Services/Recorder.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class RecordingSink;

// Records one dictation at a time into a 16 kHz mono 16-bit WAV file under the temporary
// directory's "DictaroAudio". Operations run on the main thread; the audio server's
// thread writes the file and the level under the sink's lock.
class AudioRecorder : public Recorder {
public:
    explicit AudioRecorder(std::shared_ptr<AudioCapture> source);
    ~AudioRecorder() override;

    // Starts a new recording from `deviceUID` ("" = the default input). Throws.
    void start(const QString& deviceUID) override;
    // Ends the recording; the finished file's path, or none when nothing was recording. Throws.
    std::optional<QString> stop() override;
    // Ends the recording and deletes its file. Never fails.
    void cancel() override;
    double level() const override;
    std::exception_ptr failure() const override;

    static QString directory();

protected:
    // The next recording's file name inside directory(): a fresh UUID. Tests name it
    // themselves to plant something at that name first.
    virtual QString recordingName() const;

private:
    std::shared_ptr<AudioCapture> m_source;
    std::unique_ptr<AudioCapture::Stream> m_capture;
    std::shared_ptr<RecordingSink> m_sink;
    std::optional<QString> m_audioPath;
};
