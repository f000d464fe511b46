#pragma once

// A plain RGBA pixel buffer, 8 bits per channel, not premultiplied, rows from the top
// of the picture down (as image files store them). What offscreen rendering produces
// and what tests and the resource generator draw into and write out as PNG or TIFF.

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::ui {

class GraphicsContext;

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, Rgba fill = Rgba{});

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ <= 0 || height_ <= 0; }

    // Pixel at column x of row `row`, row 0 at the top. Out of range: transparent.
    Rgba pixel(int x, int row) const;
    void setPixel(int x, int row, Rgba colour);
    // Pixel whose lower-left corner is (x, y) in bottom-left coordinates, the way
    // views address their content: row = height - 1 - y.
    Rgba pixelAtPoint(int x, int y) const { return pixel(x, height_ - 1 - y); }
    void fill(Rgba colour);

    const std::vector<Rgba>& pixels() const { return pixels_; }
    std::vector<Rgba>& pixels() { return pixels_; }

    // Writes a PNG; false (with the reason in *error when given) on failure. // CT
    bool writePNG(const std::string& path, std::string* error = nullptr) const;
    // Writes one TIFF file with one page per bitmap, in order (LZW, RGBA with
    // unassociated alpha): a face image and its double-resolution page. // CT
    static bool writeTIFF(const std::string& path, const std::vector<Bitmap>& pages, std::string* error = nullptr);
    // Reads the first page of any image file the toolkit can load. // CT
    static bool read(const std::string& path, Bitmap& out, std::string* error = nullptr);

    // Draws with a GraphicsContext into a fresh transparent bitmap of
    // size × scale pixels; the drawing sees size in points, origin bottom-left. // CT
    static Bitmap draw(Size size, double scale, const std::function<void(GraphicsContext&)>& drawing);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Rgba> pixels_;
};

}
