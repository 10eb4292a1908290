#pragma once

#include <QString>

// The names the application stores its settings under, and the stored texts that decide what
// it does. The texts are also what the settings windows show, so they stay Russian words.
namespace AppSettings {

inline const QString keyModel = QStringLiteral("local.model");
inline const QString keySelected = QStringLiteral("local.selected");
inline const QString keyLanguage = QStringLiteral("local.language");
inline const QString keyMode = QStringLiteral("local.mode");
inline const QString keyAppearance = QStringLiteral("ui.appearance");
inline const QString keyInputUID = QStringLiteral("audio.inputUID");
inline const QString keyPracticeCompleted = QStringLiteral("local.practiceCompleted");
inline const QString keyDictionary = QStringLiteral("local.dictionary");
// Set once the first start has switched start at login on, so a later choice of the user stands.
inline const QString keyStartupDefaultApplied = QStringLiteral("startup.defaultApplied.v1");

// Dictation modes: recording while the shortcut is held, or from one press to the next.
inline const QString modeHold = QStringLiteral("Удержание");
inline const QString modeToggle = QStringLiteral("Переключение");

// Recognition languages; any other stored value lets the recogniser decide.
inline const QString languageRussian = QStringLiteral("Русский");
inline const QString languageEnglish = QStringLiteral("English");
inline const QString languageAuto = QStringLiteral("Авто");

// Dark exactly for this text; every other stored value looks light.
inline const QString appearanceLight = QStringLiteral("Светлая");
inline const QString appearanceDark = QStringLiteral("Тёмная");
inline bool isDarkAppearance(const QString& appearance)
{
    return appearance == appearanceDark;
}

// Left in a model folder once every file is verified and the engine has loaded.
inline const QString installedMarker = QStringLiteral("installed.json");

} // namespace AppSettings
