// Input events until the input scripts land: nobody waits for them yet.
#include "input_events.h"

namespace rt {

void InputEvent(const std::string&) {}

} // namespace rt
