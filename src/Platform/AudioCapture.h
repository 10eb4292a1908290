#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

// Where a recording's sound comes from: 16 kHz mono signed 16-bit little-endian samples in
// fragments of at most 100 ms, handed over on the capture's own thread as they arrive.
class AudioCapture {
public:
    using Consumer = std::function<void(const char* data, std::size_t size)>;

    // The audio server refused or did not answer; `code` is its error number.
    struct Failure {
        int code;
    };

    // One running capture.
    class Stream {
    public:
        virtual ~Stream() = default;
        // Returns once no fragment can reach the consumer any more.
        virtual void stop() = 0;
    };

    virtual ~AudioCapture() = default;
    // The device named `source` is connected now.
    virtual bool connected(const QString& source) = 0;
    // Records from `source` ("" = the default device) until stopped. Throws Failure; returns
    // null when the server could not even make a stream.
    virtual std::unique_ptr<Stream> start(const QString& source, Consumer consume) = 0;
};
