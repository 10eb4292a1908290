// The connection to the desktop session's PulseAudio. This process talks to the server
// through a socket of its own, which the tests can take away and give back.
#include "Platform/Pulse/PulseAudio.h"
#include "Platform/Pulse/PulseCapture.h"
#include "helpers/WaitFor.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Runs pactl against the given server and returns its trimmed standard output, which for
// load-module is the new module's index; a run that takes over 30 seconds or exits non-zero
// records a non-fatal failure and returns an empty string.
QString pactl(const QStringList& arguments, const QByteArray& server)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set explicitly because, once the suite has redirected this process's PULSE_SERVER to its
    // private socket, the inherited environment would send pactl through that socket too.
    environment.insert("PULSE_SERVER", QString::fromUtf8(server));
    process.setProcessEnvironment(environment);
    process.start("pactl", arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pactl " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// How many connections this process holds to the server.
int connectionsOfThisProcess(const QByteArray& server)
{
    const QString clients = pactl({"list", "clients"}, server);
    // Each client entry carries the process id of its owner, so one connection held by this
    // process gives a count of 1.
    return int(clients.count(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid())));
}

// A capture source as a plugged-in microphone shows it: a remapped monitor of a null sink of
// its own. The modules to unload, the source's first.
QStringList addSource(const QString& name, const QString& description, const QByteArray& server)
{
    // A 16 kHz mono null sink whose monitor becomes the master of the remapped source below.
    const QString sink = pactl({"load-module", "module-null-sink", "sink_name=" + name + "_sink", "rate=16000",
                                   "channels=1", "sink_properties=device.description=" + name + "_sink"},
        server);
    const QString source = pactl({"load-module", "module-remap-source", "master=" + name + "_sink.monitor",
                                     "source_name=" + name, "source_properties=device.description=" + description},
        server);
    // The source's module comes first so that unloading the list in order removes the source
    // before the sink it reads from.
    return {source, sink};
}

void unload(const QStringList& modules, const QByteArray& server)
{
    for (const QString& module : modules)
        pactl({"unload-module", module}, server);
}

} // namespace

class PulseAudioDesktop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Kept before the environment is redirected: pactl keeps using the session server, and
        // teardown restores it.
        sessionServer = qgetenv("PULSE_SERVER");
        folder = new QTemporaryDir;
        socket = QFile::encodeName(folder->filePath("native"));
        // Loads a native-protocol module on the session server that listens on the private socket
        // with anonymous access; its index is kept in module.
        plugIn();
        // Set before the first request: the connection is made once and then kept.
        qputenv("PULSE_SERVER", "unix:" + socket);
    }
    static void TearDownTestSuite()
    {
        pullOut();
        qputenv("PULSE_SERVER", sessionServer);
        delete folder;
    }
    static void plugIn()
    {
        module = pactl({"load-module", "module-native-protocol-unix", "auth-anonymous=1",
                           "socket=" + QString::fromUtf8(socket)},
            sessionServer);
    }
    static void pullOut()
    {
        // An empty index means the socket is already gone or pactl failed, so nothing is unloaded
        // twice or with no index.
        if (!module.isEmpty())
            pactl({"unload-module", module}, sessionServer);
        module.clear();
    }
    void SetUp() override { ASSERT_FALSE(sessionServer.isEmpty()) << "run inside scripts/desktop-session.sh"; }

    static QByteArray sessionServer;
    static QTemporaryDir* folder;
    static QByteArray socket;
    static QString module;
};

QByteArray PulseAudioDesktop::sessionServer;
QTemporaryDir* PulseAudioDesktop::folder = nullptr;
QByteArray PulseAudioDesktop::socket;
QString PulseAudioDesktop::module;

TEST_F(PulseAudioDesktop, AnswersEveryQuestionOverOneConnection)
{
    // The first request opens the connection that every later request must reuse.
    ASSERT_TRUE(PulseAudio::answers());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(PulseAudio::answers());
        EXPECT_TRUE(PulseAudio::inputSources().has_value());
        EXPECT_EQ(PulseAudio::defaultSourceDescription(), QStringLiteral("VirtualMic"));
        auto capture = PulseCapture::start("vmic", [](const char*, std::size_t) {});
        ASSERT_TRUE(capture);
        capture->stop();
    }
    // Five rounds of queries and captures must not have opened a second connection.
    EXPECT_EQ(connectionsOfThisProcess(sessionServer), 1);
}

