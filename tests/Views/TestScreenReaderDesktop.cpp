// What a screen reader learns over the accessibility bus: the menus open by their actions
// and say which item is the current one, the settings' model rows say which model is chosen,
// and a notice is read out when it shows. The real executable; the bus alone drives it, but
// for the dictation shortcut that brings a notice.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DesktopWindows.h"
#include "helpers/DictaroProcess.h"
#include "helpers/WaitFor.h"

#include <QElapsedTimer>
#include <QTest>
#include <atspi/atspi.h>
#include <vector>

namespace {

using Object = AccessibleControls::Object;

const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");

// The popup menu a menu button holds while it is open.
Object openMenuOf(const AccessibleControls& window, const QString& button)
{
    Object menu;
    waitFor([&] { return bool(menu = AccessibleControls::openMenu(window.control(button))); });
    return menu;
}

struct MenuItems {
    QStringList names;
    QStringList checked;
    std::vector<Object> objects;
};

MenuItems itemsOf(const Object& menu)
{
    MenuItems items;
    for (const Object& item : atspi_tree::children(menu.get())) {
        items.names << AccessibleControls::name(item);
        if (AccessibleControls::isChecked(item))
            items.checked << AccessibleControls::name(item);
        items.objects.push_back(item);
    }
    return items;
}

// Opens the menu of `button` by the button's own menu action and answers its items; the
// action is answered at once, while the menu stays open.
MenuItems openByAction(const AccessibleControls& window, const QString& button)
{
    const Object owner = window.control(button);
    EXPECT_TRUE(owner) << "no «" << button.toStdString() << "»: " << window.showingNames().join(", ").toStdString();
    if (!owner)
        return {};
    EXPECT_TRUE(AccessibleControls::actionNames(owner).contains(QStringLiteral("ShowMenu"), Qt::CaseInsensitive))
        << AccessibleControls::actionNames(owner).join(", ").toStdString();
    QElapsedTimer answered;
    answered.start();
    EXPECT_TRUE(AccessibleControls::doAction(owner, QStringLiteral("ShowMenu"))) << "the menu action failed";
    EXPECT_LT(answered.elapsed(), 2000) << "the menu action was answered only after " << answered.elapsed() << " ms";
    const Object menu = openMenuOf(window, button);
    EXPECT_TRUE(menu) << "«" << button.toStdString() << "» opened no menu by its action";
    return menu ? itemsOf(menu) : MenuItems{};
}

// Chooses an item of an open menu by its action; the menu closes as after a click.
void choose(const AccessibleControls& window, const MenuItems& items, const QString& name, const QString& button)
{
    const qsizetype at = items.names.indexOf(name);
    ASSERT_GE(at, 0) << name.toStdString();
    ASSERT_TRUE(AccessibleControls::doAction(items.objects[size_t(at)], QStringLiteral("Press")));
    EXPECT_TRUE(waitFor([&] {
        const Object owner = window.control(button);
        return owner && atspi_tree::children(owner.get()).empty();
    })) << "the menu stayed open after «"
        << name.toStdString() << "»";
}

// The objects the process reported as shown or renamed, from the bus's events since the watch
// began; asked about once they are in, since the handler must not call the bus itself.
class AppearanceWatch {
public:
    AppearanceWatch()
    {
        atspi_tree::init();
        m_listener = atspi_event_listener_new(&AppearanceWatch::received, this, nullptr);
        for (const char* type : types)
            atspi_event_listener_register(m_listener, type, nullptr);
    }
    ~AppearanceWatch()
    {
        for (const char* type : types)
            atspi_event_listener_deregister(m_listener, type, nullptr);
        g_object_unref(m_listener);
    }
    AppearanceWatch(const AppearanceWatch&) = delete;
    AppearanceWatch& operator=(const AppearanceWatch&) = delete;

    const std::vector<Object>& sources() const { return m_sources; }

private:
    static constexpr const char* types[] = {"object:state-changed:showing", "object:property-change:accessible-name"};

