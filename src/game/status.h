// The status line on text row 0.
#pragma once

namespace tavoline {

void showstatus();

} // namespace tavoline
