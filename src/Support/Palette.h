#pragma once

#include <QColor>
#include <QString>

// Reads a colour text the way the palette stores its values: the whole text as a signed
// base-16 integer whose low 24 bits are red, green and blue. Anything that is not such a
// number (empty, "#"-prefixed, stray characters, out of the 64-bit range) reads as black.
QColor srgbHex(const QString& text);

// The ten colours of the application, each with a light and a dark value. Every accessor
// answers for the appearance in force right now (Theme::isDark()).
namespace Palette {
QColor color(const QString& lightHex, const QString& darkHex, bool dark);

QColor background();
QColor card();
QColor sidebar();
QColor ink();
QColor secondary();
QColor accent();
QColor ochre();
QColor tint();
QColor lavender();
QColor line();
}
