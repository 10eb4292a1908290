/*
 * Writes a byte count in decimal units, choosing the smallest unit whose rounded value stays under
 * 1000 and trimming trailing zeros from its fraction.
 */
#include "Services/ByteCountFormatter.h"

#include <QLocale>
#include <cmath>

QString ByteCountFormatter::format(int64_t bytes)
{
    struct Unit {
        const char* name;
        double scale;
        int decimals;
    };
    static const Unit units[] = {
        {"КБ", 1e3, 0}, {"МБ", 1e6, 1}, {"ГБ", 1e9, 2}, {"ТБ", 1e12, 2}, {"ПБ", 1e15, 2}};
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000) {
        // Russian plural forms, as the desktop's own formatters write them: 1, 21, 101 байт;
        // 2-4, 22-24 байта; 5-20, 11-14, 111-114 байт.
        const int64_t count = bytes < 0 ? -bytes : bytes;
        // Example: 23 has last digit 3 and its last two digits are outside 12–14, so it gets
        // "байта"; 13 has last digit 3 but falls in 12–14, so it gets "байт".
        const bool few = count % 10 >= 2 && count % 10 <= 4 && !(count % 100 >= 12 && count % 100 <= 14);
        return QStringLiteral("%1 %2").arg(bytes).arg(few ? QStringLiteral("байта") : QStringLiteral("байт"));
    }
    const Unit* unit = &units[0];
    // Example: 999 500 bytes is 999.5 КБ, which rounds to 1000, so МБ is tried. There 0.9995 to
    // one decimal rounds to 1.0, which is written "1 МБ". When no unit rounds below 1000, the last
    // one, ПБ, stays.
    for (const auto& candidate : units) {
        // A value that rounds up to 1000 of a unit is written in the next one.
        const double rounded = std::round(magnitude / candidate.scale * std::pow(10, candidate.decimals))
            / std::pow(10, candidate.decimals);
        unit = &candidate;
        if (rounded < 1000)
            break;
    }
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The signed count is divided, so a negative count keeps its minus.
    QString number = russian.toString(double(bytes) / unit->scale, 'f', unit->decimals);
    if (unit->decimals > 0) {
        const QChar comma = russian.decimalPoint().at(0);
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(comma))
            number.chop(1);
    }
    number.remove(russian.groupSeparator());
    return number + QLatin1Char(' ') + QString::fromUtf8(unit->name);
}
