#pragma once

// Images from files (TIFF, PNG, JPEG and whatever else the image plug-ins read) or
// from bitmaps. An image has representations (the pages of a TIFF): the first one
// sets its logical pixel size, and a later page of exactly twice that size is kept
// as a double-resolution representation, drawn instead of the first where the
// output has two or more device pixels per point. The logic sees the first page
// only; sharpness on high-density screens comes for free.
//
// The drawing size (in points) starts as the first representation's pixel size and
// can be set; source rectangles of drawInRect are in that drawing size, origin at
// the image's bottom-left corner.

#include "platform/ui/Bitmap.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::ui {

class GraphicsContext;

// Values are those of the compositing operations hosts know: 0 clear, 1 copy, 2
// source-over.
enum class CompositingOperation : int { Clear = 0, Copy = 1, SourceOver = 2 };

struct ImageRep {
    int pixelsWide = 0;
    int pixelsHigh = 0;
};

class Image {
public:
    // Null when the file does not exist or holds no readable image. // CT
    static std::shared_ptr<Image> fromFile(const std::string& path);
    // An image of the given pages (first: logical size; optional second: double
    // resolution). Null when there is no non-empty first page. // CT
    static std::shared_ptr<Image> fromBitmaps(std::vector<Bitmap> pages);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Every page that was read, the first one first. Never empty.
    const std::vector<ImageRep>& representations() const { return representations_; }
    // Whether a double-resolution page was found and will be used where it helps.
    bool hasDoubleResolutionRepresentation() const;

    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }

    // Draws the part fromRect of the image (points of the drawing size, origin
    // bottom-left) scaled into inRect of the context, with the compositing operation
    // at the fraction 0 to 1 of full opacity. A fromRect of zero width and zero
    // height means the whole image. The part of fromRect outside the image draws
    // nothing. // CT
    void drawInRect(GraphicsContext& context, const Rect& inRect, const Rect& fromRect,
                    CompositingOperation operation, double fraction) const;

    // Internal to the toolkit: images are made by fromFile and fromBitmaps.
    struct Impl;
    explicit Image(std::unique_ptr<Impl> impl);
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    std::vector<ImageRep> representations_;
    Size size_;
};

}
