// The recording panel on a real desktop: the application executable dictates while another
// process's field has the focus; the panel shows above everything at the bottom centre of
// the work area, and neither its showing nor a press of its cancel button moves the focus.
#include "App/LiveDesktop.h"
#include "Platform/AccessibilityFocus.h"
#include "Platform/X11/X11Desktop.h"
#include "helpers/AtspiTree.h"
#include "helpers/DictaroProcess.h"
#include "helpers/FieldWindowClient.h"
#include "helpers/FrontWindow.h"
#include "helpers/WaitFor.h"

#include <QGuiApplication>
#include <QScreen>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using atspi_tree::Object;

// The first object of the application with this name, shown or not.
Object findNamed(qint32 pid, const QString& name)
{
    return atspi_tree::findFirst(pid, [&](const Object& object) { return atspi_tree::name(object.get()) == name; });
}

bool showing(const Object& accessible)
{
    return atspi_tree::hasState(accessible.get(), ATSPI_STATE_SHOWING);
}

// The top-level X windows bottom to top, as the server stacks them.
struct Stack {
    struct Entry {
        Window window;
        QRect geometry;
        bool viewable;
        qint64 pid;
        bool holds(Display* display, Window client) const
        {
            for (Window w = client;;) {
                if (w == window)
                    return true;
                Window root, parent;
                Window* children = nullptr;
                unsigned int count = 0;
                if (!XQueryTree(display, w, &root, &parent, &children, &count))
                    return false;
                if (children)
                    XFree(children);
                if (parent == root || parent == 0)
                    return false;
                w = parent;
            }
        }
    };
    std::vector<Entry> entries;

    explicit Stack(Display* display)
    {
        Window root = DefaultRootWindow(display), parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, root, &root, &parent, &children, &count);
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes))
                continue;
            qint64 pid = -1;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                    &after, &data)
                    == Success
                && data && items == 1)
                pid = qint64(*reinterpret_cast<unsigned long*>(data));
            if (data)
                XFree(data);
            entries.push_back({children[i], QRect(attributes.x, attributes.y, attributes.width, attributes.height),
                attributes.map_state == IsViewable, pid});
        }
        if (children)
            XFree(children);
    }

    // The application's shown window of the panel's size, with its place in the stack.
    std::optional<std::pair<size_t, Entry>> panel(qint32 pid) const
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].pid == pid && entries[i].viewable && entries[i].geometry.size() == QSize(390, 86))
                return std::make_pair(i, entries[i]);
        return std::nullopt;
    }
};

struct X11Close {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

class RecordingPanelDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        enableAccessibility();
        atspi_tree::init();
    }
};

} // namespace

TEST_F(RecordingPanelDesktop, ShowsOnTopAtTheBottomCentreAndNeverTakesTheFocus)
{
    Dictaro app(QStringLiteral("Переключение"));
    ASSERT_TRUE(app.waitUntilReady()) << "the installed model was not verified and loaded";
    FieldWindowClient field;
    bringToFront(field.window(), field.pid(), QStringLiteral("text"));
    X11Desktop desktop([] { return std::nullopt; });
    const std::shared_ptr<AccessibilityFocus> accessibility = LiveDesktop::accessibilityFocus();
    auto fieldHasFocus = [&] {
        if (desktop.pid() != field.pid())
            return false;
        const auto focused = accessibility->focusedElement(field.pid());
        return focused && accessibility->role(*focused) == QStringLiteral("text");
    };
    ASSERT_TRUE(fieldHasFocus());
    std::unique_ptr<Display, X11Close> display(XOpenDisplay(nullptr));
    ASSERT_TRUE(display);

    // A real dictation: the shortcut starts the recording and the panel comes up.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"}), 0);
    ASSERT_TRUE(waitFor([&] { return !app.recordingFiles().isEmpty(); }, 5000)) << "no recording started";
    ASSERT_TRUE(waitFor([&] { return Stack(display.get()).panel(app.pid()).has_value(); }, 5000))
        << "the panel did not show";
    Object cancel;
    ASSERT_TRUE(waitFor([&] {
        cancel = findNamed(app.pid(), QStringLiteral("Отменить диктовку"));
        return cancel && showing(cancel);
    },
        10000))
        << "the panel's cancel button is not on the accessibility bus";
    EXPECT_TRUE(findNamed(app.pid(), QStringLiteral("Завершить запись и распознать")));

    // The panel lies above every other window, the field's included, centred 24 px above the
    // bottom of the work area.
    const Stack stack(display.get());
    const auto panel = stack.panel(app.pid());
    ASSERT_TRUE(panel);
    for (size_t i = panel->first + 1; i < stack.entries.size(); ++i)
        EXPECT_FALSE(stack.entries[i].viewable && stack.entries[i].geometry.intersects(panel->second.geometry))
            << "a window covers the panel";
    bool fieldBelow = false;
    for (size_t i = 0; i < panel->first; ++i)
        fieldBelow = fieldBelow || stack.entries[i].holds(display.get(), field.window().toULong(nullptr, 0));
    EXPECT_TRUE(fieldBelow) << "the field's window is not below the panel";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = panel->second.geometry;
    EXPECT_LE(std::abs(placed.center().x() - area.center().x()), 1) << placed.x() << " in " << area.x() << "+" << area.width();
    EXPECT_EQ(placed.y() + placed.height(), area.y() + area.height() - 24);
    std::printf("work area %d,%d %dx%d; panel at %d,%d %dx%d\n", area.x(), area.y(), area.width(), area.height(),
        placed.x(), placed.y(), placed.width(), placed.height());

    // Showing it left the focus in the field, and it stays there.
    QTest::qWait(300);
    EXPECT_TRUE(fieldHasFocus()) << "the panel took the focus when it showed";

    // The cancel button, pressed through the accessibility bus, cancels the dictation and
    // hides the panel; the field still has the focus.
    ASSERT_TRUE(atspi_tree::press(cancel));
    EXPECT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "the recording was not cancelled";
    EXPECT_TRUE(waitFor([&] { return !Stack(display.get()).panel(app.pid()); }, 5000)) << "the panel stayed";
    QTest::qWait(300);
    EXPECT_TRUE(fieldHasFocus()) << "the cancel press moved the focus";
    EXPECT_TRUE(field.text().isEmpty());

    // A second dictation, cancelled with the pointer where the application says its cancel
    // button is: a real click on the panel leaves the focus in the field too.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "ctrl+alt+space"}), 0);
    ASSERT_TRUE(waitFor([&] { return !app.recordingFiles().isEmpty(); }, 5000)) << "no second recording";
    ASSERT_TRUE(waitFor([&] {
        cancel = findNamed(app.pid(), QStringLiteral("Отменить диктовку"));
        return cancel && showing(cancel) && Stack(display.get()).panel(app.pid()).has_value();
    },
        10000));
    const QRect button = atspi_tree::extents(cancel);
    ASSERT_FALSE(button.isEmpty());
    EXPECT_TRUE(Stack(display.get()).panel(app.pid())->second.geometry.contains(button));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(button.center().x()), QString::number(button.center().y()), "click", "1"}),
        0);
    EXPECT_TRUE(waitFor([&] { return app.recordingFiles().isEmpty(); }, 5000)) << "the click did not cancel";
    EXPECT_TRUE(waitFor([&] { return !Stack(display.get()).panel(app.pid()); }, 5000)) << "the panel stayed";
    QTest::qWait(300);
    EXPECT_TRUE(fieldHasFocus()) << "the click on the panel moved the focus";
}
