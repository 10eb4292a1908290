/*
 * Runs a small HTTP/1.1 server on the loopback interface. The constructor binds a port the kernel
 * picks and starts an accept thread, which starts one thread per connection that runs serve().
 * serve() reads one request head, records it, copies the route for its exact target, then sends
 * the status line and headers and streams the body in pieces, with optional pauses and one
 * optional hold. One mutex guards the routes, the recorded requests, the open client sockets, the
 * connection threads and the hold state; m_changed wakes waiters in hold() and waitUntilHeld().
 * Destruction sets the stop flag, shuts down the listener and every client socket, then joins
 * every thread.
 */
#include "helpers/HttpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the reason phrase for the status line; any status not listed gets the word "Status", so
// the line stays well-formed for whatever number a route sets.
const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Header names are stored lowercased so tests can look them up without caring about case; the
// unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True once the client has closed its side (or the socket failed).
bool clientGone(int client)
{
    // POLLRDHUP reports a peer's half-close even while unread data is pending; the zero timeout
    // makes this a non-blocking probe.
    pollfd entry{client, POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    // Readable data alone proves nothing, so the byte is peeked without being consumed; a
    // zero-length read means end of stream, so the client has closed.
    char byte;
    return ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

} // namespace

HttpTestServer::HttpTestServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back into
    // address.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread starts only after the socket is listening and m_port is set.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    // The flag is set before the shutdown so that the failing accept4 ends acceptLoop, and so that
    // serve loops and hold() stop as well.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor is joined before m_connections is walked, so no connection thread can be added
    // during that walk.
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        // Shutting down each open client wakes any recv or poll in serve(); notify_all wakes
        // threads parked in hold().
        for (int client : m_clients)
            ::shutdown(client, SHUT_RDWR);
        m_changed.notify_all();
    }
    for (std::thread& connection : m_connections)
        connection.join();
    ::close(m_listener);
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpTestServer::setRoute(const std::string& path, Route route)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

void HttpTestServer::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

bool HttpTestServer::waitUntilHeld(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // Returns true as soon as at least one serve thread is inside hold(), and false if the timeout
    // passes first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_held > 0; });
}

int HttpTestServer::requestCount(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Request& request : m_requests)
        count += request.target == path;
    return count;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers never read while serve threads append.
    return m_requests;
}

void HttpTestServer::acceptLoop()
{
    while (!m_stopping) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted accept is retried; any other error, including the one caused by the
            // destructor's shutdown, ends the loop.
            if (errno == EINTR)
                continue;
            return;
        }
        std::lock_guard lock(m_mutex);
        // The flag is checked again under the lock because the destructor may have begun between
        // accept and here; the new client is then closed instead of served.
        if (m_stopping) {
            ::close(client);
            return;
        }
        m_clients.push_back(client);
        m_connections.emplace_back([this, client] { serve(client); });
    }
}

