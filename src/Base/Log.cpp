/*
 * Defines the six declared categories; QtInfoMsg enables info and above by default, leaving debug
 * off.
 */
#include "Base/Log.h"

Q_LOGGING_CATEGORY(lcApp, "dictaro.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStartup, "dictaro.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdates, "dictaro.updates", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDictation, "dictaro.dictation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModels, "dictaro.models", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccess, "dictaro.access", QtInfoMsg)
