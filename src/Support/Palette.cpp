/*
 * Defines the app's named colours, each a light and dark hex pair parsed once by srgbHex and
 * chosen on each call by Theme::isDark(). srgbHex reads an optional sign and hex digits into a
 * 64-bit value and keeps its low 24 bits as red, green and blue; empty, non-hex or out-of-range
 * text gives opaque black.
 */
#include "Support/Palette.h"

#include "Support/Theme.h"

#include <cstdint>
#include <limits>

QColor srgbHex(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return QColor::fromRgbF(0, 0, 0, 1);
    // Accumulate as a negative magnitude so that the most negative 64-bit value still fits.
    int64_t value = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return QColor::fromRgbF(0, 0, 0, 1);
        // The check keeps value * 16 - digit at or above the lowest 64-bit value before that
        // product is computed.
        if (value < lowest / 16 || value * 16 < lowest + digit)
            return QColor::fromRgbF(0, 0, 0, 1);
        value = value * 16 - digit;
    }
    if (!negative) {
        // Only a minus sign can produce the lowest value, whose positive counterpart does not fit.
        if (value == lowest)
            return QColor::fromRgbF(0, 0, 0, 1);
        value = -value;
    }
    const auto bits = static_cast<uint64_t>(value);
    // Example: "1A2B3C" gives red 26, green 43 and blue 60, each divided by 255; alpha is always
    // 1.
    return QColor::fromRgbF(float((bits >> 16) & 0xFF) / 255.f, float((bits >> 8) & 0xFF) / 255.f,
        float(bits & 0xFF) / 255.f, 1.f);
}

namespace Palette {

QColor color(const QString& lightHex, const QString& darkHex, bool dark)
{
    // Only the chosen string is parsed, so a caller may pass an empty one for the other
    // appearance.
    return srgbHex(dark ? darkHex : lightHex);
}

namespace {
// Both values of one colour, parsed once per process.
struct Pair {
    QColor light;
    QColor dark;
    Pair(const char* lightHex, const char* darkHex)
        : light(color(QLatin1String(lightHex), {}, false))
        , dark(color({}, QLatin1String(darkHex), true))
    {
    }
    // The static Pair in each function is built on first use; now() picks between its two colours
    // on every call, so results follow a theme switch.
    QColor now() const { return Theme::isDark() ? dark : light; }
};
}

QColor background()
{
    static const Pair pair("FAF8F3", "102A31");
    return pair.now();
}

QColor card()
{
    static const Pair pair("FFFDFA", "17343C");
    return pair.now();
}

QColor sidebar()
{
    static const Pair pair("F4F0E9", "142F36");
    return pair.now();
}

QColor ink()
{
    static const Pair pair("164B5A", "F6F1E7");
    return pair.now();
}

QColor secondary()
{
    static const Pair pair("345F6B", "B7C6C7");
    return pair.now();
}

QColor accent()
{
    static const Pair pair("174F5E", "2A6676");
    return pair.now();
}

QColor ochre()
{
    static const Pair pair("C9932F", "D1A25E");
    return pair.now();
}

QColor tint()
{
    static const Pair pair("F4EFE6", "1B3B43");
    return pair.now();
}

QColor lavender()
{
    static const Pair pair("D9C28F", "D1A25E");
    return pair.now();
}

QColor line()
{
    static const Pair pair("E8E0D5", "36525A");
    return pair.now();
}

}
