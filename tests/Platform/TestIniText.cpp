/*
 * Compares IniText with QSettings' own INI format. The values map covers every value kind plus
 * text that needs escaping. compose must produce exactly the bytes QSettings writes, and parse
 * must give the same keys, types and values QSettings reads, both from Qt's own output and from
 * hand-edited text, where parse reports false.
 */
#include "Platform/IniText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Every value kind the stores hold, and the texts that need escaping or quotes.
QSettings::SettingsMap values()
{
    // All 256 byte values, so every byte's escaping is exercised.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    return {
        {"local.language", QStringLiteral("Русский")},
        {"local.mode", QStringLiteral("Переключение")},
        {"local.selected", true},
        {"ui.dark", false},
        {"count", 42},
        {"empty", QString()},
        {"comma", QStringLiteral("one, two")},
        {"semicolon", QStringLiteral("a;b")},
        {"equals", QStringLiteral("x=y")},
        {"spaces", QStringLiteral("  both ends  ")},
        {"quotes", QStringLiteral("say \"hi\"")},
        {"backslash", QStringLiteral("C:\\path\\")},
        {"controls", QStringLiteral("tab\tline\nreturn\r\x01\x1f"
                                    "af")},
        {"at", QStringLiteral("@ByteArray(not data)")},
        {"emoji", QStringLiteral("🧑🏽‍💻 ok 😀")},
        {"nul", QString(QChar(0)) + QStringLiteral("7f")},
        {"local.dictionary", QByteArray(R"([{"id":"0F0E","heard":"котлин","written":"Kotlin","enabled":true}])")},
        {"bytes", allBytes},
        {"noBytes", QByteArray("")},
        {"list", QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QStringLiteral("@at")}},
        {"shortcuts/dictaroDictation", QStringLiteral("ctrl+alt+space")},
        {"shortcuts/with/slash", QStringLiteral("deep")},
        {"key with space", QStringLiteral("v")},
        {"ключ", QStringLiteral("значение")},
    };
}

class IniTextTest : public ::testing::Test {
protected:
    // A file name no QSettings of this process has seen, so that Qt reads it from the disk.
    QString freshPath() { return folder.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".ini"); }

    // Writes the text to a new file, then lets QSettings read it and collects every key with its
    // value.
    QSettings::SettingsMap readByQt(const QByteArray& text)
    {
        const QString path = freshPath();
        QFile file(path);
        // Open and full write are checked together, so a short write also fails.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QSettings settings(path, QSettings::IniFormat);
        QSettings::SettingsMap map;
        for (const QString& key : settings.allKeys())
            map.insert(key, settings.value(key));
        return map;
    }

    // The inner scope destroys QSettings before the file is read back, because QSettings writes
    // its changes to disk when it is destroyed.
    QByteArray writtenByQt(const QSettings::SettingsMap& map)
    {
        const QString path = freshPath();
        {
            QSettings settings(path, QSettings::IniFormat);
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir folder;
};

void expectSame(const QSettings::SettingsMap& got, const QSettings::SettingsMap& expected)
{
    // Key lists come from sorted maps, so this compares both the key set and the order.
    EXPECT_EQ(got.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Type and value are checked separately, so the failure says which of the two differs.
        EXPECT_EQ(got.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    }
}

} // namespace

TEST_F(IniTextTest, WritesWhatQtWrites)
{
    const QSettings::SettingsMap map = values();
    // Compared as std::string, so gtest prints both full texts when they differ.
    EXPECT_EQ(IniText::compose(map).toStdString(), writtenByQt(map).toStdString());
}

TEST_F(IniTextTest, ReadsWhatQtReads)
{
    const QByteArray byQt = writtenByQt(values());
    QSettings::SettingsMap map;
    // Qt's own output must parse with a true result.
    EXPECT_TRUE(IniText::parse(byQt, map));
    expectSame(map, readByQt(byQt));

    // Text edited by hand: comments, blank lines, CRLF, quotes and escapes of every kind.
    const QByteArray edited = "; a comment\r\n\r\n[General]\r\nplain = value with trailing blanks   \r\n"
                              "quoted=\"  kept  \"\r\nlist=a , \"b\" ,c\r\nescapes=\\x41\\101\\q\\\"\\\\\r\n"
                              "continued=first\\\r\nsecond\r\ncut=before;after\r\n@odd=@@x\r\n"
                              "[%General]\r\nnested=1\r\n[other%20group]\r\nk=v\r\n[broken\r\nbad line\r\n";
    QSettings::SettingsMap fromEdited;
    // parse reports false for this edited text, yet whatever it did read must still match Qt's
    // reading key for key.
    EXPECT_FALSE(IniText::parse(edited, fromEdited));
    expectSame(fromEdited, readByQt(edited));
}