TEST_F(PulseAudioDesktop, ListsSourcesButNotMonitorsInTheServersOrder)
{
    const QStringList modules = addSource("dictaro_order_mic", "AAA", sessionServer);
    const std::optional<QList<PulseAudio::Source>> sources = PulseAudio::inputSources();
    // Unloaded before any assertion, so a failing check cannot leave the test source on the
    // session server.
    unload(modules, sessionServer);
    ASSERT_TRUE(sources);
    QStringList names, descriptions;
    for (const PulseAudio::Source& each : *sources) {
        names.append(each.name);
        descriptions.append(each.description);
    }
    // The session's vmic, then the added source; the null sink's monitor must not be listed.
    EXPECT_EQ(names, QStringList({"vmic", "dictaro_order_mic"}));
    EXPECT_EQ(descriptions, QStringList({"VirtualMic", "AAA"}));
}

TEST_F(PulseAudioDesktop, TheAnnouncedListFollowsTheServersEvents)
{
    auto names = [] {
        QStringList names;
        for (const PulseAudio::Source& each : PulseAudio::announcedInputSources().value_or(QList<PulseAudio::Source>()))
            names.append(each.name);
        return names;
    };
    EXPECT_EQ(names(), QStringList({"vmic"}));
    const QStringList modules = addSource("dictaro_announced_mic", "BBB", sessionServer);
    // Polled because the list changes only when the server's events arrive.
    EXPECT_TRUE(waitFor([&] { return names() == QStringList({"vmic", "dictaro_announced_mic"}); }))
        << names().join(' ').toStdString();
    // Only the source is removed here; its sink stays, and the sink's monitor must still not show
    // up.
    unload(modules.mid(0, 1), sessionServer);
    EXPECT_TRUE(waitFor([&] { return names() == QStringList({"vmic"}); })) << names().join(' ').toStdString();
    unload(modules.mid(1), sessionServer);
    EXPECT_EQ(connectionsOfThisProcess(sessionServer), 1);
}

TEST_F(PulseAudioDesktop, ASourceThatDoesNotExistFailsWithTheServersCode)
{
    try {
        PulseCapture::start("dictaro_no_such_source", [](const char*, std::size_t) {});
        ADD_FAILURE() << "the start must fail";
    } catch (const PulseCapture::Failure& failure) {
        EXPECT_EQ(failure.code, 5 /* no such entity */);
    }
}

TEST_F(PulseAudioDesktop, DeliversNothingAfterStopReturns)
{
    std::atomic<int> calls = 0;
    std::atomic<bool> stopped = false;
    // Set when the callback runs after stop() has returned.
    std::atomic<bool> lateCall = false;
    auto capture = PulseCapture::start("vmic", [&](const char*, std::size_t) {
        ++calls;
        if (stopped)
            lateCall = true;
    });
    ASSERT_TRUE(capture);
    // Waits up to five seconds for at least three deliveries before stopping.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (calls < 3 && std::chrono::steady_clock::now() < end)
        QThread::msleep(1);
    capture->stop();
    stopped = true;
    // A short grace period in which any late delivery would set lateCall.
    QThread::msleep(200);
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(lateCall);
}

TEST_F(PulseAudioDesktop, ConnectsAgainAfterTheServerWentAway)
{
    ASSERT_TRUE(PulseAudio::answers());
    pullOut();
    // With the socket gone, queries report failure: no answer, no list, no default source.
    EXPECT_FALSE(PulseAudio::answers());
    EXPECT_FALSE(PulseAudio::inputSources());
    EXPECT_EQ(PulseAudio::defaultSourceDescription(), std::nullopt);
    // Starting a capture, even of the empty name, throws while the server is unreachable.
    EXPECT_THROW(PulseCapture::start("", [](const char*, std::size_t) {}), PulseCapture::Failure);
    // The socket reappears at the same path; the next request connects again, and the broken
    // connection must not still be counted.
    plugIn();
    EXPECT_TRUE(PulseAudio::answers());
    EXPECT_EQ(PulseAudio::defaultSourceDescription(), QStringLiteral("VirtualMic"));
    EXPECT_EQ(connectionsOfThisProcess(sessionServer), 1);
}
