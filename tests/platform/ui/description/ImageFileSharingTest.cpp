/*
 * Checks that images loaded from one path are separate objects and that each load reflects the
 * file as it is at that moment. The single test writes a TIFF, loads it twice, resizes one image,
 * then rewrites and finally removes the file, loading again after each change.
 */
#include "platform/ui/Bitmap.h"
#include "platform/ui/Image.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::ui {
namespace {

Bitmap plain(int w, int h, Rgba c) { return Bitmap(w, h, c); }

TEST(ImageFiles, ImagesOfOneFileKeepTheirOwnSizeAndAChangedFileIsReadAgain)
{
    const quorvel::test::ScratchFolder scratch;
    const std::string path = scratch.file("shared-strip.tiff");
    ASSERT_TRUE(Bitmap::writeTIFF(path, {plain(4, 8, Rgba{255, 0, 0, 255}), plain(8, 16, Rgba{255, 0, 0, 255})}));

    auto a = Image::fromFile(path);
    auto b = Image::fromFile(path);
    ASSERT_TRUE(a && b);
    // Distinct objects are required because setSize on one must not alter the other.
    EXPECT_NE(a, b);
    EXPECT_TRUE(b->hasDoubleResolutionRepresentation());
    a->setSize(Size{90, 22860});
    EXPECT_EQ(b->size(), (Size{4, 8})) << "each image has its own drawing size";
    EXPECT_EQ(b->representations().front().pixelsHigh, 8);

    // Rewritten while the first images live: the next image shows the new file.
    ASSERT_TRUE(Bitmap::writeTIFF(path, {plain(6, 12, Rgba{0, 255, 0, 255})}));
    auto c = Image::fromFile(path);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->representations().front().pixelsWide, 6);
    EXPECT_FALSE(c->hasDoubleResolutionRepresentation());
    // The older image keeps the page it was loaded with, 4 pixels wide, although the file now
    // holds one of 6.
    EXPECT_EQ(a->representations().front().pixelsWide, 4);

    std::filesystem::remove(path);
    EXPECT_EQ(Image::fromFile(path), nullptr) << "a file that is gone is gone";
}

} // namespace
} // namespace quorvel::ui
