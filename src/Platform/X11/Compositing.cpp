#include "Platform/Compositing.h"

#include "Platform/X11/X11Display.h"

#include <string>

bool compositingManagerRunning()
{
    X11Display display = openX11Display();
    if (!display)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
    const Atom selection = XInternAtom(display.get(), name.c_str(), False);
    return XGetSelectionOwner(display.get(), selection) != None;
}
