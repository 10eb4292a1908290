/*
 * Fetches one URL into memory on the calling thread with libcurl's easy interface. appendBody
 * gathers the body into a Body record up to its limit, and checkStop lets libcurl's progress
 * callback abort the transfer once the stop token fires. httpGet sets the options, runs the
 * transfer, then settles the outcome in a fixed order: cancel first, then overrun, then transport
 * error, then success.
 */
#include "Platform/HttpGet.h"

#include "Base/LocalFailure.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

struct Body {
    QByteArray bytes;
    int64_t limit = 0;
    bool overrun = false;
    std::stop_token stop;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const size_t length = size * count;
    // Returning the error value makes libcurl end the transfer; httpGet then reports it as
    // Cancelled from the stop token, not as a write failure.
    if (body->stop.stop_requested())
        return CURL_WRITEFUNC_ERROR;
    // A block that would take the total past the limit is refused whole, so the body never exceeds
    // it: with limit 100 and 80 bytes kept, a 30-byte block ends the transfer and the 80 stay.
    if (static_cast<int64_t>(body->bytes.size() + length) > body->limit) {
        body->overrun = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body->bytes.append(data, static_cast<qsizetype>(length));
    return length;
}

// Called about once a second even while the connection is silent, so a cancel ends the
// transfer promptly instead of after the timeout.
int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Body*>(user)->stop.stop_requested() ? 1 : 0;
}

void initialiseOnce()
{
    static std::once_flag once;
    // The library's global setup runs once per process, however many threads call httpGet.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpGetResult httpGet(const QString& url, int64_t limit, std::chrono::seconds timeout, std::stop_token stop)
{
    checkCancellation(stop);
    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy)
        throw SystemError(QStringLiteral("curl_easy_init failed"));
    Body body;
    body.limit = limit;
    body.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // Progress callbacks are off by default; switching them on is what makes checkStop run during
    // the transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &body);
    const CURLcode code = curl_easy_perform(handle);

    HttpGetResult result;
    // Status and final address are read before the outcome checks, so an overrun result still
    // carries them.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    result.url = effective ? QString::fromUtf8(effective) : QString();
    // Stop is checked before the overrun and the curl code, so a cancel that made appendBody or
    // checkStop fail surfaces as Cancelled rather than as a transport error.
    if (stop.stop_requested())
        throw Cancelled();
    // An overrun result carries the status and address but an empty body, since the bytes are only
    // moved into it on success.
    if (body.overrun) {
        result.overrun = true;
        return result;
    }
    if (code != CURLE_OK)
        throw SystemError(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)));
    result.body = std::move(body.bytes);
    return result;
}
