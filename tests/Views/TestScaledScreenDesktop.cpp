// Both windows and their sheets on a scaled desktop: the real executable on a screen of its
// own (another X server with openbox, on the session's accessibility bus), every control found
// over the accessibility bus and measured where the application reports it, the windows
// scrolled through their scroll bars as a screen reader user scrolls them.
#include <gtest/gtest.h>

#include "helpers/AccessibleControls.h"
#include "helpers/AtspiTree.h"
#include "helpers/DictaroProcess.h"
#include "helpers/PrivateScreen.h"
#include "helpers/WaitFor.h"

#include <QRect>
#include <QRegularExpression>
#include <set>

namespace {

using Object = AccessibleControls::Object;

struct ScaledScreen {
    const char* name;
    QSize pixels;
    // QT_SCALE_FACTOR, as a desktop's scale reaches a Qt application.
    const char* scale;
    friend void PrintTo(const ScaledScreen& screen, std::ostream* out) { *out << screen.name; }
};

const ScaledScreen scaledScreens[] = {
    {"ScaleTwoOn1920x1080", {1920, 1080}, "2"},
    {"ScaleOneAndAQuarterOn1366x768", {1366, 768}, "1.25"},
};

Object parentOf(const Object& object)
{
    GError* error = nullptr;
    Object parent = atspi_tree::adopt(atspi_accessible_get_parent(object.get(), &error));
    return atspi_tree::ok(error) ? parent : nullptr;
}

// What of the object's containers shows: a widget draws nothing outside its parent, nor a
// scrolled page outside its viewport.
QRect viewAround(const Object& object)
{
    QRect view;
    for (Object above = parentOf(object); above; above = parentOf(above)) {
        const QRect container = atspi_tree::extents(above);
        if (container.isEmpty())
            break; // the application object: no place of its own
        view = view.isNull() ? container : view & container;
    }
    return view;
}

// The control shows whole inside the screen; a text taller than the view it scrolls in is
// read by scrolling through it, so for one such, showing at all is enough.
bool shownOn(const Object& control, const QRect& screen)
{
    const QRect whole = atspi_tree::extents(control);
    if (whole.isEmpty())
        return false;
    const QRect view = viewAround(control) & screen;
    if (whole.height() > view.height())
        return view.intersects(whole) && view.left() <= whole.left() && whole.right() <= view.right();
    return view.contains(whole);
}

QString describe(const Object& object)
{
    return QStringLiteral("%1 [%2]").arg(AccessibleControls::name(object), AccessibleControls::roleName(object));
}

// Every control the user acts on in the window: what offers an action, scroll bars aside.
std::vector<Object> controlsOf(const AccessibleControls& window)
{
    std::vector<Object> controls;
    window.findMatching([&](const Object& object) {
        if (AccessibleControls::hasActions(object) && AccessibleControls::roleName(object) != QStringLiteral("scroll bar"))
            controls.push_back(object);
        return false;
    });
    return controls;
}

std::vector<Object> scrollBarsOf(const AccessibleControls& window)
{
    std::vector<Object> bars;
    window.findMatching([&](const Object& object) {
        if (AccessibleControls::roleName(object) != QStringLiteral("scroll bar"))
            return false;
        const QRect place = atspi_tree::extents(object);
        if (place.height() > place.width())
            bars.push_back(object);
        return false;
    });
    return bars;
}

struct Range {
    double minimum = 0;
    double maximum = 0;
};

Range rangeOf(const Object& bar)
{
    AtspiValue* value = atspi_accessible_get_value_iface(bar.get());
    if (!value)
        return {};
    GError* error = nullptr;
    Range range{atspi_value_get_minimum_value(value, &error), atspi_value_get_maximum_value(value, &error)};
    g_object_unref(value);
    return atspi_tree::ok(error) ? range : Range{};
}

void scrollTo(const Object& bar, double position)
{
    AtspiValue* value = atspi_accessible_get_value_iface(bar.get());
    ASSERT_TRUE(value) << "a scroll bar that cannot be moved";
    GError* error = nullptr;
    atspi_value_set_current_value(value, position, &error);
    g_object_unref(value);
    EXPECT_TRUE(atspi_tree::ok(error));
}

// Where each scroll bar stops on its way from top to bottom: a step at a time, so that every
// control passes through the view on the way.
std::vector<double> stopsOf(const Object& bar)
{
    constexpr double step = 40;
    const Range range = rangeOf(bar);
    std::vector<double> stops;
    for (double at = range.minimum; at < range.maximum; at += step)
        stops.push_back(at);
    stops.push_back(range.maximum);
    return stops;
}

// The application's screen in the units its accessibility reports places in, found from the
// window as the X server has it and as the application reports it.
struct Placement {
    QRect screen;
    // The window with its frame lies inside the screen, in the server's pixels.
    bool frameInside = false;
    QString frame;
};

Placement placementOf(const PrivateScreen& screen, qint64 pid, const QString& title, const Object& window)
{
    Placement placement;
    const QString id = screen.output(QStringLiteral("xdotool"),
                                 {"search", "--all", "--pid", QString::number(pid), "--onlyvisible", "--name",
                                     QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                           .split('\n')
                           .value(0);
    const QString said = screen.output(QStringLiteral("xwininfo"), {"-id", id});
    auto number = [&](const char* label) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(said);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom", as the window manager frames it.
    const QStringList extents = screen.output(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"})
                                    .section(QLatin1Char('='), 1)
                                    .split(QLatin1Char(','));
    if (extents.size() != 4)
        return placement; // not framed yet
    const QRect frame = client.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
        extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
    placement.frame = QStringLiteral("%1,%2 %3×%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    placement.frameInside = !frame.isEmpty() && QRect(QPoint(0, 0), screen.pixels()).contains(frame);
    const QRect reported = atspi_tree::extents(window);
    const double units = reported.width() > 0 ? double(client.width()) / reported.width() : 1;
    placement.screen = QRect(0, 0, qRound(screen.pixels().width() / units), qRound(screen.pixels().height() / units));
    return placement;
}

// Every control of the window is shown on the screen at some position of the window's scroll
// bars; `named` must be among them (a control missing from the window would
// otherwise pass unseen).
void expectEveryControlReachable(const PrivateScreen& screen, qint64 pid, const QString& title, const QStringList& named)
{
    SCOPED_TRACE(title.toStdString());
    const AccessibleControls window(qint32(pid), title);
    Object root;
    ASSERT_TRUE(waitFor([&] {
        const auto roots = window.roots();
        root = roots.empty() ? nullptr : roots.front();
        return root && !controlsOf(window).empty();
    },
        20000))
        << "no window titled " << title.toStdString();
    // The window manager may frame and place the window a moment after it shows.
    Placement placement;
    EXPECT_TRUE(waitFor([&] {
        placement = placementOf(screen, pid, title, root);
        return placement.frameInside;
    }))
        << "the window with its frame reaches past the screen: " << placement.frame.toStdString();

    const std::vector<Object> controls = controlsOf(window);
    std::set<AtspiAccessible*> reached;
    QStringList namesReached;
    auto look = [&] {
        for (const Object& control : controls) {
            if (shownOn(control, placement.screen) && reached.insert(control.get()).second)
                namesReached << AccessibleControls::name(control);
        }
    };
    look();
    const std::vector<Object> bars = scrollBarsOf(window);
    // Each scroll bar from top to bottom, with every stop of the bars before it: a page that
    // scrolls inside a scrolled window is seen at every place of both.
    std::function<void(size_t)> sweep = [&](size_t index) {
        if (index == bars.size()) {
            look();
            return;
        }
        for (double stop : stopsOf(bars[index])) {
            scrollTo(bars[index], stop);
            sweep(index + 1);
        }
        scrollTo(bars[index], rangeOf(bars[index]).minimum);
    };
    sweep(0);

    for (const Object& control : controls)
        EXPECT_TRUE(reached.count(control.get())) << describe(control).toStdString() << " at "
                                                  << QStringLiteral("%1,%2 %3×%4")
                                                         .arg(atspi_tree::extents(control).x())
                                                         .arg(atspi_tree::extents(control).y())
                                                         .arg(atspi_tree::extents(control).width())
                                                         .arg(atspi_tree::extents(control).height())
                                                         .toStdString()
                                                  << " is never shown whole on the screen of "
                                                  << placement.screen.width() << "×" << placement.screen.height();
    for (const QString& name : named)
        EXPECT_TRUE(namesReached.contains(name)) << name.toStdString() << " is not among the controls reached: "
                                                 << namesReached.join(", ").toStdString();
}

class WindowsOnAScaledScreen : public testing::TestWithParam<ScaledScreen> {
protected:
    void SetUp() override { enableAccessibility(); }
};

const QString mainTitle = QStringLiteral("Диктаро");
const QString settingsTitle = QStringLiteral("Настройки — Диктаро");
const QString button = QStringLiteral("push button");

} // namespace

TEST_P(WindowsOnAScaledScreen, EveryControlOfBothWindowsAndTheirSheetsIsOnTheScreenAndReachable)
{
    const ScaledScreen& scaled = GetParam();
    PrivateScreen screen(scaled.pixels);
    ASSERT_TRUE(screen.ready());
    // The model installed and loaded: the dashboard and the settings show every control they
    // have when dictation is ready, the settings' readiness bar included.
    Dictaro app;
    app.chooseGigaAM(QStringLiteral("Удержание"));
    app.installDevelopmentModel();
    app.setEnvironment(QStringLiteral("DISPLAY"), screen.display());
    app.setEnvironment(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scaled.scale));
    app.start();
    ASSERT_TRUE(app.waitUntilReady());
    AccessibleControls main(qint32(app.pid()), mainTitle);
    ASSERT_TRUE(main.waitShowing(QStringLiteral("Начать диктовку"), button, 20000))
        << main.showingNames().join(", ").toStdString();

    expectEveryControlReachable(screen, app.pid(), mainTitle,
        {QStringLiteral("Настройки"), QStringLiteral("Начать диктовку"), QStringLiteral("Изменить горячую клавишу"),
            QStringLiteral("Помощь с первым запуском"), QStringLiteral("Модель")});

    // The main window's sheets.
    ASSERT_TRUE(main.press(QStringLiteral("Помощь с первым запуском")));
    expectEveryControlReachable(screen, app.pid(), QStringLiteral("Первая настройка"),
        {QStringLiteral("Проверить разрешения снова"), QStringLiteral("Готово")});
    ASSERT_TRUE(AccessibleControls(qint32(app.pid()), QStringLiteral("Первая настройка")).press(QStringLiteral("Готово"), button));
    ASSERT_TRUE(main.press(QStringLiteral("Изменить горячую клавишу")));
    expectEveryControlReachable(screen, app.pid(), QStringLiteral("Сочетание клавиш"),
        {QStringLiteral("По умолчанию"), QStringLiteral("Готово")});
    ASSERT_TRUE(AccessibleControls(qint32(app.pid()), QStringLiteral("Сочетание клавиш")).press(QStringLiteral("Готово"), button));

    // The settings window, tab by tab, and the credits sheet of its models tab.
    ASSERT_TRUE(main.press(QStringLiteral("Настройки"), button));
    const AccessibleControls settings(qint32(app.pid()), settingsTitle);
    const QStringList tabs{QStringLiteral("Модели"), QStringLiteral("Управление"), QStringLiteral("Словарь"),
        QStringLiteral("Разрешения")};
    for (const QString& tab : tabs) {
        SCOPED_TRACE(tab.toStdString());
        ASSERT_TRUE(settings.press(tab));
        ASSERT_TRUE(waitFor([&] { return AccessibleControls::isChecked(settings.control(tab)); }));
        expectEveryControlReachable(screen, app.pid(), settingsTitle, tabs + QStringList{QStringLiteral("Проверить диктовку")});
    }
    ASSERT_TRUE(settings.press(QStringLiteral("Модели")));
    ASSERT_TRUE(settings.press(QStringLiteral("Авторы моделей и лицензии")));
    expectEveryControlReachable(screen, app.pid(), QStringLiteral("Модели и лицензии"), {QStringLiteral("Готово")});
}

INSTANTIATE_TEST_SUITE_P(ScaledDesktop, WindowsOnAScaledScreen, testing::ValuesIn(scaledScreens),
    [](const testing::TestParamInfo<ScaledScreen>& info) { return std::string(info.param.name); });
