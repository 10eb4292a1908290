/*
 * Drives model preparation end to end against a local HTTP test server. Each test serves manifest
 * entries and runs prepareAndWait or PreparationRun on an InstallingSpeech. It then checks the
 * model folder, the installed.json marker, the recorded progress reports, the server's request log
 * and the service's busy, active-model and load-count state. The third argument of a preparation
 * lets missing or bad files be fetched; with false, only what is already on disk is verified.
 */
#include "helpers/ModelInstallationFixture.h"

#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <set>

namespace {

// Progress records at file boundaries only: the byte counts inside a running transfer
// are left out, and so is a repeat of the record before.
std::vector<DownloadStatus> stages(const std::vector<DownloadStatus>& reports, const ModelManifest& list)
{
    // Boundaries are 0 and each running sum of manifest sizes. For sizes 1000, 3145733 and 10 that
    // gives {0, 1000, 3146733, 3146743}, so only downloading reports at a file start or end
    // survive.
    std::set<int64_t> boundaries{0};
    int64_t sum = 0;
    for (const ModelManifest::File& file : list.files)
        boundaries.insert(sum += file.size);
    std::vector<DownloadStatus> kept;
    for (const DownloadStatus& report : reports) {
        // Only downloading reports are filtered by byte count; checking and finishing reports are
        // kept wherever they fall.
        if (report.stage == downloading && !boundaries.count(report.bytes))
            continue;
        // Collapses consecutive equal records, so a boundary reported more than once appears once.
        if (kept.empty() || !(kept.back() == report))
            kept.push_back(report);
    }
    return kept;
}

// Tells whether a preparation error is a LocalFailure by rethrowing it; callers pass a non-null
// error, asserted first.
bool isLocalFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST_F(ModelInstallationTest, FetchesEveryFileLoadsTheEngineAndLeavesTheMarker)
{
    // The middle file spans several MiB, so reports inside its transfer can fall between
    // boundaries, and stages() drops them.
    const QByteArray a = bytes(1000, 1), b = bytes(3 * 1'048'576 + 5, 2), c = bytes(10, 3);
    serve("gigaam-vocab.txt", a);
    serve("gigaam_v3_e2e.mlpackage/Data/weights/weight.bin", b);
    serve("gigaam-window.f32", c);
    const int64_t total = a.size() + b.size() + c.size();
    QStringList seenAtLoad;
    // At load time the engine must see the model folder with every file in place and no marker
    // yet: the marker is written only after a successful load.
    speech.onLoad = [&](LocalModelChoice, const QString& directory) {
        EXPECT_EQ(directory, dir());
        EXPECT_FALSE(marked());
        seenAtLoad = contents();
    };

    const Preparation first = prepareAndWait(speech, model, true);
    ASSERT_FALSE(first.error) << first.message().toStdString();
    EXPECT_FALSE(speech.busy());
    EXPECT_EQ(speech.activeModel(), model);
    EXPECT_EQ(speech.loads, 1);
    EXPECT_EQ(seenAtLoad, (QStringList{"gigaam-vocab.txt", "gigaam-window.f32", "gigaam_v3_e2e.mlpackage/Data/weights/weight.bin"}));
    EXPECT_EQ(read(at("gigaam-vocab.txt")), a);
    EXPECT_EQ(read(at("gigaam_v3_e2e.mlpackage/Data/weights/weight.bin")), b);
    EXPECT_EQ(read(at("gigaam-window.f32")), c);
    // The marker holds the encoded manifest the installation used.
    EXPECT_EQ(ModelManifest::decode(read(at("installed.json"))), speech.list);
    // No temporary download file may remain once the files are in place.
    EXPECT_TRUE(leftovers().isEmpty());

    // One transfer per file, each a plain GET without ranges, cookies or credentials.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        for (const auto& [name, value] : request.headers)
            EXPECT_TRUE(name == "host" || name == "accept") << name << ": " << value;
    }

    // Expected trace: a start at 0, a report at each cumulative file end, then one finishing
    // record with the full total.
    const std::vector<DownloadStatus> expected = {
        {0, total, downloading},
        {a.size(), total, downloading},
        {a.size() + b.size(), total, downloading},
        {total, total, downloading},
        {total, total, finishing},
    };
    EXPECT_EQ(stages(first.reports, speech.list), expected);
    int64_t last = 0;
    // Across the unfiltered reports the byte count never goes back and the total never changes.
    for (const DownloadStatus& report : first.reports) {
        EXPECT_GE(report.bytes, last);
        EXPECT_EQ(report.total, total);
        last = report.bytes;
    }

