// The start-at-login and update cards of the settings window, driven like a user would.
#include "Platform/Defaults.h"
#include "Stores/AppUpdates.h"
#include "Stores/LoginStartup.h"
#include "Support/DTButton.h"
#include "Support/LoginStartupSettings.h"
#include "Support/Palette.h"
#include "Support/Theme.h"
#include "Support/UpdateSettings.h"
#include "helpers/Drawn.h"
#include "helpers/HttpTestServer.h"
#include "helpers/WaitFor.h"
#include "helpers/NamedWidgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <functional>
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

// Serves a release feed naming version 1.2.3 and then a failing one, and checks that the card
// reports each result in its own button and labels while the presenter is never called.
TEST(ShellCards, UpdateCardReportsOnTheCard)
{
    HttpTestServer server;
    const QString base = server.url(QString());
    HttpTestServer::Route route;
    // The feed body is JSON with a version, a build number and a download address made by
    // PublicRelease::downloadAddress from the test server's base and the version.
    route.body = QByteArray("{\"version\": \"1.2.3\", \"build\": 6, \"downloadURL\": \"")
        + PublicRelease::downloadAddress(base, QStringLiteral("1.2.3")).toUtf8() + "\"}";
    server.setRoute("/downloads/latest.json", route);
    AppUpdates updates(base, 5);
    int presented = 0;
    // The presenter counts its calls and runs the closed callback at once, so the test checks that
    // no presentation happened rather than waiting on one that never closes.
    updates.setPresenter([&](AppUpdates&, std::function<void()> closed) {
        ++presented;
        closed();
    });
    UpdateSettings card(&updates, nullptr);
    card.show();
    EXPECT_TRUE(showsLabel(&card, QStringLiteral("Установлена версия ") + AppUpdates::installedVersion()));
    QPushButton* check = button(&card, QStringLiteral("Проверить обновления"));
    ASSERT_NE(check, nullptr);
    // The spy is made before the first click so it records the finished signal of this check; the
    // same spy then serves the second check, where wait looks for a new emission.
    QSignalSpy finished(&updates, &AppUpdates::finished);
    QTest::mouseClick(check, Qt::LeftButton);
    // These run straight after the click, before any event loop turn, so the busy text and the
    // disabled state must be set synchronously by the click itself.
    EXPECT_EQ(check->text(), QStringLiteral("Проверяем…"));
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(presented, 0); // the card never opens an alert
    EXPECT_TRUE(check->isEnabled());
    // The download button is looked up by its full text, so it only exists once the card has read
    // version 1.2.3 from the feed; the pointer is kept and reused after the failing check.
    QPushButton* download = button(&card, QStringLiteral("Скачать версию 1.2.3"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isVisible());
    EXPECT_TRUE(showsLabel(&card, QStringLiteral("Доступна версия 1.2.3.")));

    // The same path now answers with status 500; the second check must hide the download button
    // found earlier and show the connection failure text instead.
    HttpTestServer::Route failing;
    failing.status = 500;
    server.setRoute("/downloads/latest.json", failing);
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_FALSE(download->isVisible());
    EXPECT_TRUE(showsLabel(&card, QStringLiteral("Не удалось проверить обновления. Проверьте подключение к интернету и попробуйте ещё раз.")));
}

namespace {

// The start-at-login card on a configuration folder of its own, as the settings show it.
struct StartAtLogin : ::testing::Test {
    // Points XDG_CONFIG_HOME into the test's temporary folder and keeps the previous value, so the
    // autostart entry checked by entry() lands in that folder and TearDown can restore the
    // environment.
    void SetUp() override
    {
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override
    {
        // The defaults suite has a name with a fresh UUID, so each test has its own store;
        // removeAll empties it before the environment is put back.
        defaults->removeAll();
        qputenv("XDG_CONFIG_HOME", previous);
    }
    QString entry() const { return root.filePath(QStringLiteral("config/autostart/dictaro.desktop")); }
    static QAbstractButton* toggle(QWidget& card)
    {
        return named<QAbstractButton>(&card, QStringLiteral("Запускать при входе в систему"));
    }

    // The members are set up in the order they are declared: root and defaults are needed by the
    // startup initialiser below, so they must stay above it.
    QTemporaryDir root;
    QByteArray previous;
    std::shared_ptr<Defaults> defaults = Defaults::suite(QStringLiteral("ShellCards.") + QUuid::createUuid().toString());
    LoginStartup startup{QCoreApplication::applicationFilePath(), root.filePath(QStringLiteral("bin")), defaults, false};
};

// A function-local static, because the message handler is a plain function pointer and has no
// other way to reach the list.
QStringList& startupLog()
{
    static QStringList lines;
    return lines;
}

// Keeps only messages of the dictaro.startup category; every other message is dropped here and not
// passed on to the handler that was installed before.
void keepStartupLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArray(context.category) == "dictaro.startup")
        startupLog() << message;
}

// Runs the accessibility action of this name on the control, as a screen reader does.
void doAccessibleAction(QWidget* control, const QString& action)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    // ASSERT_TRUE in a void helper only returns from this helper; the calling test goes on and its
    // own checks then report the missing toggle.
    ASSERT_TRUE(accessible && accessible->actionInterface());
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action));
    accessible->actionInterface()->doAction(action);
}

} // namespace

