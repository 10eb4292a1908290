// The start-at-login and update cards of the settings window, driven like a user would.
#include "Platform/Defaults.h"
#include "Stores/AppUpdates.h"
#include "Stores/LoginStartup.h"
#include "Support/LoginStartupSettings.h"
#include "Support/UpdateSettings.h"
#include "support/HttpTestServer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

QPushButton* button(QWidget* root, const QString& text)
{
    for (QPushButton* candidate : root->findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

bool showsLabel(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible())
            return true;
    return false;
}

} // namespace

TEST(ShellCards, UpdateCardReportsOnTheCard)
{
    HttpTestServer server;
    const QString base = server.url(QString());
    HttpTestServer::Route route;
    route.body = QByteArray("{\"version\": \"1.2.3\", \"build\": 6, \"downloadURL\": \"")
        + PublicRelease::downloadAddress(base, QStringLiteral("1.2.3")).toUtf8() + "\"}";
    server.setRoute("/downloads/latest.json", route);
    AppUpdates updates(base, 5);
    int presented = 0;
    updates.setPresenter([&](AppUpdates&, std::function<void()> closed) {
        ++presented;
        closed();
    });
    UpdateSettings card(&updates, nullptr);
    card.show();
    EXPECT_TRUE(showsLabel(&card, QStringLiteral("Установлена версия ") + AppUpdates::installedVersion()));
    QPushButton* check = button(&card, QStringLiteral("Проверить обновления"));
    ASSERT_NE(check, nullptr);
    QSignalSpy finished(&updates, &AppUpdates::finished);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(check->text(), QStringLiteral("Проверяем…"));
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(presented, 0); // the card never opens an alert
    EXPECT_TRUE(check->isEnabled());
    QPushButton* download = button(&card, QStringLiteral("Скачать версию 1.2.3"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isVisible());
    EXPECT_TRUE(showsLabel(&card, QStringLiteral("Доступна версия 1.2.3.")));

    HttpTestServer::Route failing;
    failing.status = 500;
    server.setRoute("/downloads/latest.json", failing);
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_FALSE(download->isVisible());
    EXPECT_TRUE(showsLabel(&card, QStringLiteral(
        "Не удалось проверить обновления. Проверьте подключение к интернету и попробуйте ещё раз.")));
}

TEST(ShellCards, StartAtLoginSwitchWritesTheEntryAndShowsFailures)
{
    QTemporaryDir root;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    auto defaults = Defaults::suite(QStringLiteral("ShellCards.") + QUuid::createUuid().toString());
    const QString program = QCoreApplication::applicationFilePath();
    LoginStartup startup(program, root.filePath(QStringLiteral("bin")), defaults, false);
    LoginStartupSettings card(&startup, nullptr);
    card.show();
    auto* toggle = card.findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Запускать при входе в систему"));
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("config/autostart/dictaro.desktop"))));

    // Removed behind the card's back: the card shows the real state when shown again.
    QFile::remove(root.filePath(QStringLiteral("config/autostart/dictaro.desktop")));
    card.hide();
    card.show();
    EXPECT_FALSE(toggle->isChecked());

    // A file where the folder should be: the switch falls back and the reason shows.
    QDir(root.filePath(QStringLiteral("config/autostart"))).removeRecursively();
    QFile blocker(root.filePath(QStringLiteral("config/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(showsLabel(&card, startup.errorMessage()));
    EXPECT_TRUE(startup.errorMessage().startsWith(QStringLiteral("Не удалось изменить автозапуск: ")));
    defaults->removeAll();
    qputenv("XDG_CONFIG_HOME", previous);
}
