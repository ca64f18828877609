// The artwork drawn at build time: every picture the program names comes as an icon at the
// picture's own size and at twice that, and shows something.
#include "res/Assets.h"
#include "res/Icons.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

struct IconCase {
    const char* path;
    QSize size;  // the SVG picture's own size
};

class IconsTest : public testing::TestWithParam<IconCase> {};

bool ShowsSomething(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

TEST_P(IconsTest, IsDrawnAtItsSizeAndTwiceThat)
{
    const QIcon icon = res::Icon(GetParam().path);
    ASSERT_FALSE(icon.isNull()) << GetParam().path;
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(GetParam().size)) << GetParam().path;
    EXPECT_TRUE(sizes.contains(GetParam().size * 2)) << GetParam().path;
    const QImage drawn = icon.pixmap(GetParam().size).toImage();
    EXPECT_EQ(drawn.size(), GetParam().size);
    EXPECT_TRUE(ShowsSomething(drawn)) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
        Assets, IconsTest,
        testing::Values(
                // the window icon
                IconCase{res::kAppIconPath, {64, 64}},
                // the picker's command bar
                IconCase{res::kPickOkIconPath, {32, 30}}, IconCase{res::kPickCancelIconPath, {32, 30}},
                IconCase{res::kViewSplitIconPath, {32, 30}}, IconCase{res::kViewFoldersIconPath, {32, 30}},
                IconCase{res::kViewListIconPath, {32, 30}},
                // the list header's sort marks
                IconCase{res::kSortAscendingIconPath, {16, 16}},
                IconCase{res::kSortDescendingIconPath, {16, 16}}));

TEST(IconTest, PictureThatIsNotThereGivesANullIcon)
{
    EXPECT_TRUE(res::Icon(":/icons/no-such-picture.svg").isNull());
}

}  // namespace