    static void received(AtspiEvent* event, void* data)
    {
        const bool shown = QByteArray(event->type).startsWith("object:state-changed") ? event->detail1 == 1 : true;
        if (event->source && shown)
            static_cast<AppearanceWatch*>(data)->m_sources.push_back(
                atspi_tree::adopt(ATSPI_ACCESSIBLE(g_object_ref(event->source))));
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* m_listener = nullptr;
    std::vector<Object> m_sources;
};

struct ScreenReaderDesktop : ::testing::Test {
    void SetUp() override { enableAccessibility(); }
};

} // namespace

TEST_F(ScreenReaderDesktop, MenusAndModelRowsSayWhatIsChosen)
{
    Dictaro app;
    app.seed(QStringLiteral("local.selected"), true);
    app.start();
    AccessibleControls window(app.pid(), mainTitle);
    ASSERT_TRUE(window.waitShowing(QStringLiteral("Модель"), QString(), 60000)) << window.showingNames().join(", ").toStdString();

    // The footer's model menu: the three models, the chosen one (the default) checked.
    MenuItems models = openByAction(window, QStringLiteral("Модель"));
    EXPECT_EQ(models.names.join(", ").toStdString(), "Whisper Turbo, Parakeet v3, GigaAM v3");
    EXPECT_EQ(models.checked.join(", ").toStdString(), "Parakeet v3");
    choose(window, models, QStringLiteral("GigaAM v3"), QStringLiteral("Модель"));
    EXPECT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == QStringLiteral("gigaam"); }));
    EXPECT_TRUE(waitFor([&] { return AccessibleControls::description(window.control(QStringLiteral("Модель"))) == QStringLiteral("GigaAM v3"); }));
    models = openByAction(window, QStringLiteral("Модель"));
    EXPECT_EQ(models.checked.join(", ").toStdString(), "GigaAM v3");
    choose(window, models, QStringLiteral("GigaAM v3"), QStringLiteral("Модель"));

    // The microphone menu: the system's device is the current one until another is chosen.
    const Object microphone = window.findMatching([](const Object& o) {
        return AccessibleControls::name(o).startsWith(QStringLiteral("Системный: ")) && AccessibleControls::hasActions(o);
    });
    ASSERT_TRUE(microphone) << window.showingNames().join(", ").toStdString();
    const QString field = AccessibleControls::name(microphone);
    MenuItems inputs = openByAction(window, field);
    ASSERT_GE(inputs.names.size(), 3) << inputs.names.join(", ").toStdString();
    EXPECT_TRUE(inputs.names.first().startsWith(QStringLiteral("Системный · "))) << inputs.names.first().toStdString();
    EXPECT_EQ(inputs.names.last().toStdString(), "Обновить список");
    EXPECT_EQ(inputs.checked, QStringList{inputs.names.first()});
    choose(window, inputs, inputs.names.first(), field);

    // The settings' model rows: the chosen one is checked, and choosing another moves it.
    ASSERT_TRUE(window.press(QStringLiteral("Настройки"), QStringLiteral("push button")));
    AccessibleControls settings(app.pid(), settingsTitle);
    ASSERT_TRUE(settings.waitShowing(QStringLiteral("Whisper Large v3 Turbo"), QString(), 20000))
        << settings.showingNames().join(", ").toStdString();
    const auto chosenRows = [&] {
        QStringList chosen;
        for (const char* row : {"Whisper Large v3 Turbo", "Parakeet TDT 0.6B v3", "GigaAM v3 E2E"})
            if (AccessibleControls::isChecked(settings.control(QString::fromUtf8(row))))
                chosen << QString::fromUtf8(row);
        return chosen.join(", ");
    };
    EXPECT_EQ(chosenRows().toStdString(), "GigaAM v3 E2E");
    ASSERT_TRUE(settings.press(QStringLiteral("Whisper Large v3 Turbo")));
    EXPECT_TRUE(waitFor([&] { return chosenRows() == QStringLiteral("Whisper Large v3 Turbo"); })) << chosenRows().toStdString();
    EXPECT_TRUE(waitFor([&] { return app.setting(QStringLiteral("local.model")).toString() == QStringLiteral("whisper"); }));
    // The row already chosen stays chosen when it is pressed again.
    ASSERT_TRUE(settings.press(QStringLiteral("Whisper Large v3 Turbo")));
    QTest::qWait(300);
    EXPECT_EQ(chosenRows().toStdString(), "Whisper Large v3 Turbo");
}

TEST_F(ScreenReaderDesktop, ANoticeIsReadOutWhenItAppears)
{
    AppearanceWatch watch;
    Dictaro app;
    app.seed(QStringLiteral("local.selected"), true);
    app.start();
    AccessibleControls window(app.pid(), mainTitle);
    ASSERT_TRUE(window.waitShowing(QStringLiteral("Установить модель"), QString(), 60000))
        << window.showingNames().join(", ").toStdString();
    const Object frame = window.roots().empty() ? nullptr : window.roots().front();
    ASSERT_TRUE(frame);

    // No model yet: the dictation shortcut is refused with a notice.
    const QString notice = QStringLiteral("Откройте настройки и дождитесь готовности модели.");
    const size_t before = watch.sources().size();
    xdotool({"key", "ctrl+alt+space"});
    Object announced;
    ASSERT_TRUE(waitFor([&] {
        for (size_t i = before; i < watch.sources().size() && !announced; ++i)
            if (AccessibleControls::name(watch.sources()[i]) == notice)
                announced = watch.sources()[i];
        return bool(announced);
    })) << "no object named by the notice was shown or renamed; on screen: "
        << window.showingNames().join(", ").toStdString();
    // A notification, which screen readers speak as it shows, where the window shows it.
    EXPECT_EQ(AccessibleControls::roleName(announced).toStdString(), "notification");
    EXPECT_TRUE(AccessibleControls::isShowing(announced));
    const QRect box = AccessibleControls::extents(announced);
    EXPECT_FALSE(box.isEmpty()) << box.width() << " × " << box.height();
    EXPECT_TRUE(AccessibleControls::extents(frame).contains(box))
        << "at (" << box.x() << ", " << box.y() << ") " << box.width() << " × " << box.height();
    EXPECT_TRUE(waitFor([&] { return !window.find(notice); }, 10000)) << "the notice stayed";
}
