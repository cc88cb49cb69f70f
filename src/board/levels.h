// The obstacle layouts of the levels.
#pragma once

namespace tavoline {

void displevel();

} // namespace tavoline
