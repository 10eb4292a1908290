#include "Platform/Shortcuts.h"

std::shared_ptr<Shortcuts> Shortcuts::shared()
{
    return nullptr;
}
