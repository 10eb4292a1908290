#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <mutex>

// Writer and level meter of one recording. The audio server's thread hands it buffers while
// the main thread reads the level and the failure; one lock keeps all of it consistent.
class RecordingSink {
public:
    // Creates the file, which must not exist yet, with a provisional header and positions it
    // at its end. Throws SystemError when the file cannot be created or positioned.
    explicit RecordingSink(const QString& path);
    ~RecordingSink();
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    // Measures and appends one buffer of 16-bit samples; a write error is kept, and from then
    // on buffers are neither measured nor written.
    void consume(const char* data, std::size_t size);
    // Rewrites the header with the final size and closes the file. Throws the kept write
    // error or the rewrite's error.
    void finish();

    double amplitude() const;
    std::exception_ptr failure() const;
    uint32_t bytes() const;

    // The file: a 44-byte header, then 16 kHz mono 16-bit PCM samples.
    static constexpr int sampleRate = 16000;
    static constexpr qint64 bytesPerSecond = 2 * sampleRate;
    static constexpr qint64 headerBytes = 44;

    // The header of a recording holding `bytes` bytes of samples.
    static QByteArray wavHeader(uint32_t bytes);
    // Cuts a finished recording back to its first `seconds` of audio and states the new size
    // in its header; a shorter recording, or one that cannot be opened, is left as it is.
    static void trim(const QString& path, double seconds);
    // 0 to 1: the buffer's RMS mapped linearly from -45 dBFS to -12 dBFS.
    static double level(const char* data, std::size_t size);

private:
    void close();

    mutable std::mutex m_lock;
    int m_file = -1;
    double m_amplitude = 0;
    std::exception_ptr m_failure;
    uint32_t m_bytes = 0;
};
