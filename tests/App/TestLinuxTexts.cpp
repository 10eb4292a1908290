/*
 * Checks that no text the application shows names the Mac, by reading the string and character
 * literals of every source under src and the readable parts of every file under resources. The
 * literals come from a hand-written scanner that skips comments, include lines, identifiers and
 * digit separators, so names in the code itself never count. Resources are reduced to what a user
 * can read according to their type. One shared pattern decides what counts as a Mac word. The last
 * two tests pin down the scanner and the pattern on small cases, so the first two can be trusted.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringConverter>

// Every text the application shows was written for the Linux desktop: none may send the user to
// a Mac, its file manager, its text editor, its disk images or its Command key. Comments and
// names in the code may speak of the platform the design came from; only the texts are checked.

namespace {

// One literal found in a source. The line is where the literal opens. For ordinary literals the
// text has universal names decoded; raw literals keep their text exactly as written.
struct Literal {
    int line;
    QString text;
};

// isLetterOrNumber is Unicode-aware, so Cyrillic identifiers also count as words.
bool identifierCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The identifier or number that ends just before `position`.
QString wordBefore(const QString& source, qsizetype position)
{
    // Walks back over identifier characters. Before the quote in u8"x" this gives "u8", and before
    // the quote in QStringLiteral("z") it gives an empty word, because the preceding character is
    // '('.
    qsizetype start = position;
    while (start > 0 && identifierCharacter(source.at(start - 1)))
        --start;
    return source.mid(start, position - start);
}

// \uXXXX and \UXXXXXXXX spelled out, so a glyph cannot hide behind its escape.
QString decodeUniversalNames(const QString& text)
{
    // Group 1 matches the four-digit form and group 2 the eight-digit form. Only one of them takes
    // part in any given match.
    static const QRegularExpression escape(QStringLiteral(R"(\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8}))"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        // lastCapturedIndex is 1 or 2, depending on which form matched, so a single line handles
        // both.
        const char32_t point = char32_t(match.captured(match.lastCapturedIndex()).toUInt(nullptr, 16));
        result += QString::fromUcs4(&point, 1);
        last = match.capturedEnd();
    }
    // Text with no escapes comes back unchanged. Other escapes, such as \", are left as written.
    return result + text.mid(last);
}

// The string and character literals of a C++ source, without comments, included file names,
// identifiers or digit separators.
QList<Literal> literals(const QString& source)
{
    QList<Literal> found;
    // advance() moves i forward and counts every newline it passes. This keeps the line numbers
    // right after multi-line comments and raw strings.
    int line = 1;
    // Stays true only until the first non-space character of a line, so a '#' counts as a
    // directive only at a line's start.
    bool lineStart = true;
    qsizetype i = 0;
    const qsizetype size = source.size();
    auto advance = [&](qsizetype to) {
        for (; i < to && i < size; ++i)
            if (source.at(i) == QLatin1Char('\n'))
                ++line;
    };
    while (i < size) {
        const QChar c = source.at(i);
        const QChar next = i + 1 < size ? source.at(i + 1) : QChar();
        if (c == QLatin1Char('\n')) {
            lineStart = true;
            advance(i + 1);
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (lineStart && c == QLatin1Char('#')) {
            // \G anchors the match at i. Directives other than include fall through, so their
            // strings are still read.
            static const QRegularExpression include(QStringLiteral(R"(\G#\s*include\b[^\n]*)"));
            const QRegularExpressionMatch match = include.match(source, i);
            if (match.hasMatch()) {
                advance(match.capturedEnd());
                continue;
            }
        }
        lineStart = false;
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            // Stops on the newline rather than past it, so the newline branch then resets
            // lineStart.
            const qsizetype end = source.indexOf(QLatin1Char('\n'), i);
            advance(end < 0 ? size : end);
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            // An unclosed block comment swallows the rest of the source.
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            advance(end < 0 ? size : end + 2);
            continue;
        }
        if (c == QLatin1Char('"')) {
            const QString prefix = wordBefore(source, i);
            static const QStringList rawPrefixes{QStringLiteral("R"), QStringLiteral("u8R"), QStringLiteral("uR"),
                QStringLiteral("UR"), QStringLiteral("LR")};
            const int startLine = line;
            // A raw literal runs to ")delim\"". For uR"x(b)")x" the delimiter is "x" and the text
            // is b)". If the closing sequence is missing, the text runs to the end of the source.
            if (rawPrefixes.contains(prefix)) {
                const qsizetype open = source.indexOf(QLatin1Char('('), i);
                const QString delimiter = source.mid(i + 1, open - i - 1);
                const QString close = QLatin1Char(')') + delimiter + QLatin1Char('"');
                const qsizetype end = source.indexOf(close, open);
                const qsizetype stop = end < 0 ? size : end;
                found.append({startLine, source.mid(open + 1, stop - open - 1)});
                advance(end < 0 ? size : end + close.size());
                continue;
            }
            // A backslash skips the character after it, so an escaped quote stays inside the
            // literal. Stopping at a newline keeps an unterminated literal from swallowing the
            // whole file.
            qsizetype j = i + 1;
            while (j < size && source.at(j) != QLatin1Char('"') && source.at(j) != QLatin1Char('\n'))
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            found.append({startLine, decodeUniversalNames(source.mid(i + 1, j - i - 1))});
            advance(j + 1);
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A quote after a digit or identifier that is not a character prefix is a digit
            // separator. In 1'000'000 the word before the quote is "1", so the quote is skipped.
            const QString before = wordBefore(source, i);
            static const QStringList charPrefixes{QStringLiteral("u8"), QStringLiteral("u"), QStringLiteral("U"),
                QStringLiteral("L")};
            // 1'000'000: a digit separator, not a literal.
            if (!before.isEmpty() && !charPrefixes.contains(before)) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < size && source.at(j) != QLatin1Char('\'') && source.at(j) != QLatin1Char('\n'))
                j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
            found.append({line, decodeUniversalNames(source.mid(i + 1, j - i - 1))});
            advance(j + 1);
            continue;
        }
        // Every other character, including the letters of identifiers, is passed one at a time.
        // That is why an identifier like MacBridge never yields a literal.
        ++i;
    }
    return found;
}

// What names the Mac platform in a text, or nothing. "Mac" counts only as a word of its own
// with its capital ("MacBook" too), so "machine", "emacs" or "MAC address" pass. The Mac's own
// Russian names of its settings count too, in every case form: "Универсальный доступ" (its
// accessibility pane), "Системные настройки" (the settings application, capitalised as a
// name), "Объекты входа" (login items) and the «Программы» folder.
QString macWord(const QString& text)
{
    // The ASCII lookarounds keep Mac, Finder, TextEdit and DMG from matching inside longer words.
    // macos is case-insensitive and matches anywhere. The Cyrillic stems take any ending, so every
    // case form matches. Only "Системн" requires a capital, so lowercase "системных настройках"
    // passes.
    static const QRegularExpression words(QStringLiteral(
        "(?<![A-Za-z])Mac(?![a-z])|(?i:macos)|(?<![A-Za-z])Finder(?![A-Za-z])|(?<![A-Za-z])TextEdit(?![A-Za-z])"
        "|(?<![A-Za-z])DMG(?![A-Za-z])|\u2318"
        "|[Уу]ниверсальн[а-яё]* доступ[а-яё]*|Системн[а-яё]* настро[а-яё]*|[Оо]бъект[а-яё]* входа|«Программ[а-яё]*»"));
    // Only the first match is returned. With no match, captured() is empty, and callers treat
    // empty as clean.
    return words.match(text).captured();
}

QString readText(const QString& path)
{
    // Returns a null string for a file that cannot be opened, contains a NUL byte or is not valid
    // UTF-8. Binary resources therefore yield nothing to read.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return QString();
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    return decode.hasError() ? QString() : text;
}

void jsonStrings(const QJsonValue& value, QStringList& out)
{
    // Collects string values at any depth. Object keys, numbers and booleans are not collected.
    if (value.isString())
        out << value.toString();
    else if (value.isArray())
        for (const QJsonValue& item : value.toArray())
            jsonStrings(item, out);
    else if (value.isObject())
        for (const QJsonValue& item : value.toObject())
            jsonStrings(item, out);
}

// The parts of a shipped resource a user can read.
QStringList readableParts(const QString& path)
{
    const QString text = readText(path);
    if (text.isNull())
        return {};
    const QString suffix = QFileInfo(path).suffix().toLower();
    QStringList parts;
    if (suffix == QLatin1String("json")) {
        // Invalid JSON gives an empty document, whose object() is empty, so nothing is collected.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        jsonStrings(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), parts);
    } else if (suffix == QLatin1String("svg") || suffix == QLatin1String("xml") || suffix == QLatin1String("ui")) {
        // Path data and attribute names are drawing instructions; the text between tags is read.
        QString content = text;
        // Each tag becomes a newline. Attributes and path data vanish, and the texts on either
        // side of a tag cannot merge into one word.
        content.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral("\n"));
        parts << content;
    } else if (suffix == QLatin1String("desktop")) {
        // Keeps everything after the first '=' of each non-comment line. For example,
        // "Name=Диктаро" gives "Диктаро". Group headers and keys are dropped.
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
                parts << line.section(QLatin1Char('='), 1);
    } else {
        // Any other type is read whole.
        parts << text;
    }
    return parts;
}

QStringList files(const QString& folder, const QStringList& patterns)
{
    QStringList found;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // Sorting keeps the order of findings the same from run to run.
    found.sort();
    return found;
}

// The root of the sources, given at build time by the DICTARO_SOURCE_DIR macro.
const QString sourceDir = QStringLiteral(DICTARO_SOURCE_DIR);

} // namespace

TEST(LinuxTexts, NoStringLiteralInTheCodeNamesTheMac)
{
    QStringList findings;
    const QDir src(sourceDir + QStringLiteral("/src"));
    const QStringList sources = files(src.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
    // Texts are built in every layer, the model's notices as much as the windows' labels.
    QStringList layersRead;
    // The first path segment under src names the layer a source belongs to.
    for (const QString& path : sources)
        layersRead << src.relativeFilePath(path).section(QLatin1Char('/'), 0, 0);
    layersRead.removeDuplicates();
    QStringList layers = src.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Every subdirectory of src must supply at least one .cpp or .h file. A layer the patterns
    // miss would otherwise go unchecked without any warning.
    for (const QString& layer : layers)
        EXPECT_TRUE(layersRead.contains(layer)) << "no source of src/" << layer.toStdString() << " was read";
    for (const QString& path : sources) {
        // An unreadable source gives a null text and so no literals.
        for (const Literal& literal : literals(readText(path))) {
            const QString word = macWord(literal.text);
            if (!word.isEmpty())
                findings << QStringLiteral("%1:%2: «%3» in \"%4\"")
                                .arg(QDir(sourceDir).relativeFilePath(path))
                                .arg(literal.line)
                                .arg(word, literal.text);
        }
    }
    EXPECT_TRUE(findings.isEmpty()) << "texts naming the Mac (see docs/texts.md):\n"
                                    << findings.join(QLatin1Char('\n')).toStdString();
}

TEST(LinuxTexts, NoShippedResourceNamesTheMac)
{
    QStringList findings;
    // The "*" pattern takes every file; readableParts then drops the binary ones.
    for (const QString& path : files(sourceDir + QStringLiteral("/resources"), {QStringLiteral("*")})) {
        for (const QString& part : readableParts(path)) {
            const QString word = macWord(part);
            if (!word.isEmpty())
                findings << QStringLiteral("%1: «%2»").arg(QDir(sourceDir).relativeFilePath(path), word);
        }
    }
    EXPECT_TRUE(findings.isEmpty()) << "resources naming the Mac (see docs/texts.md):\n"
                                    << findings.join(QLatin1Char('\n')).toStdString();
}

// The checks above are only as good as what they are given to read.
TEST(LinuxTexts, ReadsOnlyTheLiteralsOfTheCode)
{
    // A small source and the texts of its literals, in the order the scanner must find them.
    struct Case {
        const char* name;
        const char* source;
        QStringList texts;
    } const cases[] = {
        {"comments are skipped", "// Mac\n/* macOS\n Finder */ f(\"текст\");", {QStringLiteral("текст")}},
        {"identifiers are skipped", "MacBridge finder; int DMG = 1; TextEdit(x);", {}},
        {"included file names are skipped", "#include \"Platform/MacKeys.h\"\n#  include <Finder.h>\nf(\"a\");",
            {QStringLiteral("a")}},
        {"escaped quotes stay inside", R"(f("say \"Mac\" now", "b");)", {QStringLiteral(R"(say \"Mac\" now)"), QStringLiteral("b")}},
        {"string prefixes", "u\"Mac\" u8\"x\" L\"y\" QStringLiteral(\"z\")",
            {QStringLiteral("Mac"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
        {"raw strings", "R\"(a \"Mac\" // not a comment)\" uR\"x(b)\")x\"",
            {QStringLiteral("a \"Mac\" // not a comment"), QStringLiteral("b)\"")}},
        {"digit separators are no literals", "int n = 1'000'000; char c = 'x'; auto w = u'\\u2318';",
            {QStringLiteral("x"), QStringLiteral("\u2318")}},
        {"comment markers inside a text", "f(\"http://x/*y\"); g(\"Mac\");", {QStringLiteral("http://x/*y"), QStringLiteral("Mac")}},
        {"universal names", R"(f("\u2318V");)", {QStringLiteral("\u2318V")}},
    };
    // Comparing the whole list checks the order and the count of literals as well as their texts.
    for (const Case& c : cases) {
        QStringList texts;
        for (const Literal& literal : literals(QString::fromUtf8(c.source)))
            texts << literal.text;
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

// Each case pairs a text with what macWord must return: the first match, or empty for a text that
// must pass.
TEST(LinuxTexts, NamesOfTheMacAreFoundAndWordsThatMerelyContainThemAreNot)
{
    struct Case {
        const char* text;
        const char* found;
    } const cases[] = {
        {"Готовим модель для вашего Mac…", "Mac"},
        {"Модель удалена с Mac", "Mac"},
        {"разрешение macOS", "macOS"},
        {"Откройте в Finder", "Finder"},
        {"Вставьте в TextEdit", "TextEdit"},
        {"Откройте DMG", "DMG"},
        {"Нажмите \u2318V", "\u2318"},
        {"Установите на MacBook", "Mac"},
        {"Machine learning", ""},
        {"machine", ""},
        {"emacs", ""},
        {"Ctrl+Alt+Пробел", ""},
        {"Модель удалена с компьютера", ""},
        {"Текст в буфере. Разрешите Универсальный доступ для автоматической вставки.", "Универсальный доступ"},
        {"Для автовставки разрешите «Универсального доступа»", "Универсального доступа"},
        {"Откройте Системные настройки", "Системные настройки"},
        {"Открыть объекты входа", "объекты входа"},
        {"замените приложение в папке «Программы»", "«Программы»"},
        {"с заменой приложения в «Программах»", "«Программах»"},
        {"Включите «Специальные возможности» в настройках системы", ""},
        {"замените им установленную программу", ""},
        {"в системных настройках звука", ""},
    };
    // The texts go through fromUtf8, so the Cyrillic and ⌘ cases reach the pattern as the user
    // would see them.
    for (const Case& c : cases)
        EXPECT_EQ(macWord(QString::fromUtf8(c.text)), QString::fromUtf8(c.found)) << c.text;
}
