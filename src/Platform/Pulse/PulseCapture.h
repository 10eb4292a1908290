#pragma once

#include "Platform/AudioCapture.h"

#include <QString>
#include <cstddef>
#include <memory>

struct pa_stream;

// One running record stream: 16 kHz mono signed 16-bit little-endian samples, handed over
// in fragments of at most 100 ms on the audio server's thread as they arrive.
class PulseCapture final : public AudioCapture::Stream {
public:
    using Consumer = AudioCapture::Consumer;
    using Failure = AudioCapture::Failure;

    // Records from `source` ("" = the default source) until stopped. Throws Failure; returns
    // null when the server could not even make a stream.
    static std::unique_ptr<PulseCapture> start(const QString& source, Consumer consume);

    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Returns once the server has let go of the stream; `consume` is not called afterwards.
    void stop() override;

private:
    PulseCapture(pa_stream* stream, Consumer consume);
    static void readable(pa_stream* stream, std::size_t size, void* userdata);
    static void stateChanged(pa_stream* stream, void* userdata);
    // With the loop locked: lets go of the stream without waiting for the server.
    void discard();

    pa_stream* m_stream;
    Consumer m_consume;
};
