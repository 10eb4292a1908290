#pragma once

#include <QString>
#include <cstdint>

// Byte counts for people: decimal units (powers of 1000), Russian unit names and
// decimal comma, as the desktop's file manager writes them ("1,5 МБ", "120 МБ", "812 байт", "2 байта").
namespace ByteCountFormatter {
QString format(int64_t bytes);
}
