/*
 * Keeps a start-at-login entry as an XDG autostart desktop file, named after the id, in the user's
 * config folder. state reads that file with its own small parser. It treats Hidden=true or
 * X-GNOME-Autostart-enabled=false as off and checks that the program in Exec can still run. add
 * writes the file with execArgument quoting the executable, and remove deletes it. execArgument's
 * quoting and execProgram's unquoting undo each other, so an entry written by add reads back to
 * the same program.
 */
#include "Platform/LoginItem.h"

#include "Platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

namespace {

bool isTrue(const QString& value)
{
    // Surrounding spaces and case are ignored, so " TRUE " counts. An empty or absent value is
    // neither true nor false.
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool isFalse(const QString& value)
{
    return value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

// The keys of the [Desktop Entry] group; QSettings would mangle the Exec quoting.
QMap<QString, QString> readEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    // A file that cannot be opened gives an empty map, which state reads as neither hidden nor
    // disabled, with an empty Exec.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any group header switches groups, so only keys between [Desktop Entry] and the next
            // header are kept.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The test equals > 0 skips lines with an empty key. A key that appears twice keeps its
        // last value.
        if (inEntry && equals > 0 && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The escapes of a string value: \s, \n, \t, \r and \\.
QString unescapeValue(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the end is kept as it is. Any escape not listed yields the character
        // after the backslash, so "\;" gives ";".
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        text += next == QLatin1Char('s') ? QChar(' ') : next == QLatin1Char('n') ? QChar('\n')
            : next == QLatin1Char('t')                                           ? QChar('\t')
            : next == QLatin1Char('r')                                           ? QChar('\r')
                                                                                 : next;
    }
    return text;
}

// The program of an Exec line: its first argument, quoted or not.
QString execProgram(const QString& line)
{
    // String-value escapes come off first and then "%%" becomes "%", undoing execArgument's steps
    // in reverse order.
    const QString exec = unescapeValue(line).replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (!exec.startsWith(QLatin1Char('"')))
        return exec.section(QLatin1Char(' '), 0, 0);
    QString program;
    for (qsizetype i = 1; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char('"'))
            break;
        // Inside quotes a backslash keeps the next character literally, and the closing quote ends
        // the program: "/a b/x" --y gives /a b/x.
        if (c == QLatin1Char('\\') && i + 1 < exec.size())
            program += exec.at(++i);
        else
            program += c;
    }
    return program;
}

bool runnable(const QString& program)
{
    // A name without a slash is looked up on PATH. The result must exist and be an executable
    // regular file.
    const QFileInfo info(program.contains(QLatin1Char('/')) ? program
                                                            : QStandardPaths::findExecutable(program));
    return info.exists() && info.isFile() && info.isExecutable();
}

} // namespace

LoginItem::LoginItem(QString id, QString executable)
    : m_id(std::move(id))
    , m_executable(std::move(executable))
{
}

QString LoginItem::entryPath() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/") + m_id + QStringLiteral(".desktop"));
}

LoginItem::State LoginItem::state() const
{
    // With no entry, absent means one could be added, while missing means the executable itself
    // cannot run.
    if (!QFileInfo::exists(entryPath()))
        return runnable(m_executable) ? State::absent : State::missing;
    const auto keys = readEntry(entryPath());
    // Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off whatever Exec holds.
    if (isTrue(keys.value(QStringLiteral("Hidden"))) || isFalse(keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))))
        return State::absent;
    return runnable(execProgram(keys.value(QStringLiteral("Exec")))) ? State::enabled : State::missing;
}

QString LoginItem::add(const QString& name, const QString& argument) const
{
    const QFileInfo entry(entryPath());
    if (!QDir().mkpath(entry.absolutePath()))
        return QStringLiteral("папка %1 не создаётся").arg(entry.absolutePath());
    QByteArray text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name << '\n'
        << "Exec=" << execArgument(m_executable) << ' ' << argument << '\n'
        << "Icon=" << m_id << '\n'
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    out.flush();
    QString error;
    if (!WholeFile::save(entry.filePath(), text, &error))
        return error;
    // An empty string means success; otherwise the returned text describes the failure.
    return {};
}

QString LoginItem::remove() const
{
    QFile file(entryPath());
    // An entry that is already gone counts as removed.
    if (!file.exists() || file.remove())
        return {};
    return file.errorString();
}

QString LoginItem::execArgument(const QString& program)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    // A path made only of these characters needs no quoting.
    if (plain.match(program).hasMatch())
        return program;
    QString quoted = QStringLiteral("\"");
    // Traced through: a backslash is written as four, which unescapeValue halves to two and
    // execProgram's quoted parse reduces to one. A dollar sign is written after two backslashes,
    // which come back as one and then none.
    for (const QChar c : program) {
        // Inside quotes, these four are escaped with a backslash; the string-value rules then
        // double every backslash once more. A percent sign would start a field code.
        if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\");
        quoted += c;
        // The doubled %% turns back into a single % in execProgram.
        if (c == QLatin1Char('%'))
            quoted += c;
    }
    // The whole path sits inside one pair of quotes, so a space in it stays part of the program:
    // "/a b/x".
    return quoted + QLatin1Char('"');
}
