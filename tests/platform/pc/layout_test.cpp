#include "platform/pc/layout.h"

#include <gtest/gtest.h>
#include <string>

namespace tavoline::pc {
namespace {

struct Scale {
    const char *name;
    int width;
    int height;
    int scale;
};

class WholeScaleTest : public ::testing::TestWithParam<Scale> {};

TEST_P(WholeScaleTest, IsTheLargestWholeMultipleOfTheFourThirdsPictureThatFits) {
    EXPECT_EQ(wholescale(GetParam().width, GetParam().height), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WholeScaleTest,
    ::testing::Values(Scale{"Exactly720x540", 720, 540, 1}, Scale{"Laptop1280x800", 1280, 800, 1},
                      Scale{"FullHd", 1920, 1080, 2}, Scale{"FullHdLessAPanel", 1920, 1050, 1},
                      Scale{"Wqhd", 2560, 1440, 2}, Scale{"UltraHd", 3840, 2160, 4},
                      Scale{"SmallerThanOne", 640, 480, 1}, Scale{"Nothing", 0, 0, 1}),
    [](const auto &p) { return std::string(p.param.name); });

struct Letterbox {
    const char *name;
    int width;
    int height;
    Rect picture;
};

class PictureRectTest : public ::testing::TestWithParam<Letterbox> {};

TEST_P(PictureRectTest, IsCentredAtFourThirds) {
    EXPECT_EQ(picturerect(GetParam().width, GetParam().height), GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PictureRectTest,
    ::testing::Values(Letterbox{"Scale1Exactly", 720, 540, {0, 0, 720, 540}},
                      Letterbox{"FullHdFullScreen", 1920, 1080, {240, 0, 1440, 1080}},
                      Letterbox{"SquareWindow", 1000, 1000, {140, 230, 720, 540}},
                      Letterbox{"JustBelowScale2", 1439, 1080, {359, 270, 720, 540}},
                      Letterbox{"SmallTall", 500, 500, {0, 62, 500, 375}},
                      Letterbox{"SmallWide", 800, 300, {200, 0, 400, 300}},
                      Letterbox{"Empty", 0, 0, {0, 0, 0, 0}}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(PictureRectTest, AlwaysFitsAndKeepsTheShape) {
    for (int width = 1; width <= 3000; width += 37) {
        for (int height = 1; height <= 2000; height += 41) {
            const Rect r = picturerect(width, height);
            ASSERT_LE(r.x + r.w, width);
            ASSERT_LE(r.y + r.h, height);
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            // 4:3 to within the one pixel that rounding may take off
            ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 4) << width << "x" << height;
            // no larger 4:3 picture fits along the side that limits it
            ASSERT_TRUE(r.w + 4 > width || r.h + 3 > height || r.w % PICTURE_WIDTH == 0)
                << width << "x" << height;
        }
    }
}

TEST(WholeRepeatTest, IsTheFewestWholeRepeatsOfTheDotsThatReach) {
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 400), 1);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 540), 2);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 800), 2);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 801), 3);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 1080), 3);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 2160), 6);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 100), 1);
    EXPECT_EQ(wholerepeat(SCREEN_HEIGHT_LINES, 0), 1);
    EXPECT_EQ(wholerepeat(SCREEN_WIDTH_DOTS, 1440), 2) << "a whole multiple";
    EXPECT_EQ(wholerepeat(SCREEN_WIDTH_DOTS, 500), 1);
}

} // namespace
} // namespace tavoline::pc
