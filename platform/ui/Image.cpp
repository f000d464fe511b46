#include "platform/ui/Image.h"

#include "platform/ui/QtInternal.h"

#include <QFile>
#include <QImageReader>

#include <tiffio.h>

#include <cstdio>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace quorvel::ui {

namespace {

std::shared_ptr<Image> makeImage(QImage first, QImage second);
std::shared_ptr<Image> readImageFile(const std::string& path);

bool isTiff(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char magic[4] = {};
    const bool read = std::fread(magic, 1, 4, file) == 4;
    std::fclose(file);
    return read && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                    (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42));
}

void quietTiffWarnings(const char*, const char*, va_list) {}

// The first two pages of a TIFF, read with libtiff itself: the image plug-in's page
// stepping does not reliably reach a second page.
std::vector<QImage> readTiffPages(const std::string& path)
{
    std::vector<QImage> pages;
    const TIFFErrorHandler previous = TIFFSetWarningHandler(quietTiffWarnings);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff != nullptr) {
        do {
            uint32_t w = 0, h = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
            if (w == 0 || h == 0 || w > 32768 || h > 65536)
                break;
            QImage page(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
            if (page.isNull())
                break;  // no memory for a page that large
            // RGBA images come back with associated (premultiplied) alpha, as
            // bytes R, G, B, A of each 32-bit word on this little-endian machine.
            if (!TIFFReadRGBAImageOriented(tiff, w, h, reinterpret_cast<uint32_t*>(page.bits()), ORIENTATION_TOPLEFT, 0))
                break;
            pages.push_back(std::move(page));
        } while (pages.size() < 2 && TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    TIFFSetWarningHandler(previous);
    return pages;
}

}

Image::Image(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
    representations_.push_back(ImageRep{impl_->first.width(), impl_->first.height()});
    if (!impl_->double_.isNull())
        representations_.push_back(ImageRep{impl_->double_.width(), impl_->double_.height()});
    size_ = Size{static_cast<double>(impl_->first.width()), static_cast<double>(impl_->first.height())};
}

Image::~Image() = default;

bool Image::hasDoubleResolutionRepresentation() const { return !impl_->double_.isNull(); }

namespace {

// Images of one file share their decoded pages while any of them lives: an editor face
// shows the same knob strip sixteen times, and decoding it (two pages, tens of
// megabytes) once per knob would cost a second and hundreds of megabytes. Each image
// keeps its own drawing size. A file that changed on disk is read again.
struct SharedFile {
    std::weak_ptr<Image> image;
    struct timespec modified;
    off_t size;
};

std::mutex gSharedFilesMutex;
std::map<std::string, SharedFile> gSharedFiles;

bool sameFile(const SharedFile& shared, const struct stat& now)
{
    return shared.size == now.st_size && shared.modified.tv_sec == now.st_mtim.tv_sec &&
           shared.modified.tv_nsec == now.st_mtim.tv_nsec;
}

} // namespace

std::shared_ptr<Image> Image::fromFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    struct stat now {};
    const bool exists = ::stat(path.c_str(), &now) == 0;
    if (exists) {
        std::lock_guard<std::mutex> lock(gSharedFilesMutex);
        const auto it = gSharedFiles.find(path);
        if (it != gSharedFiles.end() && sameFile(it->second, now)) {
            if (std::shared_ptr<Image> live = it->second.image.lock())
                return std::make_shared<Image>(std::make_unique<Impl>(live->impl()));
        }
    }
    std::shared_ptr<Image> image = readImageFile(path);
    if (image && exists) {
        std::lock_guard<std::mutex> lock(gSharedFilesMutex);
        gSharedFiles[path] = SharedFile{image, now.st_mtim, now.st_size};
    }
    return image;
}

namespace {

std::shared_ptr<Image> readImageFile(const std::string& path)
{
    if (isTiff(path)) {
        std::vector<QImage> pages = readTiffPages(path);
        if (pages.empty())
            return nullptr;
        return makeImage(std::move(pages[0]), pages.size() > 1 ? std::move(pages[1]) : QImage());
    }
    QImageReader reader(toQString(path));
    QImage first = reader.read();
    if (first.isNull())
        return nullptr;
    QImage second;
    if (reader.jumpToNextImage())
        second = reader.read();
    return makeImage(std::move(first), std::move(second));
}

} // namespace

std::shared_ptr<Image> Image::fromBitmaps(std::vector<Bitmap> pages)
{
    if (pages.empty() || pages.front().isEmpty())
        return nullptr;
    QImage second;
    if (pages.size() > 1)
        second = toQImage(pages[1]);
    return makeImage(toQImage(pages.front()), std::move(second));
}

namespace {

std::shared_ptr<Image> makeImage(QImage first, QImage second)
{
    auto impl = std::make_unique<Image::Impl>();
    impl->first = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Only a page of exactly twice the first one's size is a sharper copy of it;
    // anything else in the file is not drawn.
    if (!second.isNull() && second.width() == 2 * first.width() && second.height() == 2 * first.height())
        impl->double_ = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return std::make_shared<Image>(std::move(impl));
}

}

}
