// Every window walked with the keyboard alone, as a user without a mouse meets it: the real
// executable, keys pressed through the X server, and what holds the focus read over the
// accessibility bus after each key.
#include <gtest/gtest.h>

#include "Services/DictionaryRule.h"
#include "helpers/AccessibleControls.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/WaitFor.h"

#include <QSet>
#include <QTest>
#include <cstdio>

namespace {

using Object = AccessibleControls::Object;

const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");
const QString guideTitle = QStringLiteral("Первая настройка");
const QString noticesTitle = QStringLiteral("Модели и лицензии");
const QString shortcutTitle = QStringLiteral("Сочетание клавиш");

// One control the Tab key stopped at, as a screen reader learns of it.
struct Stop {
    QString name;
    QString role;
    QString address;
    QRect box;
    QRect visible;
};

Stop stopOf(const Object& object)
{
    return {AccessibleControls::name(object), AccessibleControls::roleName(object), AccessibleControls::address(object),
        AccessibleControls::extents(object), AccessibleControls::visibleArea(object)};
}

// The focused object once it differs from `before` (an address; empty for any).
Object focusAfter(const AccessibleControls& window, const QString& before, int timeoutMs = 5000)
{
    Object now;
    waitFor([&] { return bool(now = window.focused()) && AccessibleControls::address(now) != before; }, timeoutMs);
    return now;
}

// Presses `key` (Tab, or shift+Tab) until the focus has come round to where it started
// twice, and answers where it stopped: the first round is the window's order; the second
// starts with the page scrolled wherever the first left it.
std::vector<Stop> walk(const AccessibleControls& window, const char* key = "Tab")
{
    std::vector<Stop> stops;
    const Object start = focusAfter(window, QString());
    if (!start) {
        ADD_FAILURE() << "nothing in the window holds the focus: " << window.showingNames().join(", ").toStdString();
        return stops;
    }
    stops.push_back(stopOf(start));
    int rounds = 0;
    while (rounds < 2 && stops.size() < 80) {
        xdotool({"key", key});
        // A window with one stop keeps it.
        Object next = focusAfter(window, stops.back().address, 3000);
        if (!next)
            next = window.focused();
        if (!next) {
            ADD_FAILURE() << "the focus left the window after " << stops.back().name.toStdString();
            break;
        }
        stops.push_back(stopOf(next));
        if (stops.back().address == stops.front().address)
            ++rounds;
    }
    return stops;
}

// The names of one round, from the first stop on.
QStringList round(const std::vector<Stop>& stops)
{
    QStringList names;
    for (size_t i = 0; i < stops.size(); ++i) {
        if (i > 0 && stops[i].address == stops.front().address)
            break;
        names << stops[i].name;
    }
    return names;
}

// The round turned to begin at `first`, as the expectations are written.
QStringList from(const QStringList& names, const QString& first)
{
    const qsizetype at = names.indexOf(first);
    return at < 0 ? names : names.mid(at) + names.mid(0, at);
}

// What a walk must show in every window: the expected order, a name for every stop, each
// stop on screen within what its window and scroll areas show, and every control a user can
// act on among the stops (a segment of a picker is reached from the chosen one with the
// arrow keys, as in every group of choices; a scroll bar is the pointer's way to scroll, the
// keyboard's is the focus, which the page follows).
void expectWalk(const AccessibleControls& window, const std::vector<Stop>& stops, const QStringList& expected,
    const char* what)
{
    const QStringList order = from(round(stops), expected.value(0));
    std::printf("Tab order, %s: %s\n", what, order.join(QStringLiteral(" → ")).toUtf8().constData());
    EXPECT_TRUE(order == expected) << what << ": the Tab order is\n  " << order.join(QStringLiteral(" → ")).toStdString()
                                   << "\nwhere it should be\n  " << expected.join(QStringLiteral(" → ")).toStdString();
    QSet<QString> reached;
    for (const Stop& stop : stops) {
        EXPECT_FALSE(stop.name.isEmpty()) << what << ": a " << stop.role.toStdString() << " without a name takes a Tab stop";
        EXPECT_TRUE(!stop.box.isEmpty() && stop.visible.adjusted(-1, -1, 1, 1).contains(stop.box))
            << what << ": «" << stop.name.toStdString() << "» has the focus out of sight, at (" << stop.box.x() << ", "
            << stop.box.y() << ") " << stop.box.width() << " × " << stop.box.height() << ", while (" << stop.visible.x()
            << ", " << stop.visible.y() << ") " << stop.visible.width() << " × " << stop.visible.height() << " shows";
        reached.insert(stop.address);
    }
    const auto acts = [](const Object& o) {
        if (!atspi_tree::hasState(o.get(), ATSPI_STATE_ENABLED) || AccessibleControls::roleName(o) == QStringLiteral("scroll bar"))
            return false;
        for (const QString& action : AccessibleControls::actionNames(o))
            if (action.compare(QStringLiteral("SetFocus"), Qt::CaseInsensitive) != 0)
                return true;
        return bool(AccessibleControls::roleName(o) == QStringLiteral("text"));
    };
    for (const Object& control : window.findAll(acts)) {
        if (reached.contains(AccessibleControls::address(control)))
            continue;
        bool chosenSibling = false;
        if (const Object parent = atspi_tree::parent(control))
            for (const Object& sibling : atspi_tree::children(parent.get()))
                chosenSibling = chosenSibling
                    || (AccessibleControls::isChecked(sibling) && reached.contains(AccessibleControls::address(sibling)));
        EXPECT_TRUE(chosenSibling) << what << ": Tab never reaches «" << AccessibleControls::name(control).toStdString()
                                   << "» [" << AccessibleControls::roleName(control).toStdString() << "]";
    }
}

// Presses Tab until `name` holds the focus.
bool tabTo(const AccessibleControls& window, const QString& name)
{
    for (int i = 0; i < 40; ++i) {
        const Object now = focusAfter(window, QString(), 3000);
        if (now && AccessibleControls::name(now) == name)
            return true;
        xdotool({"key", "Tab"});
        focusAfter(window, now ? AccessibleControls::address(now) : QString(), 3000);
    }
    ADD_FAILURE() << "Tab never reaches «" << name.toStdString() << "»";
    return false;
}

bool checked(const AccessibleControls& window, const QString& name)
{
    return AccessibleControls::isChecked(window.find(name));
}

// Brings the window to the keyboard, as a user clicking into it or switching to it does.
void activate(qint64 pid, const QString& title)
{
    QString id;
    ASSERT_TRUE(waitFor([&] { return !(id = windowTitled(pid, title)).isEmpty(); }, 20000)) << "no window «" << title.toStdString() << "»";
    xdotool({"windowactivate", "--sync", id});
}

// The footer's model menu, open under its button.
Object openMenu(const AccessibleControls& window)
{
    Object menu;
    waitFor([&] { return bool(menu = AccessibleControls::openMenu(window.find(QStringLiteral("Модель")))); });
    return menu;
}

struct KeyboardDesktop : ::testing::Test {
    void SetUp() override { enableAccessibility(); }

