// Locks the keyboard layout group given as the argument (0 is the first layout of
// "setxkbmap -layout us,ru", 1 the second) and prints the group in force afterwards; with
// no argument it only prints it. The desktop tests use it to type with a Russian layout
// active, which xdotool cannot do: it restores the group after every key.
#include <X11/XKBlib.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    if (argc > 1) {
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(std::atoi(argv[1])));
        XSync(display, False);
    }
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 1;
    std::printf("%d\n", state.group);
    XCloseDisplay(display);
    return 0;
}
