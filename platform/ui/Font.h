#pragma once

// A font by family name and size in points, with a named fallback family used when
// the first one is not installed, so a face designed around a particular typeface
// still shows readable text on a machine without it.

#include <string>

namespace quorvel::ui {

class Font {
public:
    static constexpr const char* kDefaultFallbackFamily = "DejaVu Sans Condensed";

    Font() : Font("DejaVu Sans", 13.0) {}
    Font(std::string family, double pointSize, std::string fallbackFamily = kDefaultFallbackFamily);

    const std::string& family() const { return family_; }
    const std::string& fallbackFamily() const { return fallbackFamily_; }
    double pointSize() const { return pointSize_; }
    // The family text is drawn with: family() when installed, else the fallback. // CT
    std::string resolvedFamily() const;

    // Whether the font database knows the family (needs the application). // CT
    static bool isFamilyInstalled(const std::string& family);

private:
    std::string family_;
    std::string fallbackFamily_;
    double pointSize_;
};

}