    // GigaAM installed and loaded, the dashboard ready and at the keyboard.
    static void startReady(Dictaro& app)
    {
        app.chooseGigaAM(QStringLiteral("Удержание"));
        app.installDevelopmentModel();
        app.start();
        ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not loaded";
        const AccessibleControls dashboard(app.pid(), mainTitle);
        ASSERT_TRUE(dashboard.waitShowing(QStringLiteral("Начать диктовку"), QString(), 20000))
            << dashboard.showingNames().join(", ").toStdString();
        activate(app.pid(), mainTitle);
    }
};

} // namespace

TEST_F(KeyboardDesktop, FirstRunPageAndSetupGuide)
{
    Dictaro app;
    app.start();
    AccessibleControls page(app.pid(), mainTitle);
    ASSERT_TRUE(page.waitShowing(QStringLiteral("Продолжить настройку"), QString(), 60000))
        << page.showingNames().join(", ").toStdString();
    activate(app.pid(), mainTitle);
    expectWalk(page, walk(page),
        {"Настройки", "Whisper Large v3 Turbo", "Parakeet TDT 0.6B v3", "GigaAM v3 E2E", "Продолжить настройку"},
        "the first-run page");
    // Back again: Shift+Tab keeps each stop in sight too.
    expectWalk(page, walk(page, "shift+Tab"),
        {"Настройки", "Продолжить настройку", "GigaAM v3 E2E", "Parakeet TDT 0.6B v3", "Whisper Large v3 Turbo"},
        "the first-run page, backwards");

    // Return and Space both choose a row.
    ASSERT_TRUE(tabTo(page, QStringLiteral("GigaAM v3 E2E")));
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return checked(page, QStringLiteral("GigaAM v3 E2E")); })) << "Return chose nothing";
    ASSERT_TRUE(tabTo(page, QStringLiteral("Whisper Large v3 Turbo")));
    xdotool({"key", "space"});
    EXPECT_TRUE(waitFor([&] { return checked(page, QStringLiteral("Whisper Large v3 Turbo")); })) << "Space chose nothing";
    EXPECT_FALSE(checked(page, QStringLiteral("GigaAM v3 E2E")));
    EXPECT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == QStringLiteral("whisper"); }));

    // Return on "Продолжить настройку" confirms the choice; the guide opens.
    ASSERT_TRUE(tabTo(page, QStringLiteral("Продолжить настройку")));
    xdotool({"key", "Return"});
    AccessibleControls guide(app.pid(), guideTitle);
    ASSERT_TRUE(guide.waitShowing(QStringLiteral("Первая настройка · шаг 1 из 3")))
        << "Return on «Продолжить настройку» did nothing: " << page.showingNames().join(", ").toStdString();
    EXPECT_TRUE(app.setting(QStringLiteral("local.selected")).toBool());
    expectWalk(guide, walk(guide), {"Открыть модели", "Проверить разрешения снова", "Готово"}, "the setup guide");
    ASSERT_TRUE(tabTo(guide, QStringLiteral("Готово")));
    xdotool({"key", "space"});
    EXPECT_TRUE(guide.waitGone(QStringLiteral("Первая настройка · шаг 1 из 3"))) << "Space on «Готово» left the guide open";
}

