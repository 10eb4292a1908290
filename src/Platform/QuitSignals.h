#pragma once

class QObject;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly QCoreApplication::quit(), so the
// session's logout or a Ctrl+C still runs the shut-down that deletes pending recordings.
namespace QuitSignals {
void install(QObject* parent);
}