// Each way toggles on and then off. Each card lives in its own scope, and a new card is opened
// afterwards, so the switch's state has to come from the saved entry and not from the old widget.
TEST_F(StartAtLogin, EveryWayOfTogglingWritesOrRemovesTheEntryLogsItAndShowsAfterReopening)
{
    const struct Way {
        const char* name;
        std::function<void(QAbstractButton*)> toggle;
    } ways[] = {
        {"mouse", [](QAbstractButton* control) { QTest::mouseClick(control, Qt::LeftButton); }},
        {"keyboard", [](QAbstractButton* control) { QTest::keyClick(control, Qt::Key_Space); }},
        {"accessibility toggle", [](QAbstractButton* control) { doAccessibleAction(control, QAccessibleActionInterface::toggleAction()); }},
    };
    const QtMessageHandler previousHandler = qInstallMessageHandler(keepStartupLog);
    for (const Way& way : ways) {
        // On comes before off, so each pass begins with no entry; the check of !on also confirms
        // that the pass before left the switch in the opposite state.
        for (bool on : {true, false}) {
            startupLog().clear();
            {
                LoginStartupSettings card(&startup, nullptr);
                card.show();
                QAbstractButton* control = toggle(card);
                ASSERT_NE(control, nullptr);
                EXPECT_STREQ(control->metaObject()->className(), "ToggleSwitch") << "the switch of the other rows";
                ASSERT_EQ(control->isChecked(), !on) << way.name;
                way.toggle(control);
                // Polls for up to two seconds until the entry's existence matches the new state;
                // the message names the way and what went wrong.
                EXPECT_TRUE(waitFor([&] { return QFile::exists(entry()) == on; }, 2000))
                    << way.name << (on ? " wrote no entry" : " left the entry");
                EXPECT_EQ(control->isChecked(), on) << way.name;
                // Each toggle must log exactly one dictaro.startup line; on failure the lines are
                // joined so all of them show.
                EXPECT_EQ(startupLog().size(), 1) << way.name << " logged " << startupLog().join(" | ").toStdString();
                EXPECT_TRUE(startupLog().value(0).startsWith(on ? "start at login on:" : "start at login off:"));
            }
            // The settings opened again.
            LoginStartupSettings reopened(&startup, nullptr);
            reopened.show();
            EXPECT_EQ(toggle(reopened)->isChecked(), on) << way.name;
        }
    }
    qInstallMessageHandler(previousHandler);
}

