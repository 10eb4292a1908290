// Time from AudioRecorder::start(deviceUID) to the first audio written to the file.
// Needs an audio server with the desktop session's source "vmic":
//   . scripts/desktop-session.sh && build/bench/BenchAudioRecorderStart; desktop_session_stop
#include "App/LiveDesktop.h"
#include "Services/AudioRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

// The recorder names its file itself; in a private temporary directory it is the only one.
QString recordingPath()
{
    const QStringList files = QDir(AudioRecorder::directory()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    return files.isEmpty() ? QString() : QDir(AudioRecorder::directory()).filePath(files.first());
}

void startToFirstAudio(benchmark::State& state, const char* device)
{
    QTemporaryDir temporary;
    setenv("TMPDIR", temporary.path().toUtf8().constData(), 1);
    AudioRecorder recorder{LiveDesktop::audioCapture()};
    // The first start also opens the connection to the server; the dictations after it
    // reuse that connection, and they are what is measured.
    recorder.start(QString::fromUtf8(device));
    recorder.cancel();
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        recorder.start(QString::fromUtf8(device));
        const QByteArray path = QFile::encodeName(recordingPath());
        struct stat status {};
        while (::stat(path.constData(), &status) != 0 || status.st_size <= 44) {
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(5)) {
                state.SkipWithError("no audio within 5 s");
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        recorder.cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unsetenv("TMPDIR");
}

} // namespace

BENCHMARK_CAPTURE(startToFirstAudio, chosenDevice, "vmic")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->DisplayAggregatesOnly(false);
BENCHMARK_CAPTURE(startToFirstAudio, defaultDevice, "")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

BENCHMARK_MAIN();
