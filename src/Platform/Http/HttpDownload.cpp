#include "Platform/HttpDownload.h"

#include "Base/LocalFailure.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <curl/curl.h>
#include <unistd.h>

namespace {

// Larger receive blocks mean fewer write calls and progress reports per megabyte.
constexpr long receiveBlock = 512 * 1024;
constexpr long maxRedirects = 10;

struct Transfer {
    int fd = -1;
    int64_t limit = 0;
    int64_t written = 0;
    const HttpDownload::Written* report = nullptr;
    std::stop_token stop;
    bool overrun = false;
    bool cancelled = false;
    int writeError = 0;
};

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer->stop.stop_requested()) {
        transfer->cancelled = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Up to the limit the bytes are kept, so the count reaches it; past it the transfer ends.
    const size_t room = static_cast<size_t>(transfer->limit - transfer->written);
    const size_t taken = length < room ? length : room;
    for (size_t offset = 0; offset < taken;) {
        const ssize_t n = ::write(transfer->fd, data + offset, taken - offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            transfer->writeError = errno;
            return CURL_WRITEFUNC_ERROR;
        }
        offset += size_t(n);
    }
    transfer->written += static_cast<int64_t>(taken);
    if (taken > 0 && *transfer->report)
        (*transfer->report)(transfer->written);
    if (taken < length) {
        transfer->overrun = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw SystemError(QStringLiteral("Не удалось подготовить сетевую библиотеку."));
    });
}

QString transportError(const char* detail)
{
    return QStringLiteral("Не удалось скачать файл модели: %1").arg(QString::fromUtf8(detail));
}

} // namespace

struct HttpDownload::Session {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    // The handle keeps this pointer between transfers, so it lives as long as the handle.
    char errorText[CURL_ERROR_SIZE] = {};
    ~Session()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

HttpDownload::HttpDownload()
    : m_session(std::make_unique<Session>())
{
    initialiseOnce();
    m_session->easy = curl_easy_init();
    m_session->multi = curl_multi_init();
    if (!m_session->easy || !m_session->multi)
        throw SystemError(QStringLiteral("Не удалось подготовить сетевую библиотеку."));
}

HttpDownload::~HttpDownload() = default;

HttpDownload::Response HttpDownload::fetch(const QString& url, int fd, int64_t limit, std::chrono::seconds idleTimeout,
    const Written& written, std::stop_token stop)
{
    checkCancellation(stop);
    CURL* easy = m_session->easy;
    CURLM* multi = m_session->multi;
    Transfer transfer;
    transfer.fd = fd;
    transfer.limit = limit < 0 ? 0 : limit;
    transfer.report = &written;
    transfer.stop = stop;
    char* errorText = m_session->errorText;
    errorText[0] = '\0';
    const QByteArray address = url.toUtf8();
    const long idle = static_cast<long>(idleTimeout.count());

    // Reset keeps the session's open connections; every option is set again below.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    // Only the web's own protocols, also after a redirect: a file list never reads local files.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBlock);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // The timeout is an idle timeout, as for a browser: a large file on a slow line may
    // take far longer than the timeout as a whole, but it must keep moving.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, idle);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        throw SystemError(transportError("curl_multi_add_handle"));
    // Wakes the poll below at once instead of at its next timeout.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        int running = 0;
        const CURLMcode step = curl_multi_perform(multi, &running);
        if (step != CURLM_OK) {
            curl_multi_remove_handle(multi, easy);
            throw SystemError(transportError(curl_multi_strerror(step)));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished)
            break;
        if (stop.stop_requested()) {
            transfer.cancelled = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    Response response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    curl_multi_remove_handle(multi, easy);

    if (transfer.cancelled)
        throw Cancelled();
    if (transfer.overrun) {
        response.overrun = true;
        return response;
    }
    if (transfer.writeError != 0)
        throw SystemError(QStringLiteral("Не удалось записать файл модели: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(transfer.writeError))));
    if (result != CURLE_OK)
        throw SystemError(transportError(errorText[0] ? errorText : curl_easy_strerror(result)));
    return response;
}
