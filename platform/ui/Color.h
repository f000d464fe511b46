#pragma once

// Device-RGB colours: red, green, blue and alpha on a 0 to 1 scale, not premultiplied.

namespace quorvel::ui {

struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    static constexpr Color deviceRGB(double red, double green, double blue, double alpha)
    {
        return Color{red, green, blue, alpha};
    }
    static constexpr Color black() { return Color{0.0, 0.0, 0.0, 1.0}; }
    static constexpr Color white() { return Color{1.0, 1.0, 1.0, 1.0}; }
    static constexpr Color clear() { return Color{0.0, 0.0, 0.0, 0.0}; }

    friend bool operator==(const Color&, const Color&) = default;
};

}
