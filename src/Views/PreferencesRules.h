#pragma once

#include "Services/AudioInputs.h"
#include "Services/LocalModelChoice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

enum class DictationPhase;

// What the settings window shows, as functions of the model's values, so each rule can be
// checked as a table without building a widget.
namespace PreferencesRules {

// The four tabs in picker order; each title is both the segment's label and its value.
QStringList tabTitles();

enum class SettingsPage { models,
    control,
    dictionary,
    permissions };
// Any title that is not one of the four shows the control page: a stale or mistyped value
// from another window must still show something useful.
SettingsPage settingsPage(const QString& tab);

// One item of a pop-up picker: its visible text and the value it stands for.
struct PickerItem {
    QString title;
    QString value;
    bool operator==(const PickerItem&) const = default;
};

// The microphone picker: the system default first, then the devices, then the stored device
// when it is absent, so the choice stays visible as the selection while it is unplugged.
QList<PickerItem> microphoneItems(const QString& defaultName, const QList<AudioInput>& inputs,
    const QString& inputUID);
bool microphonePickerEnabled(DictationPhase phase);

// The bar under the tabs with the test-dictation button.
struct Readiness {
    QString symbol;
    QString text;
    bool green = false; // the system green; otherwise the secondary text colour
    bool operator==(const Readiness&) const = default;
};
std::optional<Readiness> readinessBar(bool canDictate, DictationPhase phase, bool accessibility);

bool languagePickerEnabled(LocalModelChoice model);
QString languageToolTip(LocalModelChoice model);

// One permission card's status line and button.
struct PermissionCard {
    QString status;
    bool green = false;
    QString button;
    QString accessibleName;
    bool operator==(const PermissionCard&) const = default;
};
PermissionCard permissionCard(const QString& title, bool granted);

} // namespace PreferencesRules
