#include "best/result.h"

#include <algorithm>

namespace tavoline::best {

bool anycounted(const RESULT &result) {
    for (int n = 0; n < result.worms; ++n) {
        if (result.counted[n]) {
            return true;
        }
    }
    return false;
}

BEST bestwith(const std::optional<BEST> &best, const RESULT &result) {
    std::optional<BEST> b = best;
    for (int n = 0; n < result.worms; ++n) {
        if (!result.counted[n]) {
            continue;
        }
        if (!b) {
            b = BEST{result.level, result.score[n]};
        }
        b->level = std::max(b->level, result.level);
        b->score = std::max(b->score, result.score[n]);
    }
    return b.value_or(BEST{});
}

} // namespace tavoline::best
