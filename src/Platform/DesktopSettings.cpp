#include "Platform/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Candidate {
    const char* program;
    QStringList arguments;
};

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
