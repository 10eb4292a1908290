/*
 * Implements the WCAG relative-luminance and contrast-ratio formulas on sRGB channels. It also
 * blends a translucent colour over an opaque ground. legibleOn uses that blend and the ratio to
 * step a colour's HSL lightness until it reaches a minimum contrast.
 */
#include "Support/Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {
double linear(int channel)
{
    // Undoes the sRGB curve: channel 128 gives 0.502, then ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
}

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 added to each side keeps black on black at 1 and caps white on black at 1.05 / 0.05
    // = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& ground)
{
    const QColor t = top.toRgb();
    const QColor g = ground.toRgb();
    const double a = t.alphaF();
    // With alpha 0.5, a red of 200 over 0 gives 100; the result is always opaque.
    auto mix = [a](int front, int back) { return int(std::lround(front * a + back * (1 - a))); };
    return QColor(mix(t.red(), g.red()), mix(t.green(), g.green()), mix(t.blue(), g.blue()));
}

QColor legibleOn(const QColor& colour, const QColor& ground, double minimum)
{
    const QColor opaque = over(colour, ground);
    // The blended colour is tested, but the original, possibly translucent, colour is what gets
    // returned.
    if (ratio(opaque, ground) >= minimum)
        return colour;
    // Towards white where white stands out more from the ground, else towards black.
    const bool lighten = ratio(Qt::white, ground) >= ratio(Qt::black, ground);
    const QColor hsl = opaque.toHsl();
    // Moves one lightness unit per step and stops at 0 or 255, falling back to pure white or
    // black.
    for (int step = 1; step <= 255; ++step) {
        const int lightness = hsl.lightness() + (lighten ? step : -step);
        if (lightness < 0 || lightness > 255)
            break;
        const QColor candidate = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (ratio(candidate, ground) >= minimum)
            return candidate;
    }
    return lighten ? QColor(Qt::white) : QColor(Qt::black);
}

}
