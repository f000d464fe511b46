/*
 * Turns a drawing callback into a TIFF with a 1x and a 2x page. writeArtwork runs the callback
 * twice through renderPage, and writeTwoPageTiff opens the file and has writePage add each image
 * as a directory of its own. The callback draws in points both times; only the painter's scale
 * differs.
 */
#include "TiffPages.h"

#include <QPainter>

#include <tiffio.h>

#include <cstdio>

namespace facegen {

QImage renderPage(int width, int height, int scale, const Artwork& art)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With a ratio of 1 the painter's only scaling is the one set below.
    image.setDevicePixelRatio(1.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.scale(scale, scale);
    art(painter);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

namespace {

// Converting to RGBA8888 also undoes the premultiplied alpha of renderPage, which the unassociated
// alpha tag requires.
bool writePage(TIFF* tiff, const QImage& source, int pageIndex, float pixelsPerInch)
{
    // Unassociated alpha in RGBA byte order, exactly what QImage's RGBA8888 holds.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(pageIndex), uint16_t(2));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Compression is set before the predictor, because libtiff accepts the predictor tag only once
    // a codec that supports it is chosen.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default strip size is worked out from the length of a row, so width, bit depth and
    // sample count have to be set by now.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, pixelsPerInch);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, pixelsPerInch);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Quorvel face generator");
    for (int row = 0; row < image.height(); ++row) {
        // libtiff does not write through the pointer, but its signature is not const.
        auto* line = const_cast<uchar*>(image.constScanLine(row));
        if (TIFFWriteScanline(tiff, line, uint32_t(row), 0) < 0)
            return false;
    }
    // Finishes this page; the tags set after it belong to a new one.
    return TIFFWriteDirectory(tiff) != 0;
}

} // namespace

bool writeTwoPageTiff(const QString& path, const QImage& page1x, const QImage& page2x)
{
    const QByteArray name = path.toLocal8Bit();
    TIFF* tiff = TIFFOpen(name.constData(), "w");
    if (tiff == nullptr) {
        std::fprintf(stderr, "quorvel-facegen: cannot create '%s'\n", name.constData());
        return false;
    }
    // If the first page fails, the second is not tried. Doubling the density keeps the printed
    // size equal: 90 pixels at 72 per inch and 180 at 144 are both 1.25 inches.
    const bool ok = writePage(tiff, page1x, 0, 72.0f) && writePage(tiff, page2x, 1, 144.0f);
    TIFFClose(tiff);
    if (!ok)
        std::fprintf(stderr, "quorvel-facegen: writing '%s' failed\n", name.constData());
    return ok;
}

bool writeArtwork(const QString& path, int width, int height, const Artwork& art)
{
    return writeTwoPageTiff(path, renderPage(width, height, 1, art), renderPage(width, height, 2, art));
}

} // namespace facegen
