// The intro screen and its ring of stars.
#pragma once

namespace tavoline {

void onintro();
void sparklepause();

} // namespace tavoline
