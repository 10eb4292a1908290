// The settings window as a user works it, through the accessibility bus alone: a fresh
// configuration, GigaAM chosen and installed from the loopback model server, removed through
// the alert, a dictionary rule added and then applied to a real dictation.
#include <gtest/gtest.h>

#include "Services/DictionaryRule.h"
#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using Object = AccessibleControls::Object;

// The settings window alone, on a fresh configuration and in its own process.
void prepareSettingsWindow(Dictaro& app)
{
    app.setProgram(binaryPath(QStringLiteral("tests/dictaro-test-settings")));
    app.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
}

bool markerExists(const Dictaro& app)
{
    return app.markerTime().isValid();
}

// Installs the selected model through the card and watches it pass through its states.
void installThroughTheCard(const AccessibleControls& window, const Dictaro& app)
{
    ASSERT_TRUE(window.press(QStringLiteral("Установить модель")));
    bool sawProgress = false;
    ASSERT_TRUE(waitFor([&] {
        sawProgress = sawProgress
            || bool(window.findMatching([](const Object& o) { return AccessibleControls::roleName(o) == "progress bar"; }));
        return bool(window.find(QStringLiteral("GigaAM v3 готов")));
    },
        120000))
        << "the card never showed the installed model";
    EXPECT_TRUE(sawProgress) << "the card never showed its downloading state";
    EXPECT_TRUE(markerExists(app));
    EXPECT_TRUE(bool(window.control(QStringLiteral("Удалить модель"))));
}

} // namespace

TEST(SettingsWindow, ModelInstalledAndRemovedThroughTheWindowAndARuleReachesTheNextDictation)
{
    enableAccessibility();
    // About three seconds for the development model, so the card's download state is seen.
    ModelServer server(4 << 20);
    QTemporaryDir scratch;
    Dictaro app;
    prepareSettingsWindow(app);
    app.start();
    AccessibleControls window(app.pid());

    // A fresh configuration opens on the models tab with Parakeet selected and nothing on disk.
    ASSERT_TRUE(waitFor([&] { return bool(window.control(QStringLiteral("GigaAM v3 E2E"))); }, 30000))
        << "the settings window never showed on the accessibility bus";
    EXPECT_TRUE(AccessibleControls::description(window.control(QStringLiteral("GigaAM v3 E2E"))).endsWith("Не скачана"));
    ASSERT_TRUE(window.press(QStringLiteral("GigaAM v3 E2E")));
    ASSERT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == "gigaam"; }));

    installThroughTheCard(window, app);
    EXPECT_TRUE(AccessibleControls::description(window.control(QStringLiteral("GigaAM v3 E2E"))).endsWith("На компьютере"));

    // "Отмена" keeps the model.
    ASSERT_TRUE(window.press(QStringLiteral("Удалить модель")));
    ASSERT_TRUE(window.waitShowing(QStringLiteral("Удалить локальную модель?")));
    ASSERT_TRUE(window.press(QStringLiteral("Отмена")));
    ASSERT_TRUE(window.waitGone(QStringLiteral("Удалить локальную модель?")));
    QTest::qWait(500);
    EXPECT_TRUE(markerExists(app));
    EXPECT_TRUE(bool(window.find(QStringLiteral("GigaAM v3 готов"))));

    // "Удалить" removes it, and the row says so.
    ASSERT_TRUE(window.press(QStringLiteral("Удалить модель")));
    ASSERT_TRUE(window.waitShowing(QStringLiteral("Удалить локальную модель?")));
    ASSERT_TRUE(window.press(QStringLiteral("Удалить")));
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(app.modelFolder()); }, 20000)) << "the folder stayed";
    ASSERT_TRUE(waitFor([&] {
        const Object row = window.control(QStringLiteral("GigaAM v3 E2E"));
        return row && AccessibleControls::description(row).endsWith("Не скачана");
    }));
    EXPECT_TRUE(bool(window.control(QStringLiteral("Установить модель"))));

    // Installed again for the dictation; meanwhile a sentence the model gets right.
    installThroughTheCard(window, app);
    const auto [sentence, speech] = recognisableSentence(app.modelFolder(), QDir(scratch.path()), 0);
    ASSERT_FALSE(sentence.isEmpty());
    const QString heard = sentence.section(QLatin1Char(' '), 0, 0);
    const QString written = QStringLiteral("«") + heard.toUpper() + QStringLiteral("»");

    ASSERT_TRUE(window.press(QStringLiteral("Словарь")));
    ASSERT_TRUE(window.type(QStringLiteral("Модель пишет"), heard));
    ASSERT_TRUE(window.type(QStringLiteral("Заменять на"), written));
    ASSERT_TRUE(window.press(QStringLiteral("Добавить")));
    ASSERT_TRUE(waitFor([&] { return bool(window.control(QStringLiteral("Применять: ") + heard)); }))
        << "the rule's row never showed";
    EXPECT_TRUE(bool(window.control(QStringLiteral("Удалить правило: ") + heard)));
    const auto stored = DictionaryRule::decodeList(app.setting(QStringLiteral("local.dictionary")).toByteArray());
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first().heard.toStdString(), heard.toStdString());
    EXPECT_EQ(stored->first().written.toStdString(), written.toStdString());
    EXPECT_TRUE(stored->first().enabled);

    // The next dictation carries the rewrite into another application's field.
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    ASSERT_EQ(run(QStringLiteral("xdotool"), {"keydown", "ctrl+alt+space"}), 0);
    QTest::qWait(400);
    ASSERT_EQ(run(QStringLiteral("paplay"), {"-d", "vsink", speech}), 0);
    QTest::qWait(300);
    run(QStringLiteral("xdotool"), {"keyup", "space"});
    run(QStringLiteral("xdotool"), {"keyup", "ctrl+alt"});
    QString expected = sentence;
    expected.replace(0, heard.size(), written);
    // The published text carries the rule; whether it is also pasted is the insertion's
    // business, tested end to end on its own.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == expected || !field.text().isEmpty(); }, 30000))
        << "nothing was published; the clipboard holds \"" << QGuiApplication::clipboard()->text().toStdString() << "\"";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.toStdString());
    if (!field.text().isEmpty()) {
        EXPECT_EQ(field.text().toStdString(), expected.toStdString());
    }
}

