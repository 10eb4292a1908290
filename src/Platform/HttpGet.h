#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <stop_token>

// One small HTTP(S) GET into memory on the calling thread, for documents that must come
// from exactly the address asked for: redirects are never followed (a 3xx answer is
// returned as it is), nothing is cached, and the body is cut off past a limit.
struct HttpGetResult {
    long status = 0; // 0 when no HTTP answer arrived
    QByteArray body; // at most `limit` bytes
    bool overrun = false; // the body went past `limit`; the transfer stopped there
    QString url; // the address the answer came from
};

// Throws SystemError on a transport failure (no network, the whole transfer took longer
// than `timeout`, a certificate refused) and Cancelled once `stop` is requested.
HttpGetResult httpGet(const QString& url, int64_t limit, std::chrono::seconds timeout, std::stop_token stop);