    // The next start of the application verifies every file again and fetches nothing.
    QFile::remove(at("installed.json"));
    // A fresh service has no engine in memory, so nothing short-cuts the checks and every file is
    // verified on disk.
    InstallingSpeech restarted;
    restarted.list = speech.list;
    const Preparation again = prepareAndWait(restarted, model, false);
    ASSERT_FALSE(again.error) << again.message().toStdString();
    // Compared without stages(): verification emits one checking record per file at its cumulative
    // end, with none at 0, then finishing.
    EXPECT_EQ(again.reports, (std::vector<DownloadStatus>{{a.size(), total, checking}, {a.size() + b.size(), total, checking}, {total, total, checking}, {total, total, finishing}}));
    EXPECT_EQ(server.requests().size(), 3u);
    // The marker removed above is written again once every check passes.
    EXPECT_TRUE(marked());
}

TEST_F(ModelInstallationTest, SecondPreparationIsRefusedWhileOneRuns)
{
    const QByteArray a = bytes(200'000, 4);
    serve("a.bin", a);
    HttpTestServer::Route held;
    held.body = a;
    // The route sends part of the body and then holds until release(), which keeps the first
    // preparation mid-download while the second is tried.
    held.holdAfter = 1000;
    server.setRoute(route(0), held);

    PreparationRun first(speech, model, true);
    ASSERT_TRUE(server.waitUntilHeld());
    // A request for another model during the run must be refused at once with the busy message,
    // produce no reports and leave busy set.
    const Preparation second = prepareAndWait(speech, LocalModelChoice::parakeet, true);
    EXPECT_EQ(second.message(), "Предыдущая операция ещё завершается. Повторите через несколько секунд.");
    EXPECT_TRUE(second.reports.empty());
    EXPECT_TRUE(speech.busy());
    server.release();

    const Preparation done = first.wait();
    EXPECT_FALSE(done.error) << done.message().toStdString();
    EXPECT_EQ(read(at("a.bin")), a);
    EXPECT_EQ(speech.activeModel(), model);
    EXPECT_FALSE(speech.busy());
}

TEST_F(ModelInstallationTest, LoadedEngineIsMadeActiveWithoutTouchingTheFolder)
{
    serve("a.bin", bytes(100, 5));
    // Loads the engine for model, then for parakeet, so loads is 2 and parakeet is active.
    ASSERT_FALSE(prepareAndWait(speech, model, true).error);
    ASSERT_FALSE(prepareAndWait(speech, LocalModelChoice::parakeet, true).error);
    ASSERT_EQ(speech.activeModel(), LocalModelChoice::parakeet);
    const size_t requests = server.requests().size();

    // Even a damaged folder does not matter while the engine is in memory.
    place("a.bin", "damaged");
    QFile::remove(at("installed.json"));
    // Switching back without downloading succeeds with no reports and no new load. The engine
    // still in memory is made active, and the folder, marker and server are left untouched.
    const Preparation shortcut = prepareAndWait(speech, model, false);
    EXPECT_FALSE(shortcut.error) << shortcut.message().toStdString();
    EXPECT_TRUE(shortcut.reports.empty());
    EXPECT_EQ(speech.activeModel(), model);
    EXPECT_EQ(speech.loads, 2);
    EXPECT_EQ(read(at("a.bin")), "damaged");
    EXPECT_FALSE(marked());
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_FALSE(speech.busy());
}

TEST_F(ModelInstallationTest, CancelDuringTheThirdOfFiveKeepsTwoAndResumesFromTheThird)
{
    std::vector<QByteArray> data;
    int64_t total = 0;
    for (int i = 0; i < 5; ++i) {
        // Five files of 300000 to 304000 bytes, 1510000 in total; firstTwo is 601000.
        data.push_back(bytes(300'000 + i * 1000, 10 + i));
        serve(QStringLiteral("part%1/file.bin").arg(i + 1), data.back());
        total += data.back().size();
    }
    const int64_t firstTwo = data[0].size() + data[1].size();
    HttpTestServer::Route slow;
    slow.body = data[2];
    // The third route holds after 100000 bytes, so the run stalls inside the third transfer until
    // stopped.
    slow.holdAfter = 100'000;
    server.setRoute(route(2), slow);

    std::stop_source stop;
    // Stops the run at the first downloading report beyond 601000, that is, once bytes of the
    // third file have arrived.
    const Preparation cancelled = prepareAndWait(speech, model, true, stop.get_token(), [&](const DownloadStatus& s) {
        if (s.stage == downloading && s.bytes > firstTwo)
            stop.request_stop();
    });
    EXPECT_TRUE(isCancellation(cancelled.error)) << cancelled.message().toStdString();
    EXPECT_FALSE(speech.busy());
    // The two finished files stay; the partial third leaves neither a file nor a temporary, and no
    // engine was loaded.
    EXPECT_EQ(contents(), (QStringList{"part1/file.bin", "part2/file.bin"}));
    EXPECT_EQ(read(at("part1/file.bin")), data[0]);
    EXPECT_EQ(read(at("part2/file.bin")), data[1]);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(speech.activeModel());
    EXPECT_EQ(speech.loads, 0);

    HttpTestServer::Route whole;
    whole.body = data[2];
    server.setRoute(route(2), whole);
    const Preparation resumed = prepareAndWait(speech, model, true);
    ASSERT_FALSE(resumed.error) << resumed.message().toStdString();
    // Resuming checks the kept files (300000, then 601000) and starts downloading at 601000. The
    // missing third file gets no checking record.
    const std::vector<DownloadStatus> expected = {
        {data[0].size(), total, checking},
        {firstTwo, total, checking},
        {firstTwo, total, downloading},
        {firstTwo + data[2].size(), total, downloading},
        {firstTwo + data[2].size() + data[3].size(), total, downloading},
        {total, total, downloading},
        {total, total, finishing},
    };
    EXPECT_EQ(stages(resumed.reports, speech.list), expected);
    // Files one and two are not fetched again; only the third has two requests, one per run.
    EXPECT_EQ(server.requestCount(route(0)), 1);
    EXPECT_EQ(server.requestCount(route(1)), 1);
    EXPECT_EQ(server.requestCount(route(2)), 2);
    EXPECT_EQ(server.requestCount(route(3)), 1);
    EXPECT_EQ(server.requestCount(route(4)), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(read(at(QStringLiteral("part%1/file.bin").arg(i + 1))), data[size_t(i)]);
    EXPECT_TRUE(marked());
}

TEST_F(ModelInstallationTest, CancelBeforeTheStartChangesNothing)
{
    serve("a.bin", bytes(10, 6));
    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call ends the run before any work: no reports, no folder, no
    // request.
    const Preparation cancelled = prepareAndWait(speech, model, true, stop.get_token());
    EXPECT_TRUE(isCancellation(cancelled.error));
    EXPECT_TRUE(cancelled.reports.empty());
    EXPECT_FALSE(QFileInfo::exists(dir()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(speech.busy());
}

TEST_F(ModelInstallationTest, FailedLoadLeavesFilesButNoMarker)
{
    const QByteArray a = bytes(100, 7);
    serve("a.bin", a);
    // The load throws a LocalFailure, whose text becomes the preparation's message unchanged.
    speech.onLoad = [](LocalModelChoice, const QString&) { throw LocalFailure("Неверный словарь Parakeet"); };
    const Preparation failed = prepareAndWait(speech, model, true);
    EXPECT_EQ(failed.message(), "Неверный словарь Parakeet");
    EXPECT_EQ(read(at("a.bin")), a);
    EXPECT_FALSE(marked());
    EXPECT_FALSE(speech.activeModel());
    EXPECT_FALSE(speech.busy());
}

TEST_F(ModelInstallationTest, MarkerThatCannotBeWrittenKeepsTheEngineActive)
{
    serve("a.bin", bytes(100, 8));
    // A directory at the marker's path makes writing installed.json fail.
    QDir().mkpath(at("installed.json"));
    const Preparation failed = prepareAndWait(speech, model, true);
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(isLocalFailure(failed.error));
    EXPECT_TRUE(failed.message().contains("installed.json")) << failed.message().toStdString();
    // The engine loaded before the marker write stays active, with exactly one load, despite the
    // failed write.
    EXPECT_EQ(speech.activeModel(), model);
    EXPECT_EQ(speech.loads, 1);
    EXPECT_FALSE(speech.busy());
}

TEST_F(ModelInstallationTest, EmptyBlobIsFetchedAndVerified)
{
    serve("a.bin", bytes(64, 9));
    // A zero-length entry; clearing sha256 makes its hash the 40-digit form.
    ModelManifest::File& empty = serve("gigaam-vocab.txt", {});
    empty.hash = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
    empty.sha256 = false;
    const Preparation done = prepareAndWait(speech, model, true);
    ASSERT_FALSE(done.error) << done.message().toStdString();
    // The empty entry is created on disk as a regular file, not skipped, and the installation
    // completes with a marker.
    EXPECT_TRUE(QFileInfo(at("gigaam-vocab.txt")).isFile());
    EXPECT_EQ(QFileInfo(at("gigaam-vocab.txt")).size(), 0);
    EXPECT_TRUE(marked());
}

} // namespace
