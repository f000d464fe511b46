/*
 * Stores pixels in a row-major vector and moves them to and from Qt images, PNG files and
 * multi-page TIFFs. PNG writing, image reading and offscreen painting go through toQImage or
 * fromQImage, which fix the channel order, while TIFF writing reads pixels directly and hands
 * scanlines to libtiff. Bitmap::draw wraps paintOffscreen, giving the caller a GraphicsContext
 * over a QPainter and returning the result as a Bitmap. File operations report failure through a
 * false result and an optional message.
 */
#include "platform/ui/Bitmap.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/QtInternal.h"

#include <QImageReader>
#include <QImageWriter>

#include <tiffio.h>

#include <cmath>

namespace quorvel::ui {

// Negative dimensions become 0. The pixel count uses the clamped members, so width_ and height_
// must stay declared before pixels_. Widening before the multiplication keeps a large product from
// overflowing int.
Bitmap::Bitmap(int width, int height, Rgba fill)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill)
{
}

Rgba Bitmap::pixel(int x, int row) const
{
    if (x < 0 || row < 0 || x >= width_ || row >= height_)
        return Rgba{};
    // Row-major index: with width 4, x 1 in row 2 is element 2 * 4 + 1 = 9.
    return pixels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Bitmap::setPixel(int x, int row, Rgba colour)
{
    if (x < 0 || row < 0 || x >= width_ || row >= height_)
        return;
    pixels_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
}

void Bitmap::fill(Rgba colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

// A bitmap with a zero dimension gives a null QImage. RGBA8888 fixes the byte order in memory as
// r, g, b, a on any machine, so the bytes can be written one by one.
QImage toQImage(const Bitmap& bitmap)
{
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_RGBA8888);
    for (int row = 0; row < bitmap.height(); ++row) {
        auto* line = image.scanLine(row);
        for (int x = 0; x < bitmap.width(); ++x) {
            const Rgba p = bitmap.pixel(x, row);
            line[4 * x + 0] = p.r;
            line[4 * x + 1] = p.g;
            line[4 * x + 2] = p.b;
            line[4 * x + 3] = p.a;
        }
    }
    return image;
}

Bitmap fromQImage(const QImage& source)
{
    // Conversion also divides colour by alpha when the source is premultiplied, as
    // paintOffscreen's image is.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    Bitmap bitmap(image.width(), image.height());
    for (int row = 0; row < image.height(); ++row) {
        const auto* line = image.constScanLine(row);
        for (int x = 0; x < image.width(); ++x)
            bitmap.setPixel(x, row, Rgba{line[4 * x + 0], line[4 * x + 1], line[4 * x + 2], line[4 * x + 3]});
    }
    return bitmap;
}

bool Bitmap::writePNG(const std::string& path, std::string* error) const
{
    QImageWriter writer(toQString(path), "png");
    if (writer.write(toQImage(*this)))
        return true;
    if (error)
        *error = "cannot write " + path + ": " + toStdString(writer.errorString());
    return false;
}

bool Bitmap::read(const std::string& path, Bitmap& out, std::string* error)
{
    QImageReader reader(toQString(path));
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = "cannot read " + path + ": " + toStdString(reader.errorString());
        return false;
    }
    // Assigned only after a successful read, so a failure leaves the caller's bitmap untouched.
    out = fromQImage(image);
    return true;
}

bool Bitmap::writeTIFF(const std::string& path, const std::vector<Bitmap>& pages, std::string* error)
{
    // Always returns false, so a caller can report and return in one statement.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot write " + path + ": " + why;
        return false;
    };
    if (pages.empty())
        return fail("no pages to write");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        return fail("the file cannot be created");
    bool ok = true;
    for (const Bitmap& page : pages) {
        if (page.isEmpty()) {
            ok = false;
            break;
        }
        // Premultiplied (associated) alpha, as image readers expect of RGBA TIFFs.
        const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height()));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // The default strip size is computed from the width and sample layout, so those tags must
        // be set first.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        std::vector<uint8_t> line(static_cast<std::size_t>(page.width()) * 4);
        for (int row = 0; row < page.height() && ok; ++row) {
            for (int x = 0; x < page.width(); ++x) {
                const Rgba p = page.pixel(x, row);
                // Adding 127 rounds to nearest: c 3 at alpha 128 gives (384 + 127) / 255 = 2,
                // where plain division would give 1.
                auto premultiply = [&](uint8_t c) { return static_cast<uint8_t>((c * p.a + 127) / 255); };
                line[4 * x + 0] = premultiply(p.r);
                line[4 * x + 1] = premultiply(p.g);
                line[4 * x + 2] = premultiply(p.b);
                line[4 * x + 3] = p.a;
            }
            ok = TIFFWriteScanline(tiff, line.data(), static_cast<uint32_t>(row), 0) >= 0;
        }
        // Writing the directory finishes this page and starts an empty one, which is why every tag
        // is set again per page.
        if (!ok || !TIFFWriteDirectory(tiff)) {
            ok = false;
            break;
        }
    }
    TIFFClose(tiff);
    return ok ? true : fail("writing a page failed");
}

Bitmap paintOffscreen(Size size, double scale, const std::function<void(QPainter&)>& paint)
{
    // Rounds up so a fractional edge still gets a pixel: 10.5 points at scale 1.5 is 15.75, hence
    // 16.
    const int w = static_cast<int>(std::ceil(size.width * scale));
    const int h = static_cast<int>(std::ceil(size.height * scale));
    if (w <= 0 || h <= 0)
        return Bitmap{};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in points while the image holds scaled pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read back.
        QPainter painter(&image);
        paint(painter);
    }
    return fromQImage(image);
}

Bitmap Bitmap::draw(Size size, double scale, const std::function<void(GraphicsContext&)>& drawing)
{
    return paintOffscreen(size, scale, [&](QPainter& painter) {
        // The matrix maps y to size.height - y, putting the origin bottom-left: at height 20, y 5
        // lands 15 below the top.
        GraphicsContext::Impl impl{painter, QTransform(1, 0, 0, -1, 0, size.height), scale, {}};
        GraphicsContext context(impl);
        guarded("drawing into a bitmap", [&] { drawing(context); });
        // Unwinds states the drawing saved but did not restore, while painter and context still
        // exist.
        while (!impl.saved.empty())
            context.restoreGState();
    });
}

}
