#include "platform/pc/picture.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavoline::pc {
namespace {

struct WholeMultiple {
    int source;
    int times;
};

class WholeMultipleTest : public ::testing::TestWithParam<WholeMultiple> {};

TEST_P(WholeMultipleTest, RepeatsEachDotAndBlendsNone) {
    const auto [source, times] = GetParam();
    const std::vector<Tap> taps = scaletaps(source, source * times);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(source * times));
    for (int i = 0; i < source * times; ++i) {
        ASSERT_EQ(taps[static_cast<std::size_t>(i)], (Tap{i / times, i / times, 0})) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, WholeMultipleTest,
                         ::testing::Values(WholeMultiple{720, 1}, WholeMultiple{720, 2},
                                           WholeMultiple{720, 3}, WholeMultiple{400, 1},
                                           WholeMultiple{400, 4}),
                         [](const auto &p) {
                             return std::to_string(p.param.source) + "Times" +
                                    std::to_string(p.param.times);
                         });

struct Stretch {
    const char *name;
    int source;
    int size;
};

class StretchTest : public ::testing::TestWithParam<Stretch> {};

TEST_P(StretchTest, BlendsOnlyNeighboursInOrderAndShowsEveryDot) {
    const auto [name, source, size] = GetParam();
    const std::vector<Tap> taps = scaletaps(source, size);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(size));
    std::vector<bool> shown(static_cast<std::size_t>(source));
    Tap previous{};
    for (const Tap &tap : taps) {
        ASSERT_GE(tap.first, previous.first);
        ASSERT_GE(tap.second, previous.second);
        ASSERT_GE(tap.weight, 0);
        ASSERT_LT(tap.weight, TAP_WEIGHT_ONE);
        ASSERT_TRUE(tap.second == tap.first + 1 || (tap.second == tap.first && tap.weight == 0));
        shown[static_cast<std::size_t>(tap.first)] = true;
        shown[static_cast<std::size_t>(tap.second)] = true;
        previous = tap;
    }
    // Shrunk below one pixel a dot, some dots fall between the pixels' centres.
    if (size >= source) {
        for (int dot = 0; dot < source; ++dot) {
            ASSERT_TRUE(shown[static_cast<std::size_t>(dot)]) << dot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StretchTest,
    ::testing::Values(Stretch{"LinesAtScale1", 400, 540}, Stretch{"LinesAtScale2", 400, 1080},
                      Stretch{"LinesAtScale3", 400, 1620}, Stretch{"DotsBelowScale1", 720, 500},
                      Stretch{"LinesBelowScale1", 400, 375}, Stretch{"OneLine", 400, 1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(ScaleTapsTest, NothingToScale) {
    EXPECT_TRUE(scaletaps(720, 0).empty());
    EXPECT_TRUE(scaletaps(0, 540).empty());
}

std::vector<std::uint32_t> randomdots(std::mt19937 &random) {
    std::vector<std::uint32_t> dots(SCREEN_PIXELS);
    for (std::uint32_t &dot : dots) {
        dot = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return dots;
}

struct Window {
    Scaler scaler;
    std::vector<std::uint32_t> pixels;
    explicit Window(int width, int height)
        : scaler(makescaler(width, height)),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}
    void draw(const std::vector<std::uint32_t> &dots, Rect area) {
        scalearea(scaler, dots.data(), area, pixels.data(), scaler.width);
    }
};

struct Area {
    const char *name;
    int width;
    int height;
    Rect dots; // in dots and lines
};

class ScaleAreaTest : public ::testing::TestWithParam<Area> {};

// The frame drawn by parts is the frame drawn whole: the area shown for the changed dots holds
// every pixel that changed.
TEST_P(ScaleAreaTest, ScalingTheChangedDotsGivesTheWholePicture) {
    const Area &changed = GetParam();
    std::mt19937 random(7);
    std::vector<std::uint32_t> dots = randomdots(random);
    Window byparts(changed.width, changed.height);
    byparts.draw(dots, byparts.scaler.picture);
    for (int y = changed.dots.y; y < changed.dots.y + changed.dots.h; ++y) {
        for (int x = changed.dots.x; x < changed.dots.x + changed.dots.w; ++x) {
            dots[static_cast<std::size_t>(y * SCREEN_WIDTH_DOTS + x)] =
                0xFF000000u | static_cast<std::uint32_t>(random());
        }
    }
    const Rect area = shownarea(byparts.scaler, changed.dots);
    EXPECT_GE(area.x, byparts.scaler.picture.x);
    EXPECT_GE(area.y, byparts.scaler.picture.y);
    EXPECT_LE(area.x + area.w, byparts.scaler.picture.x + byparts.scaler.picture.w);
    EXPECT_LE(area.y + area.h, byparts.scaler.picture.y + byparts.scaler.picture.h);
    byparts.draw(dots, area);
    Window whole(changed.width, changed.height);
    whole.draw(dots, whole.scaler.picture);
    ASSERT_EQ(byparts.pixels, whole.pixels);
}

constexpr Rect cell(int column, int row) {
    return {column * CELL_WIDTH_DOTS, row * CELL_HEIGHT_LINES, CELL_WIDTH_DOTS, CELL_HEIGHT_LINES};
}

INSTANTIATE_TEST_SUITE_P(Windows, ScaleAreaTest,
                         ::testing::Values(Area{"Scale1OneCell", 720, 540, cell(40, 12)},
                                           Area{"Scale1FirstCell", 720, 540, cell(0, 0)},
                                           Area{"Scale1LastCell", 720, 540, cell(79, 24)},
                                           Area{"Scale1OneDot", 720, 540, {100, 101, 1, 1}},
                                           Area{"Scale2Letterboxed", 1920, 1080, cell(13, 7)},
                                           Area{"Scale3ARow", 2160, 1620, {0, 48, 720, 16}},
                                           Area{"SquareWindow", 1000, 1000, cell(79, 0)},
                                           Area{"SmallerThanScale1", 500, 500, cell(7, 3)},
                                           Area{
                                               "SmallerThanScale1Dot", 500, 500, {359, 199, 1, 1}}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(ScaleAreaTest, AtAWholeMultipleEachDotIsASquareOfPixels) {
    std::mt19937 random(11);
    const std::vector<std::uint32_t> dots = randomdots(random);
    for (const int times : {1, 2, 3}) {
        Window window(PICTURE_WIDTH * times, PICTURE_HEIGHT * times);
        ASSERT_EQ(window.scaler.picture.w, SCREEN_WIDTH_DOTS * times);
        window.draw(dots, window.scaler.picture);
        for (int y = 0; y < window.scaler.picture.h; ++y) {
            const Tap &row = window.scaler.rows[static_cast<std::size_t>(y)];
            if (row.weight != 0) {
                continue; // the blended edge of a line
            }
            for (int x = 0; x < window.scaler.picture.w; ++x) {
                ASSERT_EQ(window.pixels[static_cast<std::size_t>(y * window.scaler.width + x)],
                          dots[static_cast<std::size_t>(row.first * SCREEN_WIDTH_DOTS + x / times)])
                    << times << ": " << x << "," << y;
            }
        }
    }
}

// The scaler's tables for the cells give what the taps give for the cells' dots.
TEST(ShownAreaTest, ARunOfCellsShowsWhereItsDotsDo) {
    for (const auto &[width, height] :
         {std::pair{720, 540}, std::pair{1920, 1080}, std::pair{1000, 660}, std::pair{500, 500},
          std::pair{2160, 1620}}) {
        const Scaler scaler = makescaler(width, height);
        for (int row = 0; row < TEXT_ROWS; ++row) {
            for (const auto &[first, last] :
                 {std::pair{0, 0}, std::pair{0, 79}, std::pair{13, 14}, std::pair{79, 79}}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " row " +
                             std::to_string(row) + " cells " + std::to_string(first) + ".." +
                             std::to_string(last));
                EXPECT_EQ(
                    cellsarea(scaler, row, first, last),
                    shownarea(scaler, {first * CELL_WIDTH_DOTS, row * CELL_HEIGHT_LINES,
                                       (last - first + 1) * CELL_WIDTH_DOTS, CELL_HEIGHT_LINES}));
            }
        }
    }
}

// Every pixel of the changed cells' areas, and only those, lies in the rectangles sent.
std::vector<bool> covered(const Scaler &scaler, const Rect *rects, int count) {
    std::vector<bool> pixels(static_cast<std::size_t>(scaler.width * scaler.height));
    for (int i = 0; i < count; ++i) {
        for (int y = rects[i].y; y < rects[i].y + rects[i].h; ++y) {
            for (int x = rects[i].x; x < rects[i].x + rects[i].w; ++x) {
                pixels[static_cast<std::size_t>(y * scaler.width + x)] = true;
            }
        }
    }
    return pixels;
}

TEST(ChangedAreasTest, CoverTheChangedCellsAndJoinAColumnOfThem) {
    std::mt19937 random(5);
    for (const auto &[width, height] :
         {std::pair{720, 540}, std::pair{1920, 1080}, std::pair{1000, 660}, std::pair{500, 500}}) {
        const Scaler scaler = makescaler(width, height);
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // A side of the intro's ring: one rectangle from its first cell to its last.
        ChangedCells side;
        for (int row = 1; row < TEXT_ROWS - 1; ++row) {
            side[static_cast<std::size_t>(row)].set(0);
        }
        const ChangedAreas joined = changedareas(scaler, side);
        ASSERT_EQ(joined.count, 1);
        const Rect top = cellsarea(scaler, 1, 0, 0);
        const Rect bottom = cellsarea(scaler, TEXT_ROWS - 2, 0, 0);
        EXPECT_EQ(joined.rects[0], (Rect{top.x, top.y, top.w, bottom.y + bottom.h - top.y}));
        // Changes anywhere: the rectangles cover what the runs' areas cover, no more.
        for (int round = 0; round < 20; ++round) {
            ChangedCells changed;
            std::vector<Rect> runs;
            for (int row = 0; row < TEXT_ROWS; ++row) {
                for (int column = 0; column < TEXT_COLUMNS; ++column) {
                    if (random() % 4 == 0) {
                        changed[static_cast<std::size_t>(row)].set(
                            static_cast<std::size_t>(column));
                    }
                }
                const Runs rowruns = changedruns(changed[static_cast<std::size_t>(row)]);
                for (int i = 0; i < rowruns.count; ++i) {
                    const ColumnSpan &span = rowruns.spans[static_cast<std::size_t>(i)];
                    runs.push_back(cellsarea(scaler, row, span.first, span.last));
                }
            }
            const ChangedAreas areas = changedareas(scaler, changed);
            EXPECT_LE(areas.count, static_cast<int>(runs.size()));
            EXPECT_EQ(covered(scaler, areas.rects.data(), areas.count),
                      covered(scaler, runs.data(), static_cast<int>(runs.size())));
        }
    }
}

TEST(ShownAreaTest, NoDotsShowNowhere) {
    EXPECT_EQ(shownarea(makescaler(720, 540), Rect{10, 10, 0, 16}), Rect{});
    EXPECT_EQ(shownarea(makescaler(0, 0), cell(0, 0)), Rect{});
}

TEST(ShownAreaTest, ACellAtAWholeMultipleIsItsBlockAndTheBlendedRowsAroundIt) {
    const Scaler scaler = makescaler(1920, 1080); // 1440x1080 at x 240
    const Rect area = shownarea(scaler, cell(2, 0));
    EXPECT_EQ(area.x, 240 + 2 * 9 * 2);
    EXPECT_EQ(area.w, 9 * 2);
    EXPECT_EQ(area.y, 0);
    // 16 lines of 2.7 rows, and the row blended with the next cell's first line.
    EXPECT_GE(area.h, 43);
    EXPECT_LE(area.h, 45);
}

} // namespace
} // namespace tavoline::pc
