// How long capture() and insert(_:) hold the main thread, against a Qt text field in
// another process (the tests' field window). Needs the desktop session and the tests built:
//   . scripts/desktop-session.sh && build/bench/BenchTextInserter; desktop_session_stop
#include "App/LiveDesktop.h"
#include "Platform/Accessibility.h"
#include "Platform/AccessibilityFocus.h"
#include "Services/TextInserter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

QProcess* field = nullptr;

// Keeps our event loop turning: the field asks us, the clipboard's owner, for the text.
void wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::msleep(1);
    }
}

QString readLine()
{
    QElapsedTimer clock;
    clock.start();
    while (!field->canReadLine() && clock.elapsed() < 5000)
        wait(5);
    return QString::fromUtf8(field->readLine()).trimmed();
}

QString request(const QString& line)
{
    field->write((line + QLatin1Char('\n')).toUtf8());
    return readLine();
}

bool startField()
{
    field = new QProcess;
    field->start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/dictaro-test-field"), {});
    const QString window = readLine().section(QLatin1Char(' '), 1);
    if (window.isEmpty() || !Accessibility::isTrustedWithPrompt())
        return false;
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // Wait until the field shows focused on the accessibility bus.
    const std::shared_ptr<AccessibilityFocus> focus = LiveDesktop::accessibilityFocus();
    QElapsedTimer clock;
    clock.start();
    while (!focus->focusedElement(static_cast<qint32>(field->processId())) && clock.elapsed() < 10000)
        wait(20);
    return true;
}

double seconds(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void capture(benchmark::State& state)
{
    TextInserter inserter{LiveDesktop::inserterPlatform()};
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        inserter.capture();
        state.SetIterationTime(seconds(begin));
        if (!inserter.hasTarget())
            state.SkipWithError("nothing captured");
        inserter.clear();
    }
}

void insert(benchmark::State& state)
{
    TextInserter inserter{LiveDesktop::inserterPlatform()};
    for (auto _ : state) {
        request(QStringLiteral("set"));
        inserter.capture();
        const auto begin = std::chrono::steady_clock::now();
        const bool posted = inserter.insert(QStringLiteral("текст"));
        state.SetIterationTime(seconds(begin));
        if (!posted)
            state.SkipWithError("not pasted");
        // Let the field ask us for the clipboard and paste before the next round.
        QElapsedTimer clock;
        clock.start();
        while (request(QStringLiteral("text")) == QStringLiteral("text") && clock.elapsed() < 5000)
            wait(5);
    }
}

} // namespace

BENCHMARK(capture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(insert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!startField()) {
        std::fprintf(stderr, "no field window or no accessibility bus: run inside the desktop session\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    field->write("quit\n");
    field->waitForFinished(3000);
    delete field;
    return 0;
}
