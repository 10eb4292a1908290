#pragma once

#include <QString>
#include <QStringList>

// The programs of the private desktop session as the desktop tests run them: the
// repository's and the build's files, command-line tools, the accessibility bus.

QString sourcePath(const QString& relative);
QString binaryPath(const QString& relative);
// Runs a program to its end and answers its exit code.
int run(const QString& program, const QStringList& arguments);
// Runs a program to its end (or for at most `timeoutMs`) and answers its standard output, trimmed.
QString output(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
// Runs xdotool, and fails the test where it fails: a key or a window the test needs.
void xdotool(const QStringList& arguments);

// The accessibility bus must be on for the paste to check its target and for the tests to
// read the windows' controls.
void enableAccessibility();
