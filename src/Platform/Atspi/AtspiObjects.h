#pragma once

#include "Platform/AccessibilityElement.h"

#include <QtGlobal>
#include <atspi/atspi.h>
#include <memory>
#include <optional>
#include <vector>

// The pieces every walk over the AT-SPI accessibility bus needs: the objects' references
// held by shared pointers, errors cleared where they are read, the children of an object and
// the application objects of a process. Only code that links libatspi includes this.
namespace AtspiObjects {

using Object = std::shared_ptr<AtspiAccessible>;

// Takes over a reference the library handed out; null stays null.
Object adopt(AtspiAccessible* accessible);
// Clears a GError and says whether there was one.
bool failed(GError*& error);
bool hasState(AtspiAccessible* accessible, AtspiStateType state);
// The children the object reports now; those that fail to arrive are left out.
std::vector<Object> children(AtspiAccessible* parent);
// The application objects whose bus connection belongs to the process; usually one.
std::vector<Object> applications(qint64 pid);
// The object as an element of the platform-neutral interfaces, while it is on the bus.
std::optional<AccessibilityElement> elementOf(const Object& accessible);

} // namespace AtspiObjects
