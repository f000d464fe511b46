#pragma once

// Small views and pictures shared by the toolkit's tests.

#include "platform/ui/Bitmap.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::ui::test {

// A view that draws with a callable.
class DrawingView : public View {
public:
    DrawingView(const Rect& frame, std::function<void(const Rect&, GraphicsContext&)> drawing)
        : View(frame), drawing_(std::move(drawing))
    {
    }
    void drawRect(const Rect& rect, GraphicsContext& context) override { drawing_(rect, context); }

private:
    std::function<void(const Rect&, GraphicsContext&)> drawing_;
};

// A bitmap of horizontal bands, rowsEach rows of each colour, the first at the top.
inline Bitmap bands(int width, const std::vector<Rgba>& colours, int rowsEach)
{
    Bitmap b(width, rowsEach * static_cast<int>(colours.size()));
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, row, colours[static_cast<std::size_t>(row / rowsEach)]);
    return b;
}

inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};
inline constexpr Rgba kNone{0, 0, 0, 0};

// Files the tests write: pictures to look at and images to read back.
inline std::string outputPath(const std::string& name)
{
    const std::string folder = std::string(QUORVEL_BINARY_DIR) + "/pictures/ui";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

}
