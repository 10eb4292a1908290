#include "helpers/ModelDoubles.h"
#include "helpers/SmallDisk.h"

#include "Services/DictionaryRule.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString storeFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("com.korvena.dictaro"));
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a store of its own reads from these bytes: a copy on another disk, read by Qt's own INI
// reader, so that nothing cached in this process answers.
struct OnDisk {
    QString mode;
    qsizetype rules = -1;
};

OnDisk read(const QByteArray& bytes)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.ini"));
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QSettings settings(copy, QSettings::IniFormat);
    const auto rules = DictionaryRule::decodeList(settings.value(QStringLiteral("local.dictionary")).toByteArray());
    return {settings.value(QStringLiteral("local.mode")).toString(), rules ? rules->size() : -1};
}

const QList<DictionaryRule> stored = {
    {QUuid::createUuid(), QStringLiteral("гит хаб"), QStringLiteral("GitHub"), true},
    {QUuid::createUuid(), QStringLiteral("дик таро"), QStringLiteral("Dictaro"), true},
    {QUuid::createUuid(), QStringLiteral("джава"), QStringLiteral("Java"), false},
};

} // namespace

// A change made on a nearly full disk either reaches the file whole or is reported as an
// unwritable settings file, and then the file the user had stays byte for byte.
TEST(AppModelFullDisk, ASettingThatDoesNotReachTheDiskIsReportedAndTheFileStays)
{
    struct Row {
        std::int64_t free;
        bool fits;
    };
    // With one page left, the lock file of the write takes it and the new file gets nothing.
    const Row rows[] = {{0, false}, {4096, false}, {8192, true}, {12288, true}, {65536, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.free << " bytes free");
        SmallDisk disk(storeFolder(), 5 << 20);
        ASSERT_EQ(disk.failure().toStdString(), "");
        ModelHarness h(true, false, [](Defaults& defaults) {
            defaults.setObject(QStringLiteral("local.dictionary"), DictionaryRule::encodeList(stored));
            defaults.setObject(QStringLiteral("local.mode"), QStringLiteral("Переключение"));
        });
        StagedModel& m = *h.model;
        const QString file = h.defaults->fileName();
        const QByteArray before = contents(file);
        ASSERT_EQ(read(before).rules, 3);
        ASSERT_TRUE(m.localError().isEmpty()) << m.localError().toStdString();

        ASSERT_TRUE(disk.leaveFree(row.free)) << disk.available();
        EXPECT_TRUE(m.addDictionaryRule(QStringLiteral("котлин"), QStringLiteral("Kotlin")));
        const QByteArray after = contents(file);
        const QString sizes = QStringLiteral("%1 bytes before, %2 after").arg(before.size()).arg(after.size());
        if (row.fits) {
            EXPECT_EQ(m.localError().toStdString(), "");
            EXPECT_EQ(read(after).rules, 4) << sizes.toStdString();
        } else {
            EXPECT_EQ(m.localError().toStdString(), unsavedSettingsMessage(*h.defaults).toStdString());
            EXPECT_EQ(after.toStdString(), before.toStdString()) << sizes.toStdString();
        }
        EXPECT_EQ(m.dictionaryRules().size(), 4) << "the rule holds for this session";

        // With room again, the next change saves everything the session holds.
        disk.release();
        m.setMode(QStringLiteral("Удержание"));
        EXPECT_EQ(m.localError().toStdString(), "");
        const OnDisk saved = read(contents(file));
        EXPECT_EQ(saved.rules, 4);
        EXPECT_EQ(saved.mode.toStdString(), "Удержание");
    }
}