bool HttpTestServer::sendAll(int client, const char* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL prevents SIGPIPE if the client has gone. send may write only part of the
        // data, so the loop advances by n and sends the rest.
        const ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool HttpTestServer::hold(int client)
{
    std::unique_lock lock(m_mutex);
    // Counts this thread as held and notifies, so waitUntilHeld() can return.
    ++m_held;
    m_changed.notify_all();
    bool go = false;
    while (!m_stopping) {
        if (m_released) {
            go = true;
            break;
        }
        // The lock is dropped around the socket probe so that release() and other callers are not
        // blocked while it runs.
        lock.unlock();
        const bool gone = clientGone(client);
        lock.lock();
        if (gone)
            break;
        // Waits in 10 ms steps because a client leaving does not signal the condition variable;
        // release() and the destructor do.
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    --m_held;
    // True only after release(); m_released stays set, so any later hold passes at once. False
    // means the client left or the server is stopping.
    return go;
}

void HttpTestServer::serve(int client)
{
    // One request per connection: read the head, answer, close.
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the head, giving up once 64 KiB have arrived; any body
    // bytes that come with the head are ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, size_t(n));
    }
    const size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) {
        ::close(client);
        return;
    }

    Request request;
    size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1", space1 is 3 and space2 is 6, which gives method "GET" and target
    // substr(4, 2) = "/a".
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 + 1);
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    // Header lines run from just after the request line up to end. The last one ends at end
    // itself, so at becomes end + 2 and the loop stops.
    for (size_t at = lineEnd + 2; at < end;) {
        const size_t next = head.find("\r\n", at);
        const std::string header = head.substr(at, next - at);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < header.size() && header[value] == ' ')
                ++value;
            request.headers.emplace_back(lower(header.substr(0, colon)), header.substr(value));
        }
        at = next + 2;
    }

    // The route is copied under the lock, so the rest of the answer uses no lock, and a setRoute
    // made later does not change this answer.
    Route route;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        // A request is recorded even when no route matches, so requestCount() also counts 404
        // answers.
        m_requests.push_back(request);
        const auto it = m_routes.find(request.target);
        if (it != m_routes.end()) {
            route = it->second;
            found = true;
        }
    }
    if (!found) {
        route.status = 404;
        route.body = "not here";
    }

    int fileFd = -1;
    int64_t bodySize = route.body.size();
    if (!route.file.empty()) {
        fileFd = ::open(route.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fileFd, &info);
        bodySize = info.st_size;
    }
    // A non-negative contentLength announces a different length from the one sent; bodySize alone
    // decides how many bytes actually go out.
    const int64_t announced = route.contentLength >= 0 ? route.contentLength : bodySize;
    std::string answer = "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) + "\r\n";
    answer += "Content-Length: " + std::to_string(announced) + "\r\n";
    answer += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!route.location.empty())
        answer += "Location: " + route.location + "\r\n";
    answer += "\r\n";

    bool open = sendAll(client, answer.data(), answer.size());
    int64_t sent = 0;
    // A pieceBytes of 0 sends the whole body in one piece; 2^40 exceeds any test body.
    const int64_t piece = route.pieceBytes > 0 ? route.pieceBytes : (int64_t(1) << 40);
    while (open && sent < bodySize && !m_stopping) {
        // The hold happens once: resetting holdAfter lets the rest flow after release. With
        // holdAfter 100 and a 300-byte body, the first pass sends 100 bytes, the next pass holds,
        // and the pass after that sends the remaining 200.
        if (route.holdAfter >= 0 && sent >= route.holdAfter) {
            route.holdAfter = -1;
            open = hold(client);
            continue;
        }
        int64_t length = std::min(piece, bodySize - sent);
        // Pieces are clipped so the hold falls exactly after holdAfter bytes.
        if (route.holdAfter >= 0)
            length = std::min(length, route.holdAfter - sent);
        if (fileFd >= 0) {
            off_t offset = sent;
            // Passing an offset makes sendfile read from position sent without moving the file's
            // own position; a short write advances sent by n.
            const ssize_t n = ::sendfile(client, fileFd, &offset, size_t(length));
            open = n > 0;
            sent += n > 0 ? n : 0;
        } else {
            open = sendAll(client, route.body.constData() + sent, size_t(length));
            sent += length;
        }
        // There is no pause after the final piece.
        if (open && route.pauseMs > 0 && sent < bodySize)
            std::this_thread::sleep_for(std::chrono::milliseconds(route.pauseMs));
    }
    if (fileFd >= 0)
        ::close(fileFd);
    ::shutdown(client, SHUT_WR);
    // Wait for the client to close so that it reads the whole answer before the reset.
    pollfd entry{client, POLLIN, 0};
    // Waits at most 100 polls of 20 ms, about 2 s, discarding anything the client still sends,
    // until it closes or an error occurs.
    for (int i = 0; i < 100 && !m_stopping; ++i) {
        if (::poll(&entry, 1, 20) > 0) {
            if (::recv(client, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }
    std::lock_guard lock(m_mutex);
    // The client is removed under the lock before it is closed, so the destructor never shuts down
    // a descriptor number that has already been closed.
    std::erase(m_clients, client);
    ::close(client);
}
