#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

class PulseCapture;
class RecordingSink;

// Records one dictation at a time into a 16 kHz mono 16-bit WAV file under the temporary
// directory's "DictaroAudio". Operations run on the main thread; the audio server's
// thread writes the file and the level under the sink's lock.
class AudioRecorder {
public:
    AudioRecorder();
    virtual ~AudioRecorder();

    // Starts a new recording from `deviceUID` ("" = the default input). Throws.
    virtual void start(const QString& deviceUID);
    // Ends the recording; the finished file's path, or none when nothing was recording. Throws.
    virtual std::optional<QString> stop();
    // Ends the recording and deletes its file. Never fails.
    virtual void cancel();
    virtual double level() const;
    virtual std::exception_ptr failure() const;

    static QByteArray wavHeader(uint32_t bytes);
    static QString directory();

protected:
    // The next recording's file name inside directory(): a fresh UUID. Tests name it
    // themselves to plant something at that name first.
    virtual QString recordingName() const;

private:
    std::unique_ptr<PulseCapture> m_capture;
    std::shared_ptr<RecordingSink> m_sink;
    std::optional<QString> m_audioPath;
};