TEST_F(KeyboardDesktop, DashboardMenusAndClosingTheWindow)
{
    Dictaro app;
    startReady(app);
    if (HasFatalFailure())
        return;
    AccessibleControls dashboard(app.pid(), mainTitle);
    expectWalk(dashboard, walk(dashboard),
        {"Настройки", "Системный: VirtualMic", "Начать диктовку", "Изменить горячую клавишу", "Помощь с первым запуском",
            "Модель"},
        "the dashboard");

    // Return starts a dictation as Space would; Escape ends it.
    ASSERT_TRUE(tabTo(dashboard, QStringLiteral("Начать диктовку")));
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !app.recordingFiles().isEmpty(); }, 10000)) << "Return on «Начать диктовку» did not start";
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 10000)) << "Escape left the recording";

    // The model menu opens by Return and by Space, with the current model checked.
    for (const char* key : {"Return", "space"}) {
        activate(app.pid(), mainTitle);
        ASSERT_TRUE(tabTo(dashboard, QStringLiteral("Модель")));
        xdotool({"key", key});
        const Object menu = openMenu(dashboard);
        ASSERT_TRUE(menu) << key << " on «Модель» opened no menu";
        QStringList items;
        QString current;
        for (const Object& item : atspi_tree::children(menu.get())) {
            items << AccessibleControls::name(item);
            if (AccessibleControls::isChecked(item))
                current += AccessibleControls::name(item);
        }
        EXPECT_EQ(items, QStringList({"Whisper Turbo", "Parakeet v3", "GigaAM v3"}));
        EXPECT_EQ(current.toStdString(), "GigaAM v3");
        xdotool({"key", "Escape"});
        EXPECT_TRUE(waitFor([&] { return !openMenu(dashboard); }, 5000)) << "Escape left the menu open";
    }

    // Return on the help button opens the guide; Escape closes it.
    activate(app.pid(), mainTitle);
    ASSERT_TRUE(tabTo(dashboard, QStringLiteral("Помощь с первым запуском")));
    xdotool({"key", "Return"});
    AccessibleControls guide(app.pid(), guideTitle);
    ASSERT_TRUE(guide.waitShowing(QStringLiteral("Готово"))) << "Return on the help button opened no guide";
    expectWalk(guide, walk(guide), {"Проверить разрешения снова", "Готово"}, "the setup guide, all done");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(guide.waitGone(QStringLiteral("Готово")));

    // Ctrl+W puts the window away to the tray, as its close button does.
    activate(app.pid(), mainTitle);
    ASSERT_TRUE(dashboard.focused());
    const QString window = windowTitled(app.pid(), mainTitle);
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return !isViewable(window); })) << "Ctrl+W left the main window open";
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(shownTrayIcon(app.pid()).has_value()) << "the tray icon went with the window";
}

