#pragma once

#include <QColor>
#include <QIcon>

// The tray's waveform. Trays that draw their icons from the icon theme (the StatusNotifier
// hosts of GNOME, KDE Plasma, Xfce and others) get the name of the installed symbolic icon and
// recolour it to their panel, as they do for every symbolic icon. Trays that take pixels (the
// XEmbed tray, or a host whose theme lacks the name) get the waveform in two tones, a fill that
// follows the appearance inside an outline of the opposite tone, so it reads on light and dark
// panels alike.
namespace TrayGlyph {

inline const QString symbolicName = QStringLiteral("dictaro-symbolic");

struct Tones {
    QColor fill;
    QColor outline;
};
// The two tones in the appearance in force: the dark appearance draws a light waveform in a
// dark outline, the light one a dark waveform in a light outline.
Tones tones();

QIcon icon();

}
