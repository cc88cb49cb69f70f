#include "platform/pc/picture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavoline::pc {

namespace {

// Two of the three colour channels at once: red and blue, then green; the dots are opaque.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, int weight) {
    if (weight == 0 || a == b) {
        return a;
    }
    const auto keep = static_cast<std::uint32_t>(TAP_WEIGHT_ONE - weight);
    const auto take = static_cast<std::uint32_t>(weight);
    const std::uint32_t redblue =
        (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * take) >> TAP_WEIGHT_BITS) & 0xFF00FFu;
    const std::uint32_t green =
        (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * take) >> TAP_WEIGHT_BITS) & 0x00FF00u;
    return 0xFF000000u | redblue | green;
}

// The first and one past the last of `taps` that touch source dots [from, to); both ends of
// the taps only grow along the picture.
std::pair<int, int> touching(const std::vector<Tap> &taps, int from, int to) {
    const auto lo = std::partition_point(taps.begin(), taps.end(),
                                         [from](const Tap &t) { return t.second < from; });
    const auto hi =
        std::partition_point(lo, taps.end(), [to](const Tap &t) { return t.first < to; });
    return {static_cast<int>(lo - taps.begin()), static_cast<int>(hi - taps.begin())};
}

} // namespace

std::vector<Tap> scaletaps(int source, int size) {
    std::vector<Tap> taps;
    if (source <= 0 || size <= 0) {
        return taps;
    }
    taps.reserve(static_cast<std::size_t>(size));
    const long long repeat = wholerepeat(source, size);
    const long long repeated = repeat * source; // never fewer than `size`
    const long long den = 2LL * size;
    for (long long i = 0; i < size; ++i) {
        // The centre of pixel i, in repeated dots, less half a dot: (i + 1/2) * repeated / size
        // - 1/2, which is never negative since repeated >= size.
        const long long num = (2 * i + 1) * repeated - size;
        const long long at = num / den;
        const auto weight = static_cast<int>(((num % den) * TAP_WEIGHT_ONE + den / 2) / den);
        Tap tap{.first = static_cast<int>(std::min(at, repeated - 1) / repeat),
                .second = static_cast<int>(std::min(at + 1, repeated - 1) / repeat),
                .weight = weight};
        // A tap that takes all of one dot names only that one.
        if (tap.weight == TAP_WEIGHT_ONE) {
            tap.first = tap.second;
        }
        if (tap.weight == 0 || tap.weight == TAP_WEIGHT_ONE || tap.first == tap.second) {
            tap.second = tap.first;
            tap.weight = 0;
        }
        taps.push_back(tap);
    }
    return taps;
}

Scaler makescaler(int width, int height) {
    return makescaler(width, height, picturerect(width, height));
}

Scaler makescaler(int width, int height, Rect picture) {
    Scaler s;
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.picture = picture;
    s.columns = scaletaps(SCREEN_WIDTH_DOTS, s.picture.w);
    s.rows = scaletaps(SCREEN_HEIGHT_LINES, s.picture.h);
    if (s.picture.w > 0 && s.picture.w % SCREEN_WIDTH_DOTS == 0) {
        s.columnrepeat = s.picture.w / SCREEN_WIDTH_DOTS;
    }
    for (std::size_t column = 0; column < s.cellcolumns.size(); ++column) {
        const int dot = static_cast<int>(column) * CELL_WIDTH_DOTS;
        s.cellcolumns[column] = touching(s.columns, dot, dot + CELL_WIDTH_DOTS);
    }
    for (std::size_t row = 0; row < s.cellrows.size(); ++row) {
        const int line = static_cast<int>(row) * CELL_HEIGHT_LINES;
        s.cellrows[row] = touching(s.rows, line, line + CELL_HEIGHT_LINES);
    }
    return s;
}

namespace {

// The window's pixels from `left` to `right` and `top` to `bottom` of the picture; none when
// empty.
Rect pixelarea(const Scaler &scaler, int left, int right, int top, int bottom) {
    if (left >= right || top >= bottom) {
        return {};
    }
    return {.x = scaler.picture.x + left,
            .y = scaler.picture.y + top,
            .w = right - left,
            .h = bottom - top};
}

} // namespace

Rect shownarea(const Scaler &scaler, Rect dots) {
    if (dots.w <= 0 || dots.h <= 0) {
        return {};
    }
    const auto [left, right] = touching(scaler.columns, dots.x, dots.x + dots.w);
    const auto [top, bottom] = touching(scaler.rows, dots.y, dots.y + dots.h);
    return pixelarea(scaler, left, right, top, bottom);
}

