#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 and a port chosen by the system, for tests and
// benchmarks. Each path answers as its route says: exact or wrong bytes, any status,
// a body longer or shorter than announced, slowly, or held at a point until released.
class HttpTestServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        // When set, the body is this file's contents, sent with sendfile().
        std::string file;
        // The Content-Length announced; -1 announces the body's real length.
        int64_t contentLength = -1;
        // A redirect target sent as the Location header.
        std::string location;
        // Slow bodies: this many bytes at a time with a pause after each piece.
        int64_t pieceBytes = 0;
        int pauseMs = 0;
        // After this many body bytes, the answer waits until release() or the client leaves.
        int64_t holdAfter = -1;
    };

    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path) const;

    void setRoute(const std::string& path, Route route);
    void release();
    // Blocks until an answer is held, or `timeoutMs` passes; true when one is.
    bool waitUntilHeld(int timeoutMs = 10000);

    int requestCount(const std::string& path) const;
    std::vector<Request> requests() const;

private:
    void acceptLoop();
    void serve(int client);
    bool sendAll(int client, const char* data, size_t size);
    bool hold(int client);

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Route> m_routes;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_connections;
    std::vector<int> m_clients;
    bool m_released = false;
    int m_held = 0;
};
