// Verification and download speed of model installation, each measured side by side
// with the command-line tool that does the same work on the same file in the same run.
#include "Platform/HttpDownload.h"
#include "Services/LocalSpeech.h"
#include "helpers/HttpTestServer.h"
#include "helpers/InstallingSpeech.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// 1 << 30 is 1,073,741,824 bytes, while the download size is a decimal 500,000,000. Both are
// int64_t, so multiplying them by the iteration count in SetBytesProcessed stays in 64-bit
// arithmetic.
constexpr int64_t digestBytes = int64_t(1) << 30;
constexpr int64_t downloadBytes = 500'000'000;

// One temporary directory for the whole process, created on first call and removed when statics
// are destroyed. It holds the test files, both download targets and the XDG_DATA_HOME folder that
// main points at it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A file of pseudo-random bytes, written once, with its SHA-256.
struct BigFile {
    QString path;
    QString sha256;
};

// Writes the file in 1 MiB blocks and hashes exactly the bytes written. For 500,000,000 bytes that
// is 476 full blocks (499,122,176 bytes) and a last write of 877,824 bytes. The generator starts
// from a fixed state, so every run produces the same content.
BigFile bigFile(const QString& name, int64_t size)
{
    BigFile file{scratch().filePath(name), {}};
    QFile out(file.path);
    out.open(QIODevice::WriteOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    uint64_t state = 88172645463325252ull;
    for (int64_t written = 0; written < size; written += block.size()) {
        // The block size of 1 << 20 is a multiple of 8, so these 8-byte steps fill every byte of
        // the block.
        for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            memcpy(block.data() + i, &state, 8);
        }
        const qsizetype n = qsizetype(std::min<int64_t>(block.size(), size - written));
        out.write(block.constData(), n);
        hash.addData(QByteArrayView(block.constData(), n));
    }
    file.sha256 = QString::fromLatin1(hash.result().toHex());
    return file;
}

// The function-local static builds the file on first use only. main calls this before any timing,
// so writing 1 GiB is never measured.
const BigFile& digestFile()
{
    static const BigFile file = bigFile("digest.bin", digestBytes);
    return file;
}

const BigFile& downloadFile()
{
    static const BigFile file = bigFile("download.bin", downloadBytes);
    return file;
}

// The lambda runs once and registers the only route. Its first call also builds the 500 MB
// download file.
HttpTestServer& server()
{
    static HttpTestServer instance;
    static const bool routed = [] {
        HttpTestServer::Route route;
        route.file = QFile::encodeName(downloadFile().path).toStdString();
        instance.setRoute("/download.bin", route);
        return true;
    }();
    (void)routed;
    return instance;
}

// Waits with no timeout. A tool that cannot start, crashes or exits non-zero marks the benchmark
// as failed. The measured time includes starting the process.
void runTool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        state.SkipWithError(qPrintable(program + " failed"));
}

// Each iteration reads and hashes the whole file again and compares it with the digest computed
// while writing.
void Valid_Sha256_1GiB(benchmark::State& state)
{
    const BigFile& file = digestFile();
    const ModelManifest::File entry{"digest.bin", "", digestBytes, file.sha256, true};
    for (auto _ : state) {
        if (!LocalSpeech::valid(file.path, entry))
            state.SkipWithError("digest differs");
    }
    state.SetBytesProcessed(state.iterations() * digestBytes);
}

void OpensslDgst_Sha256_1GiB(benchmark::State& state)
{
    const BigFile& file = digestFile();
    for (auto _ : state)
        runTool(state, "openssl", {"dgst", "-sha256", file.path});
    state.SetBytesProcessed(state.iterations() * digestBytes);
}

// HTTP errors, a non-200 status and more bytes than expected all count as a failure. The
// descriptor is closed before the check so that no descriptor leaks.
void HttpDownload_500MB(benchmark::State& state)
{
    const QString url = server().url("/download.bin");
    const QByteArray target = QFile::encodeName(scratch().filePath("ours.bin"));
    HttpDownload http;
    for (auto _ : state) {
        // Both contenders write a new file: truncating the last one would be timed too.
        state.PauseTiming();
        ::unlink(target.constData());
        state.ResumeTiming();
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const auto response = http.fetch(url, fd, downloadBytes, std::chrono::seconds(60), {}, {});
        ::close(fd);
        if (response.status != 200 || response.overrun)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(state.iterations() * downloadBytes);
}

// -f turns an HTTP error into a non-zero exit, which runTool reports. -s keeps progress output off
// the terminal.
void CurlCli_500MB(benchmark::State& state)
{
    const QString url = server().url("/download.bin");
    const QString target = scratch().filePath("curl.bin");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
        runTool(state, "curl", {"-s", "-f", "-o", target, url});
    }
    state.SetBytesProcessed(state.iterations() * downloadBytes);
}

// The whole way of one file through a preparation: transfer, verification, move, marker.
void Prepare_OneFile_500MB(benchmark::State& state)
{
    // The template list names one file: the route's URL, its size and its digest.
    InstallingSpeech speech;
    speech.list.files = {{"model.bin", server().url("/download.bin"), downloadBytes, downloadFile().sha256, true}};
    for (auto _ : state) {
        state.PauseTiming();
        // Each round starts from an empty model folder and a fresh speech object, so nothing
        // installed by the previous round is reused.
        QDir(LocalSpeech::folder(LocalModelChoice::gigaam)).removeRecursively();
        InstallingSpeech fresh;
        fresh.list = speech.list;
        state.ResumeTiming();
        const Preparation result = prepareAndWait(fresh, LocalModelChoice::gigaam, true);
        if (result.error)
            state.SkipWithError(qPrintable(result.message()));
    }
    state.SetBytesProcessed(state.iterations() * downloadBytes);
}

// Real time is used because the work runs in other threads and processes. MinTime(3) keeps each
// benchmark running for at least 3 s.
BENCHMARK(Valid_Sha256_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(OpensslDgst_Sha256_1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(HttpDownload_500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(CurlCli_500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Prepare_OneFile_500MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

// XDG_DATA_HOME must be set before the application and before any model folder is resolved.
// Building the files and the server first keeps about 1.5 GB of writes out of the timings.
int main(int argc, char** argv)
{
    // Model folders of this run live in scratch space, never in the user's data.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch().filePath("data")));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Build the files and start the server before any timing.
    digestFile();
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
