/*
 * Runs a private Xvfb server with an openbox window manager on it, waiting for each to answer, and
 * stops both on destruction. start() runs once from the constructor, and ready() reports its
 * result. output() runs X tools with DISPLAY set to this screen; start() also uses it to probe the
 * server and the window manager.
 */
#include "helpers/PrivateScreen.h"

#include "helpers/WaitFor.h"

#include <gtest/gtest.h>

PrivateScreen::PrivateScreen(QSize pixels)
    : m_pixels(pixels)
{
    // Failures in start() are reported with ADD_FAILURE, so the test fails but the object still
    // exists; callers check ready() before using it.
    m_ready = start();
}

bool PrivateScreen::start()
{
    // The server picks a free display itself and says which on the descriptor given: no race
    // with other sessions on the machine.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    // With -displayfd 1 the server writes its display number and a newline to standard output once
    // it has chosen one.
    m_server.start(QStringLiteral("Xvfb"),
        {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(m_pixels.width()).arg(m_pixels.height()),
            "-nolisten", "tcp"});
    QByteArray said;
    const bool named = waitFor([&] {
        said += m_server.readAllStandardOutput();
        // Stops waiting early if the server exits, since no line will come then.
        return said.contains('\n') || m_server.state() == QProcess::NotRunning;
    },
        20000);
    // Both a timeout and an exit without a full line count as a failed start.
    if (!named || !said.contains('\n')) {
        ADD_FAILURE() << "Xvfb did not start";
        return false;
    }
    // For example, "5\n" becomes ":5".
    m_display = QStringLiteral(":") + QString::fromLatin1(said.trimmed());
    // xdpyinfo prints nothing until it can connect, so this waits until the server accepts
    // clients.
    if (!waitFor([&] { return !output(QStringLiteral("xdpyinfo"), {}).isEmpty(); }, 20000)) {
        ADD_FAILURE() << "Xvfb on " << m_display.toStdString() << " does not answer";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(environment);
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(QProcess::nullDevice());
    m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
    // The window manager has taken the screen once it names its check window on the root.
    if (!waitFor([&] { return output(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window"); },
            20000)) {
        ADD_FAILURE() << "openbox did not take " << m_display.toStdString();
        return false;
    }
    return true;
}

PrivateScreen::~PrivateScreen()
{
    // The window manager stops before the server it runs on. Each process gets ten seconds to end
    // on terminate before it is killed.
    for (QProcess* process : {&m_windowManager, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        process->waitForFinished();
    }
}

QString PrivateScreen::output(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // On a timeout or a failed start, whatever output has arrived is returned, possibly empty.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
