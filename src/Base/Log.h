#pragma once

#include <QLoggingCategory>

// One category per area. Information and above are on by default and go to stderr (the
// terminal, or the journal for a session-started process); debug output is switched on
// with QT_LOGGING_RULES="dictaro.*.debug=true". Dictated text and clipboard contents are
// never logged, only what happened and why.
Q_DECLARE_LOGGING_CATEGORY(lcApp) // dictaro.app: launch, windows, instances, quit
Q_DECLARE_LOGGING_CATEGORY(lcStartup) // dictaro.startup: start at login
Q_DECLARE_LOGGING_CATEGORY(lcUpdates) // dictaro.updates: the update check
Q_DECLARE_LOGGING_CATEGORY(lcDictation) // dictaro.dictation: phases, shortcuts, insertion
Q_DECLARE_LOGGING_CATEGORY(lcModels) // dictaro.models: model choice, downloads, loading
Q_DECLARE_LOGGING_CATEGORY(lcAccess) // dictaro.access: microphone and accessibility