namespace {

// The settings window on the permissions tab, started on a PATH that holds only `folder`: the
// sound settings programs the desktop may have are out of its reach, and those the test puts
// there are found.
struct SettingsWithPrograms {
    QTemporaryDir folder;
    Dictaro app;
    std::unique_ptr<AccessibleControls> window;

    void start()
    {
        prepareSettingsWindow(app);
        app.setEnvironment(QStringLiteral("PATH"), folder.path());
        app.start();
        window = std::make_unique<AccessibleControls>(app.pid());
        ASSERT_TRUE(window->press(QStringLiteral("Разрешения"), QString(), 30000)) << "the settings window never showed";
    }
    // A program of this name that leaves a mark when it starts.
    QString addProgram(const QString& name)
    {
        const QString path = folder.filePath(name);
        const QString mark = folder.filePath(name + QStringLiteral(".started"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(mark).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return mark;
    }
    Object advice() const
    {
        return window->findMatching([](const Object& object) {
            return AccessibleControls::name(object).startsWith(QStringLiteral("Программа настроек звука не найдена"));
        });
    }
};

} // namespace

TEST(SettingsWindow, MicrophoneSettingsSayWhatToInstallUntilASettingsProgramOpens)
{
    enableAccessibility();
    SettingsWithPrograms settings;
    settings.start();
    // The virtual microphone answers: the microphone is allowed, its button opens the settings.
    ASSERT_TRUE(settings.window->press(QStringLiteral("Настройки: Микрофон")));
    ASSERT_TRUE(waitFor([&] { return bool(settings.advice()); }))
        << "nothing said why no settings opened: " << settings.window->showingNames().join(", ").toStdString();
    const QString said = AccessibleControls::name(settings.advice());
    EXPECT_TRUE(said.contains(QStringLiteral("sudo apt install pavucontrol"))) << said.toStdString();

    // The user installs it, and the same button opens it; the advice goes away.
    const QString started = settings.addProgram(QStringLiteral("pavucontrol"));
    ASSERT_TRUE(settings.window->press(QStringLiteral("Настройки: Микрофон")));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(started); })) << "the sound settings did not start";
    EXPECT_TRUE(waitFor([&] { return !settings.advice(); })) << AccessibleControls::name(settings.advice()).toStdString();
}

TEST(SettingsWindow, ALongMicrophoneNameIsCutInsideTheWindowAndReadWholeByAScreenReader)
{
    enableAccessibility();
    // 150 characters, as some sound cards and docks announce themselves.
    const QString name = QStringLiteral("Аналоговый стерео вход встроенного аудиоконтроллера Family 17h HD Audio "
                                        "Controller, USB-гарнитура с шумоподавлением через док-станцию Thunderbolt 4 HD");
    ASSERT_EQ(name.size(), 150);
    const QString module = output(QStringLiteral("pactl"),
        {"load-module", "module-remap-source", "master=vsink.monitor", "source_name=dictaro_long",
            QStringLiteral("source_properties=\"device.description='%1'\"").arg(name)});
    ASSERT_FALSE(module.isEmpty()) << "the long-named source could not be made";
    struct Unload {
        QString module;
        ~Unload() { run(QStringLiteral("pactl"), {"unload-module", module}); }
    } unload{module};

    Dictaro app;
    prepareSettingsWindow(app);
    app.seed(QStringLiteral("audio.inputUID"), QStringLiteral("dictaro_long"));
    app.start();
    const AccessibleControls window(app.pid(), QStringLiteral("Настройки — Диктаро"));
    ASSERT_TRUE(window.press(QStringLiteral("Управление"), QString(), 30000)) << "the settings window never showed";
    Object picker;
    ASSERT_TRUE(waitFor([&] {
        // On Linux a combo box reads out its current text as its name; the label beside it
        // names it by a relation.
        picker = window.findMatching([](const Object& object) { return AccessibleControls::roleName(object) == QStringLiteral("combo box"); });
        return picker && AccessibleControls::description(picker) == name;
    }))
        << "the picker reads \"" << (picker ? AccessibleControls::description(picker).toStdString() : std::string()) << "\" among "
        << window.showingNames().join(", ").toStdString();
    // The box keeps inside the window: the page has not grown wider for the name.
    const QRect box = atspi_tree::extents(picker);
    const QRect shown = atspi_tree::extents(window.roots().front());
    EXPECT_TRUE(shown.contains(box)) << "the box spans " << box.left() << " to " << box.right() << " in a window from "
                                     << shown.left() << " to " << shown.right();
}