TEST_F(KeyboardDesktop, SettingsTabsSheetsAndClosingTheWindow)
{
    Dictaro app;
    startReady(app);
    if (HasFatalFailure())
        return;
    xdotool({"key", "ctrl+comma"});
    AccessibleControls settings(app.pid(), settingsTitle);
    ASSERT_TRUE(settings.waitShowing(QStringLiteral("Проверить диктовку"), QString(), 20000))
        << settings.showingNames().join(", ").toStdString();
    activate(app.pid(), settingsTitle);

    // Each tab, picked with the arrow keys from the chosen segment.
    const std::vector<std::pair<QString, QStringList>> tabs{
        {"Модели",
            {"Модели", "Whisper Large v3 Turbo", "Parakeet TDT 0.6B v3", "GigaAM v3 E2E", "Авторы моделей и лицензии",
                "Удалить модель", "Проверить диктовку"}},
        {"Управление",
            // The microphone picker reads out its choice, as combo boxes do here; the language
            // picker waits while GigaAM is chosen, and "Добавить" until both fields hold text.
            {"Управление", "Запускать при входе в систему", "Проверить обновления", "Системный · VirtualMic",
                "Обновить микрофоны", "Изменить сочетание клавиш", "Удержание", "Светлая", "Проверить диктовку"}},
        {"Словарь", {"Словарь", "Модель пишет", "Заменять на", "Проверить диктовку"}},
        {"Разрешения", {"Разрешения", "Настройки: Микрофон", "Настройки: Вставка текста", "Проверить разрешения снова", "Проверить диктовку"}},
    };
    for (size_t i = 0; i < tabs.size(); ++i) {
        const auto& [tab, expected] = tabs[i];
        if (i > 0) {
            ASSERT_TRUE(tabTo(settings, tabs[i - 1].first));
            xdotool({"key", "Right"});
            ASSERT_TRUE(waitFor([&] { return checked(settings, tab); })) << "the arrow key did not pick «" << tab.toStdString() << "»";
        }
        ASSERT_TRUE(tabTo(settings, tab));
        expectWalk(settings, walk(settings), expected, tab.toUtf8().constData());
    }

    // The dictionary: Return in the replacement adds the rule, as "Добавить" would.
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Разрешения")));
    xdotool({"key", "Left"});
    ASSERT_TRUE(waitFor([&] { return checked(settings, QStringLiteral("Словарь")); }));
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Модель пишет")));
    xdotool({"type", "dik taro"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Заменять на")));
    xdotool({"key", "Return"}); // nothing to add yet
    xdotool({"type", "Dictaro"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(settings.waitShowing(QStringLiteral("Применять: dik taro"))) << "Return in «Заменять на» added no rule";
    const auto rules = DictionaryRule::decodeList(app.setting(QStringLiteral("local.dictionary")).toByteArray());
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 1);
    EXPECT_EQ(rules->first().written.toStdString(), "Dictaro");
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Словарь")));
    expectWalk(settings, walk(settings),
        {"Словарь", "Модель пишет", "Заменять на", "Применять: dik taro", "Удалить правило: dik taro",
            "Проверить диктовку"},
        "Словарь, with a rule");
    // Return switches the rule off, as Space does.
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Применять: dik taro")));
    xdotool({"key", "Return"});
    EXPECT_TRUE(waitFor([&] { return !checked(settings, QStringLiteral("Применять: dik taro")); }))
        << "Return left the rule on";

    // The model credits: a sheet of its own, its text scrolled from the keyboard.
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Словарь")));
    xdotool({"key", "Left"});
    ASSERT_TRUE(waitFor([&] { return checked(settings, QStringLiteral("Управление")); }));
    xdotool({"key", "Left"});
    ASSERT_TRUE(waitFor([&] { return checked(settings, QStringLiteral("Модели")); }));
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Авторы моделей и лицензии")));
    xdotool({"key", "Return"});
    AccessibleControls notices(app.pid(), noticesTitle);
    ASSERT_TRUE(notices.waitShowing(QStringLiteral("Готово"))) << "Return on the credits link opened no sheet";
    expectWalk(notices, walk(notices), {"Модели и лицензии", "Готово"}, "the model credits");
    ASSERT_TRUE(tabTo(notices, QStringLiteral("Готово")));
    xdotool({"key", "Return"});
    ASSERT_TRUE(notices.waitGone(QStringLiteral("Готово"))) << "Return on «Готово» left the sheet open";

    // The shortcut editor.
    activate(app.pid(), settingsTitle);
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Модели")));
    xdotool({"key", "Right"});
    ASSERT_TRUE(waitFor([&] { return checked(settings, QStringLiteral("Управление")); }));
    ASSERT_TRUE(tabTo(settings, QStringLiteral("Изменить сочетание клавиш")));
    xdotool({"key", "Return"});
    AccessibleControls editor(app.pid(), shortcutTitle);
    ASSERT_TRUE(editor.waitShowing(QStringLiteral("По умолчанию"))) << "Return on the shortcut button opened no editor";
    expectWalk(editor, walk(editor), {"Диктовка", "По умолчанию", "Готово"}, "the shortcut editor");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(editor.waitGone(QStringLiteral("По умолчанию")));

    // Ctrl+W closes the settings, as the close button does; the main window stays.
    activate(app.pid(), settingsTitle);
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(waitFor([&] { return windowTitled(app.pid(), settingsTitle).isEmpty(); })) << "Ctrl+W left the settings open";
    EXPECT_FALSE(windowTitled(app.pid(), mainTitle).isEmpty());
}
