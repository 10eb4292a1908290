// A stand-in for "another application" in the desktop tests: one window with a text field,
// a password field, a second field and a label that takes no focus. Commands arrive one per
// line on stdin, answers leave one per line on stdout; texts travel base64-encoded so any
// character survives the trip.
//
//   text [name]           -> "text <base64>" of the field, or of "password" or "other"
//   set <base64>          -> sets the field's text, answers "ok"
//   caret <n>             -> moves the field's caret, answers "ok"
//   select <start> <len>  -> selects in the field, answers "ok"
//   focus <name>          -> focuses "field", "password" or "other", answers "ok"
//   where <name>          -> "where <x> <y>": global centre of "label", "field", …
//   controlkey            -> "controlkey <keysym>" of the last key pressed with Control
//   grab / ungrab         -> takes or gives back the whole keyboard like a password prompt
//   quit
// Once the window is shown it prints "ready <window id>".
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

// Remembers the keysym of the last key pressed with Control, as the application read it.
class ControlKeys final : public QObject {
public:
    quint32 last = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() & Qt::ControlModifier)
                last = key->nativeVirtualKey();
        }
        return QObject::eventFilter(watched, event);
    }
};

void answer(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ControlKeys controlKeys;
    app.installEventFilter(&controlKeys);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Field window %1").arg(getpid()));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("A label that takes no focus"));
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumHeight(60);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("field"));
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    auto* other = new QLineEdit;
    other->setObjectName(QStringLiteral("other"));
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(password);
    layout->addWidget(other);
    window.resize(420, 240);
    window.show();
    field->setFocus();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        QString line;
        if (!in.readLineInto(&line)) {
            app.quit();
            return;
        }
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        auto named = [&](const QString& name) { return window.findChild<QWidget*>(name); };
        if (command == QLatin1String("text")) {
            auto* edit = qobject_cast<QLineEdit*>(named(words.value(1, QStringLiteral("field"))));
            const QString text = edit ? edit->text() : QString();
            answer(QStringLiteral("text ") + QString::fromLatin1(text.toUtf8().toBase64()));
        } else if (command == QLatin1String("set")) {
            field->setText(QString::fromUtf8(QByteArray::fromBase64(words.value(1).toLatin1())));
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("caret")) {
            field->setCursorPosition(words.value(1).toInt());
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("select")) {
            field->setSelection(words.value(1).toInt(), words.value(2).toInt());
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("focus")) {
            if (QWidget* widget = named(words.value(1)))
                widget->setFocus(Qt::OtherFocusReason);
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("where")) {
            QWidget* widget = named(words.value(1));
            const QPoint centre = widget ? widget->mapToGlobal(widget->rect().center()) : QPoint();
            answer(QStringLiteral("where %1 %2").arg(centre.x()).arg(centre.y()));
        } else if (command == QLatin1String("controlkey")) {
            answer(QStringLiteral("controlkey %1").arg(controlKeys.last));
        } else if (command == QLatin1String("grab")) {
            window.grabKeyboard();
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("ungrab")) {
            window.releaseKeyboard();
            answer(QStringLiteral("ok"));
        } else if (command == QLatin1String("quit")) {
            app.quit();
        } else {
            answer(QStringLiteral("unknown"));
        }
    });
    // Tell the test once the window is on screen.
    QTimer::singleShot(0, &app, [&] { answer(QStringLiteral("ready %1").arg(window.winId())); });
    return app.exec();
}
