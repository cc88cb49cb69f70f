#include "best/result.h"

#include <algorithm>

namespace tavoline::best {

BEST bestwith(const std::optional<BEST> &best, const RESULT &result) {
    BEST b = best.value_or(BEST{result.level, result.score[0]});
    b.level = std::max(b.level, result.level);
    for (int n = 0; n < result.worms; ++n) {
        b.score = std::max(b.score, result.score[n]);
    }
    return b;
}

} // namespace tavoline::best
