/*
 * Helpers for desktop tests. The source path is fixed at build time and the build path is read
 * from an environment variable at run time. Runs are blocking and report an exit code or output,
 * and one helper switches the session's accessibility bus on over D-Bus.
 */
#include "helpers/Programs.h"

#include <QProcess>
#include <gtest/gtest.h>

QString sourcePath(const QString& relative)
{
    return QStringLiteral(DICTARO_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
{
    // An unset variable yields a path starting with "/" followed by the relative path.
    return qEnvironmentVariable("DICTARO_TEST_BINARY_DIR") + QLatin1Char('/') + relative;
}

int run(const QString& program, const QStringList& arguments)
{
    // Blocks until the program ends; a program that cannot start or that crashes gives a negative
    // code, not its exit code.
    return QProcess::execute(program, arguments);
}

QString output(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList& arguments)
{
    // The failure message lists the arguments, showing which key or window failed.
    ASSERT_EQ(run(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

void enableAccessibility()
{
    // The exit code is ignored, so a session without the bus does not fail here.
    run(QStringLiteral("dbus-send"), {"--session", "--type=method_call", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"});
}
