#include "Platform/DesktopSettings.h"

#include "Base/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace {

struct Candidate {
    const char* program;
    QStringList arguments;
};

// A gsettings that does not answer (a hung D-Bus session) is given up on; until then, and
// after, the windows animate as usual.
constexpr int readLimitMs = 10000;

struct MotionSetting {
    bool asked = false;
    std::optional<bool> reduce;
};

MotionSetting& motion()
{
    static MotionSetting setting;
    return setting;
}

void readReduceMotion()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) {
        motion().reduce = false;
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, [process](int exitCode, QProcess::ExitStatus status) {
        motion().reduce = status == QProcess::NormalExit && exitCode == 0
            && process->readAllStandardOutput().trimmed() == "false";
        if (*motion().reduce)
            qCInfo(lcApp) << "the desktop asks for reduced motion";
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash or a kill ends in finished() as well
        motion().reduce = false;
        process->deleteLater();
    });
    QTimer::singleShot(readLimitMs, process, [process] { process->kill(); });
    // A read still running when the application ends is stopped, not left behind.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, process, [process] {
        process->kill();
        process->waitForFinished(1000);
    });
    // Fixed program and arguments: nothing from outside reaches the command line.
    process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")});
}

} // namespace

bool DesktopSettings::open(Pane pane)
{
    // Fixed programs and arguments: nothing from outside reaches the command line.
    const bool sound = pane == Pane::sound;
    const QList<Candidate> candidates = {
        {"gnome-control-center", {sound ? QStringLiteral("sound") : QStringLiteral("universal-access")}},
        {"systemsettings", {sound ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_access")}},
        {"xfce4-settings-manager", {}},
        {sound ? "pavucontrol" : "", {}},
    };
    for (const auto& candidate : candidates) {
        if (*candidate.program == '\0')
            continue;
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (!program.isEmpty() && QProcess::startDetached(program, candidate.arguments))
            return true;
    }
    return false;
}

bool DesktopSettings::reduceMotion()
{
    MotionSetting& setting = motion();
    if (setting.reduce)
        return *setting.reduce;
    // The answer arrives through the event loop; without an application there is none.
    if (!setting.asked && QCoreApplication::instance()) {
        setting.asked = true;
        readReduceMotion();
    }
    return false;
}