// The switch follows the entry on disk, even when the file changes outside the card, and a failed
// write leaves it off with the reason shown.
TEST_F(StartAtLogin, SwitchFollowsTheEntryAndShowsFailures)
{
    LoginStartupSettings card(&startup, nullptr);
    card.show();
    QAbstractButton* control = toggle(card);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isChecked());
    // Unlike the test above, the state and the file are checked right after the click with no
    // waiting.
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_TRUE(control->isChecked());
    EXPECT_TRUE(QFile::exists(entry()));

    // Removed behind the card's back: the card shows the real state when shown again.
    QFile::remove(entry());
    // Hiding and showing again is what makes the card read the entry again; the control pointer
    // taken before stays valid because the card is the same.
    card.hide();
    card.show();
    EXPECT_FALSE(control->isChecked());

    // A file where the folder should be: the switch falls back and the reason shows.
    QDir(root.filePath(QStringLiteral("config/autostart"))).removeRecursively();
    // An empty regular file at the autostart path, so the folder that should hold the entry cannot
    // be created and the next switch-on fails.
    QFile blocker(root.filePath(QStringLiteral("config/autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_FALSE(control->isChecked());
    // The card must show the exact text of the startup object's error message, and that message
    // must carry the fixed prefix.
    EXPECT_TRUE(showsLabel(&card, startup.errorMessage()));
    EXPECT_TRUE(startup.errorMessage().startsWith(QStringLiteral("Не удалось изменить автозапуск: ")));
}

// Both cards are drawn at a width of 600 and compared pixel by pixel, at the corners and along the
// edges, with the theme's radius-12 shape filled with the card colour.
TEST(ShellCards, BothCardsAreRadius12InTheCardColourWithoutStrokeOrShadow)
{
    QTemporaryDir root;
    LoginStartup startup(QCoreApplication::applicationFilePath(), root.filePath(QStringLiteral("bin")),
        Defaults::suite(QStringLiteral("ShellCards.") + QUuid::createUuid().toString()), true);
    AppUpdates updates(QStringLiteral("http://127.0.0.1:9"), 5);
    LoginStartupSettings login(&startup, nullptr);
    UpdateSettings update(&updates, nullptr);
    for (QWidget* card : {static_cast<QWidget*>(&login), static_cast<QWidget*>(&update)}) {
        card->resize(600, card->sizeHint().height());
        card->show();
        // Every descendant is checked, not just the card, so a drop shadow set on an inner widget
        // also fails the test.
        for (QWidget* part : card->findChildren<QWidget*>())
            EXPECT_EQ(part->graphicsEffect(), nullptr) << "a shadow on " << part->metaObject()->className();
        // The card's corners hold nothing but its own shape: the theme's radius-12 shape
        // filled with the card colour, and no stroke along the edges.
        const QImage image = drawn(*card);
        // The expected picture starts transparent and holds only the antialiased shape, so any
        // stroke or shadow in the drawn card shows up as a pixel that differs.
        QImage expected(card->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Theme::continuousRect(QRectF(card->rect()), 12), Palette::card());
        painter.end();
        // Four 16 px corner squares, plus thin strips at the middle of the top edge and the left
        // edge, where a stroke would show even if the corners matched.
        const int w = card->width(), h = card->height();
        for (const QRect& corner : {QRect(0, 0, 16, 16), QRect(w - 16, 0, 16, 16), QRect(0, h - 16, 16, 16),
                 QRect(w - 16, h - 16, 16, 16), QRect(w / 2, 0, 1, 4), QRect(0, h / 2, 4, 1)})
            for (int y = corner.top(); y <= corner.bottom(); ++y)
                for (int x = corner.left(); x <= corner.right(); ++x)
                    ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y))
                        << card->metaObject()->className() << " at " << x << "," << y;
    }
    // The update card's check is the windows' own outlined button.
    auto* check = qobject_cast<DTButton*>(button(&update, QStringLiteral("Проверить обновления")));
    ASSERT_NE(check, nullptr) << "the check is a plain button";
    EXPECT_FALSE(check->isPrimary());
}
