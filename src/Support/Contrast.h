#pragma once

#include <QColor>

// How far apart two colours read, the way the usual accessibility rule measures it: the
// WCAG 2 ratio of relative luminances, from 1 (the same) to 21 (black on white). Icons and
// indicators need 3:1 against what they are drawn on (non-text contrast).
namespace Contrast {

constexpr double nonText = 3.0;

// Relative luminance of the colour's sRGB value, 0 (black) to 1 (white); alpha is ignored.
double luminance(const QColor& colour);
double ratio(const QColor& a, const QColor& b);
// `top` as it shows when painted over the opaque `ground`.
QColor over(const QColor& top, const QColor& ground);
// The colour as a mark on `ground` draws it: itself when it already reaches `minimum`;
// otherwise the same hue and saturation, lightened on a dark ground or darkened on a light
// one, just far enough to reach it (and opaque).
QColor legibleOn(const QColor& colour, const QColor& ground, double minimum = nonText);

}
