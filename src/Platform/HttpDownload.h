#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

// Plain HTTP(S) GET transfers into open files, one at a time, on the calling thread.
// One object is one session: it reuses its connections between transfers and closes
// them, with any transfer still running, when it is destroyed.
class HttpDownload {
public:
    struct Response {
        // The final status code after redirects; 0 when no HTTP response arrived.
        long status = 0;
        // The body went past the caller's limit; the transfer stopped there.
        bool overrun = false;
    };
    // Receives the number of body bytes written so far, after every block. Runs on the
    // thread that called fetch().
    using Written = std::function<void(int64_t bytes)>;

    HttpDownload();
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // Writes the body of `url` to the file descriptor `fd`, stopping once it would exceed
    // `limit` bytes. A connection that stays silent for `idleTimeout` fails the transfer.
    // Throws Cancelled once `stop` is requested, SystemError on a transport error.
    Response fetch(const QString& url, int fd, int64_t limit, std::chrono::seconds idleTimeout,
        const Written& written, std::stop_token stop);

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};
