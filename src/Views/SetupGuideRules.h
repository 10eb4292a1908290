#pragma once

#include <QString>

// The setup guide's step: 1 model, 2 microphone, 3 text insertion, 4 ready to practise.
int setupStep(bool installed, bool microphone, bool accessibility);
QString setupTitle(int step);
// The step button's title; empty at step 4, which has no button.
QString setupButtonTitle(int step);
// What to do at this step. The practice text follows the recording mode and the shortcut.
QString setupInstructions(int step, const QString& mode, const QString& shortcutLabel);
// Shown after the accessibility settings were asked for and no settings program of the desktop
// could open them: what failed, and how to switch the accessibility bus without one.
QString accessibilitySettingsMissingText(bool accessibility);
// The same for the sound settings that the microphone's buttons ask for: what to install, or,
// while the audio server does not answer, what to start.
QString microphoneSettingsMissingText(bool microphone);
