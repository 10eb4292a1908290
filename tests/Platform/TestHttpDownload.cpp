/*
 * A fixture serves routes from a local HttpTestServer and fetches them through HttpDownload into a
 * temporary file, recording each progress count. The tests cover the body and its growing counts,
 * status codes passed through unchanged, cutting off at a byte limit, cancelling through a stop
 * token, a timeout measured as silence rather than total time, and refusal of non-web addresses,
 * including after a redirect.
 */
#include "Base/LocalFailure.h"
#include "Platform/HttpDownload.h"
#include "helpers/HttpTestServer.h"

#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

class HttpDownloadTest : public ::testing::Test {
protected:
    // The file is opened before each test, so handle() is valid when fetch writes to it.
    void SetUp() override { ASSERT_TRUE(m_file.open()); }

    // limit is the most bytes to write and idle the allowed silence. Each progress count the
    // download reports is appended to m_counts.
    HttpDownload::Response fetch(const std::string& route, int64_t limit, std::chrono::seconds idle = 60s,
        std::stop_token stop = {})
    {
        return m_http.fetch(
            m_server.url(QString::fromStdString(route)), m_file.handle(), limit, idle,
            [this](int64_t bytes) { m_counts.push_back(bytes); }, stop);
    }

    // Reads back through a separate QFile opened by name, so it sees what fetch wrote through the
    // handle.
    QByteArray written()
    {
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // Bytes cycle through 0..250, so byte 251 is 0 again. Since 251 does not divide the piece or
    // limit sizes used here, a misplaced or repeated piece shows up as a mismatch.
    static QByteArray pattern(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            data[i] = char(i % 251);
        return data;
    }

    HttpTestServer m_server;
    HttpDownload m_http;
    QTemporaryFile m_file;
    std::vector<int64_t> m_counts;
};

TEST_F(HttpDownloadTest, WritesTheBodyAndReportsGrowingCounts)
{
    const QByteArray body = pattern(3'000'000);
    HttpTestServer::Route route;
    route.body = body;
    // 3,000,000 bytes in 100,000-byte pieces is 30 pieces, giving several progress reports.
    route.pieceBytes = 100'000;
    m_server.setRoute("/a", route);
    const auto response = fetch("/a", body.size());
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.overrun);
    EXPECT_EQ(written(), body);
    ASSERT_FALSE(m_counts.empty());
    // is_sorted accepts equal neighbours, so the counts must only never decrease.
    EXPECT_TRUE(std::is_sorted(m_counts.begin(), m_counts.end()));
    EXPECT_EQ(m_counts.back(), body.size());
}

TEST_F(HttpDownloadTest, StatusComesBackAsItIs)
{
    HttpTestServer::Route route;
    route.status = 404;
    route.body = "missing";
    m_server.setRoute("/a", route);
    EXPECT_EQ(fetch("/a", 100).status, 404);
}

TEST_F(HttpDownloadTest, StopsAtTheLimit)
{
    HttpTestServer::Route route;
    route.body = pattern(1'000'000);
    m_server.setRoute("/a", route);
    // Of a 1,000,000-byte body only 250,000 bytes may be written. The status stays 200, overrun is
    // set, and exactly the first 250,000 bytes are on disk.
    const auto response = fetch("/a", 250'000);
    EXPECT_TRUE(response.overrun);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(written(), pattern(250'000));
    EXPECT_EQ(m_counts.back(), 250'000);
}

TEST_F(HttpDownloadTest, StopRequestEndsAHeldTransfer)
{
    HttpTestServer::Route route;
    route.body = pattern(100'000);
    // The server sends 10,000 bytes and then holds. The canceller stops only after that point, so
    // the stop lands in the middle of a transfer.
    route.holdAfter = 10'000;
    m_server.setRoute("/a", route);
    std::stop_source stop;
    std::thread canceller([&] {
        m_server.waitUntilHeld();
        stop.request_stop();
    });
    EXPECT_THROW(fetch("/a", 100'000, 60s, stop.get_token()), Cancelled);
    canceller.join();
    // The session stays usable for the next transfer.
    HttpTestServer::Route next;
    next.body = "next";
    m_server.setRoute("/b", next);
    // The same HttpDownload fetches again after the cancelled transfer.
    EXPECT_EQ(fetch("/b", 100).status, 200);
}

TEST_F(HttpDownloadTest, TheTimeoutIsForSilenceNotForTheWholeTransfer)
{
    // Nearly three seconds of steady pieces pass a one-second timeout...
    HttpTestServer::Route steady;
    steady.body = pattern(10'000);
    steady.pieceBytes = 1000;
    // Ten 1,000-byte pieces with 300 ms pauses take close to three seconds, yet no gap reaches the
    // one-second limit.
    steady.pauseMs = 300;
    m_server.setRoute("/steady", steady);
    EXPECT_EQ(fetch("/steady", 10'000, 1s).status, 200);
    // ...but a server that goes quiet fails it.
    HttpTestServer::Route quiet;
    quiet.body = pattern(10'000);
    // Holding after zero bytes sends no body at all, so one second of silence ends the fetch with
    // SystemError.
    quiet.holdAfter = 0;
    m_server.setRoute("/quiet", quiet);
    EXPECT_THROW(fetch("/quiet", 10'000, 1s), SystemError);
}

TEST_F(HttpDownloadTest, OnlyWebAddressesAreFetched)
{
    QTemporaryFile secret;
    ASSERT_TRUE(secret.open());
    secret.write("secret");
    secret.flush();
    EXPECT_THROW(m_http.fetch("file://" + secret.fileName(), m_file.handle(), 100, 60s, {}, {}), SystemError);
    // Not even when a web server redirects there.
    HttpTestServer::Route redirect;
    redirect.status = 302;
    redirect.location = "file://" + secret.fileName().toStdString();
    m_server.setRoute("/r", redirect);
    EXPECT_THROW(fetch("/r", 100), SystemError);
    // Nothing from the secret file reached the output file.
    EXPECT_TRUE(written().isEmpty());
}

} // namespace
