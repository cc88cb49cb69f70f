// The browser's names of the keys' places on the keyboard (KeyboardEvent.code, as the UI Events
// code values name them) turned into the USB HID usages of the PC's key table (pc/keypress.h).
#pragma once

#include <string_view>

#include "platform/pc/keypress.h"

namespace tavoline::web {

// The place named `code` ("KeyW", "ArrowUp", "Numpad8"); Usage 0 for a place the table does not
// know, which then gives its typed character alone.
pc::Usage placeof(std::string_view code);

} // namespace tavoline::web
