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

    // The header of a 16 kHz mono 16-bit PCM WAV file holding `bytes` bytes of samples.
    static QByteArray wavHeader(uint32_t bytes);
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
