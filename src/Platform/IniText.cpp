/*
 * Reads and writes the text of Qt's INI settings format as a QSettings::SettingsMap. parse walks
 * the text one logical line at a time through nextLine and keeps the current [section] as a key
 * prefix. It turns each key and value into a map entry through unescapedKey, unescapedValue and
 * variantOf or listOf. compose groups keys by the part before their first '/' and writes the
 * unnamed group first as [General]. It escapes keys and values with appendEscapedKey, appendValue,
 * textOf and appendEscapedText, the writing counterparts of the reading helpers.
 */
#include "Platform/IniText.h"

#include <QDataStream>
#include <QIODevice>
#include <QMap>
#include <QStringList>

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; both the
// value reader and the writer's check after a \x escape use it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---- reading ----

// One logical line from `position` on: a newline inside quotes or after a backslash
// continues it, an unquoted ';' ends it, and a line that starts with ';' is a comment.
// Returns false at the end of the text.
bool nextLine(const QByteArray& text, qsizetype& position, QByteArray& line, qsizetype& equals)
{
    const qsizetype size = text.size();
    qsizetype start = position;
    // Leading whitespace, blank lines included, is skipped so that start sits on the line's first
    // real character.
    while (start < size && isSpace(text.at(start)))
        ++start;
    bool quoted = false;
    // equals becomes the offset, from start, of the first '=' outside quotes; it stays -1 when
    // there is none.
    equals = -1;
    qsizetype i = start;
    while (i < size) {
        const char c = text.at(i++);
        if (c == '=') {
            if (!quoted && equals == -1)
                equals = i - 1 - start;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                // Stepping back leaves the break at position, where the next call's leading skip
                // swallows it.
                --i;
                break;
            }
        } else if (c == '\\') {
            // A backslash takes the next character with it, so an escaped quote does not toggle
            // quoting. An escaped line break, together with its CR LF or LF CR partner, stays
            // inside the line.
            if (i < size) {
                const char next = text.at(i++);
                if (i < size && ((next == '\n' && text.at(i) == '\r') || (next == '\r' && text.at(i) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            // A ';' as the line's first character turns the rest of that physical line into a
            // comment. The scan passes over it and the whitespace after it and starts the line
            // again, which is why equals is reset.
            if (i == start + 1) {
                while (i < size && text.at(i) != '\n' && text.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(text.at(i)))
                    ++i;
                start = i;
                equals = -1;
            } else if (!quoted) {
                // Stepping back leaves the ';' at position. The next call then sees it first and
                // treats the rest of that physical line as a comment.
                --i;
                break;
            }
        }
    }
    position = i;
    line = text.mid(start, i - start);
    // False once only whitespace and comments remain.
    return !line.isEmpty();
}

// A backslash becomes '/', %XX takes two hex digits and %UXXXX takes four. For example "a%20b\c"
// decodes to "a b/c". A '%' without valid digits is kept literally.
QString unescapedKey(const QByteArray& key)
{
    const QString decoded = QString::fromUtf8(key);
    QString result;
    for (qsizetype i = 0; i < decoded.size();) {
        const QChar c = decoded.at(i);
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == decoded.size() - 1) {
            result += c;
            ++i;
            continue;
        }
        const bool wide = decoded.at(i + 1) == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        // Checks that enough characters follow before parsing, so "%U1" at the end keeps the '%'
        // and goes on with "U1" as plain text.
        bool ok = first + digits <= decoded.size();
        const ushort code = ok ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void chopTrailingBlanks(QString& text, qsizetype limit)
{
    // Trailing blanks are dropped but never below limit, so blanks produced by an escape, which
    // are counted into limit, survive.
    while (text.size() > limit && (text.endsWith(u' ') || text.endsWith(u'\t')))
        text.chop(1);
}

// The value after '=': unquoted, unescaped, and split at unquoted commas into a list.
struct Unescaped {
    QString text;
    QStringList list;
    bool isList = false;
};

Unescaped unescapedValue(const QByteArray& value)
{
    Unescaped out;
    QString& current = out.text;
    bool inQuotes = false;
    bool currentQuoted = false;
    const qsizetype size = value.size();
    qsizetype i = 0;
    // Trailing blanks of an unquoted item go, but not those an escape or a quote produced.
    qsizetype keep = 0;
    // Besides skipping blanks, this marks everything collected so far as kept, so
    // chopTrailingBlanks cannot remove it.
    auto skipBlanks = [&] {
        while (i < size && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
        keep = current.size();
    };
    skipBlanks();
    while (i < size) {
        const char c = value.at(i);
        if (c == '\\') {
            // A backslash as the last character adds nothing and ends the value.
            if (++i >= size) {
                keep = current.size();
                break;
            }
            const char e = value.at(i++);
            static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                {'v', '\v'}, {'"', '"'}, {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& code : codes) {
                if (e == code[0]) {
                    current += QLatin1Char(code[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
            } else if (e == 'x' && i < size && hexValue(value.at(i)) >= 0) {
                char16_t code = 0;
                for (; i < size && hexValue(value.at(i)) >= 0; ++i)
                    code = char16_t((code << 4) + hexValue(value.at(i)));
                current += QChar(code);
            } else if (e >= '0' && e <= '7') {
                char16_t code = char16_t(e - '0');
                for (; i < size && value.at(i) >= '0' && value.at(i) <= '7'; ++i)
                    code = char16_t((code << 3) + (value.at(i) - '0'));
                current += QChar(code);
            } else if ((e == '\n' || e == '\r') && i < size) {
                // An escaped line break continues the value on the next line.
                const char next = value.at(i);
                if ((next == '\n' || next == '\r') && next != e)
                    ++i;
            }
            keep = current.size();
        } else if (c == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            // An unquoted comma makes the value a list, even for a single comma. "a, b" becomes
            // the items "a" and "b": the blank after the comma is skipped, and trailing blanks
            // before it are chopped.
            if (!currentQuoted)
                chopTrailingBlanks(current, keep);
            out.isList = true;
            out.list.append(current);
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
        } else {
            // A plain run is copied as UTF-8 up to the next backslash, quote or comma.
            qsizetype j = i + 1;
            while (j < size && value.at(j) != '\\' && value.at(j) != '"' && value.at(j) != ',')
                ++j;
            current += QString::fromUtf8(value.constData() + i, j - i);
            i = j;
        }
    }
    if (!currentQuoted)
        chopTrailingBlanks(current, keep);
    if (out.isList)
        out.list.append(current);
    return out;
}

QVariant variantOf(const QString& text)
{
    // A leading '@' marks a typed form. Unknown '@' forms come back as the text itself, and "@@x"
    // loses one '@' to become "@x".
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            // These stream versions match the ones textOf writes with, so serialized values read
            // back in the same layout.
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            return result;
        }
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

// A list stays a list of texts unless one of its items names a type.
QVariant listOf(const QStringList& items)
{
    QStringList texts = items;
    for (QString& text : texts) {
        if (!text.startsWith(u'@'))
            continue;
        if (!text.startsWith(QLatin1String("@@"))) {
            QVariantList variants;
            for (const QString& item : items)
                variants.append(variantOf(item));
            return variants;
        }
        // A "@@" item drops one '@'. If a typed item turns up later, the variants are built from
        // the untouched items, so every item then goes through variantOf instead.
        text.remove(0, 1);
    }
    return texts;
}

// ---- writing ----

void appendEscapedKey(const QString& key, QByteArray& out)
{
    // A '/' is written as a backslash. Letters, digits, '_', '-' and '.' stay as they are, other
    // Latin-1 characters become %XX, and everything else becomes %UXXXX. So "a b" becomes "a%20b"
    // and a tab becomes "%09", which unescapedKey reverses.
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-' || c == u'.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
        }
    }
}

void appendEscapedText(const QString& text, QByteArray& out)
{
    // Data keeps one character per byte, so its bytes above ASCII are escaped; text is UTF-8.
    const bool bytes = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
        || text.startsWith(QLatin1String("@DateTime("));
    // Remembers where this value begins, so quotes are inserted around it alone.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After a hexadecimal escape, a hexadecimal digit would be read as part of it.
    bool afterHex = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar qc = text.at(i);
        const char16_t c = qc.unicode();
        // Any ';', ',' or '=' forces quotes, since the reader ends a line at an unquoted ';' and
        // splits a list at an unquoted ','.
        needsQuotes = needsQuotes || c == u';' || c == u',' || c == u'=';
        // After \0 or a \x escape, a following hex digit is escaped too; a NUL and then 'a' become
        // "\0\x61". The flag stays set through a run of such digits.
        if (afterHex && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        afterHex = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            afterHex = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            // Control characters are always hex-escaped. In data forms every character from 0x7F
            // up is escaped as well, so 0xE9 is written "\xe9".
            if (c <= 0x1F || (c >= 0x7F && bytes)) {
                out += "\\x" + QByteArray::number(c, 16);
                afterHex = true;
            } else if (!bytes) {
                // A character beyond the basic plane is two UTF-16 units and one UTF-8 sequence.
                const bool pair = qc.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                out += text.mid(i, pair ? 2 : 1).toUtf8();
                i += pair ? 1 : 0;
            } else {
                out += char(c);
            }
        }
    }
    // A value that begins or ends with a space is quoted too, because the reader strips unquoted
    // leading and trailing blanks.
    if (needsQuotes || (out.size() > start && (out.at(start) == ' ' || out.endsWith(' ')))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString textOf(const QVariant& value)
{
    // Plain types are written as their text, and a text that starts with '@' gets a second one so
    // it reads back as text: "@home" becomes "@@home". Every other type is serialized through
    // QDataStream with the stream versions variantOf reads.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // QLatin1String maps each byte to one character, so appendEscapedText's data mode can
        // write the byte values back unchanged.
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + u')';
    }
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const QString text = value.toString();
        // The form Qt gives a text that holds a NUL character.
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + u')';
        return text.startsWith(u'@') ? u'@' + text : text;
    }
    default: {
        const bool dateTime = value.typeId() == QMetaType::QDateTime;
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size())
            + u')';
    }
    }
}

void appendValue(const QVariant& value, QByteArray& out)
{
    // A QVariantList with exactly one item is not treated as a list. textOf then serializes it as
    // @Variant, since one item without a comma would read back as a plain value.
    const bool list = value.typeId() == QMetaType::QStringList
        || (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendEscapedText(textOf(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty())
        out += "@Invalid()";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendEscapedText(textOf(items.at(i)), out);
    }
}

} // namespace

namespace IniText {

bool parse(const QByteArray& text, QSettings::SettingsMap& map)
{
    // A leading UTF-8 byte-order mark is dropped before parsing.
    const QByteArray data = text.startsWith("\xef\xbb\xbf") ? text.sliced(3) : text;
    bool ok = true;
    QString section;
    qsizetype position = 0;
    QByteArray line;
    qsizetype equals = -1;
    while (nextLine(data, position, line, equals)) {
        if (line.startsWith('[')) {
            qsizetype end = line.indexOf(']');
            // A header without ']' marks the text as malformed, but the rest of the line is still
            // used as the section name.
            if (end < 0) {
                ok = false;
                end = line.size();
            }
            const QByteArray name = line.mid(1, end - 1).trimmed();
            // [General] means no prefix and [%General] means a real section named "General". Any
            // other name is unescaped and gets '/', so "[net]" then "port=80" gives the key
            // "net/port".
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = unescapedKey(name) + u'/';
            continue;
        }
        if (equals < 0) {
            // A line with no '=' marks the text as malformed, and parsing goes on with the next
            // line.
            ok = ok && line.startsWith(';');
            continue;
        }
        const QString key = section + unescapedKey(line.left(equals).trimmed());
        const Unescaped value = unescapedValue(line.sliced(equals + 1));
        // The map's insert replaces, so a key that appears twice keeps its last value.
        map.insert(key, value.isList ? listOf(value.list) : variantOf(value.text));
    }
    // On false the map still holds every entry read.
    return ok;
}

QByteArray compose(const QSettings::SettingsMap& map)
{
    // Keys without a path part go to [General], which comes first.
    QMap<QString, QSettings::SettingsMap> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only the first '/' splits the key: "net/proxy/host" goes to section "net" as the key
        // "proxy/host", written "proxy\host".
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].insert(slash < 0 ? it.key() : it.key().sliced(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray name;
        appendEscapedKey(section.key(), name);
        // A blank line separates each section from the one before it.
        if (!out.isEmpty())
            out += '\n';
        if (name.isEmpty())
            out += "[General]\n";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]\n";
        else
            out += '[' + name + "]\n";
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            appendEscapedKey(entry.key(), out);
            out += '=';
            appendValue(entry.value(), out);
            out += '\n';
        }
    }
    return out;
}

} // namespace IniText