Rect cellsarea(const Scaler &scaler, int row, int first, int last) {
    // The taps only grow along the picture: a run of cells touches from its first cell's first
    // pixel to its last cell's last.
    const int left = scaler.cellcolumns[static_cast<std::size_t>(first)].first;
    const int right = scaler.cellcolumns[static_cast<std::size_t>(last)].second;
    const auto [top, bottom] = scaler.cellrows[static_cast<std::size_t>(row)];
    return pixelarea(scaler, left, right, top, bottom);
}

ChangedAreas changedareas(const Scaler &scaler, const ChangedCells &changed) {
    ChangedAreas areas;
    // The rectangles that reach down to the row above, and those that reach this row.
    std::array<int, MOST_RUNS> above{};
    std::array<int, MOST_RUNS> here{};
    int aboves = 0;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        int heres = 0;
        const Runs runs = changedruns(changed[static_cast<std::size_t>(row)]);
        for (int i = 0; i < runs.count; ++i) {
            const ColumnSpan &span = runs.spans[static_cast<std::size_t>(i)];
            const Rect area = cellsarea(scaler, row, span.first, span.last);
            if (area.w <= 0 || area.h <= 0) {
                continue;
            }
            const auto joined = std::find_if(above.begin(), above.begin() + aboves, [&](int k) {
                const Rect &r = areas.rects[static_cast<std::size_t>(k)];
                return r.x == area.x && r.w == area.w && area.y <= r.y + r.h;
            });
            int index = areas.count;
            if (joined != above.begin() + aboves) {
                index = *joined;
                Rect &r = areas.rects[static_cast<std::size_t>(index)];
                r.h = area.y + area.h - r.y;
            } else {
                areas.rects[static_cast<std::size_t>(areas.count++)] = area;
            }
            here[static_cast<std::size_t>(heres++)] = index;
        }
        above = here;
        aboves = heres;
    }
    return areas;
}

void scalearea(const Scaler &scaler, const std::uint32_t *dots, Rect area, std::uint32_t *window,
               int pitch) {
    // Only what lies inside the picture.
    const int left = std::max(area.x, scaler.picture.x) - scaler.picture.x;
    const int right =
        std::min(area.x + area.w, scaler.picture.x + scaler.picture.w) - scaler.picture.x;
    const int top = std::max(area.y, scaler.picture.y) - scaler.picture.y;
    const int bottom =
        std::min(area.y + area.h, scaler.picture.y + scaler.picture.h) - scaler.picture.y;
    if (left >= right || top >= bottom) {
        return;
    }
    const Tap *const columns = scaler.columns.data();
    const int firstdot = columns[left].first;
    const int lastdot = columns[right - 1].second;
    std::array<std::uint32_t, SCREEN_WIDTH_DOTS> blended{};
    const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
    const std::size_t dotbytes =
        static_cast<std::size_t>(lastdot - firstdot + 1) * sizeof(std::uint32_t);
    for (int y = top; y < bottom; ++y) {
        const Tap &row = scaler.rows[static_cast<std::size_t>(y)];
        std::uint32_t *const out = window +
                                   static_cast<std::ptrdiff_t>(scaler.picture.y + y) * pitch +
                                   scaler.picture.x + left;
        // Rows made of the same lines are the same: most rows at a large scale.
        if (y > top && row == scaler.rows[static_cast<std::size_t>(y - 1)]) {
            std::memcpy(out, out - pitch, bytes);
            continue;
        }
        const std::uint32_t *line =
            dots + static_cast<std::ptrdiff_t>(row.first) * SCREEN_WIDTH_DOTS;
        const std::uint32_t *const next =
            dots + static_cast<std::ptrdiff_t>(row.second) * SCREEN_WIDTH_DOTS;
        // Two equal lines blend into themselves: most of a cell's lines, where a glyph's row
        // repeats, and all of a blank's.
        if (row.weight != 0 && std::memcmp(line + firstdot, next + firstdot, dotbytes) != 0) {
            for (int dot = firstdot; dot <= lastdot; ++dot) {
                blended[static_cast<std::size_t>(dot)] = blend(line[dot], next[dot], row.weight);
            }
            line = blended.data();
        }
        if (scaler.columnrepeat == 1) {
            std::memcpy(out, line + left, bytes);
        } else if (scaler.columnrepeat > 1) {
            int dot = left / scaler.columnrepeat;
            int repeated = left % scaler.columnrepeat;
            for (int x = 0; x < right - left; ++x) {
                out[x] = line[dot];
                if (++repeated == scaler.columnrepeat) {
                    repeated = 0;
                    ++dot;
                }
            }
        } else {
            for (int x = left; x < right; ++x) {
                const Tap &column = columns[x];
                out[x - left] = blend(line[column.first], line[column.second], column.weight);
            }
        }
    }
}

} // namespace tavoline::pc
