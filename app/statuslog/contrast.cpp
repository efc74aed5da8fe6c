#include "app/statuslog/contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linearChannel(double srgb)
{
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

// Black and white reach the same contrast against a luminance of about 0.179.
constexpr double EqualContrastLuminance = 0.179;

}  // namespace

double relativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDarkBackground(const QColor& background)
{
    return relativeLuminance(background) < EqualContrastLuminance;
}

QColor readableOn(const QColor& colour, const QColor& background, double minimum)
{
    if (contrastRatio(colour, background) >= minimum) {
        return colour.toRgb();
    }
    // Step the HSL lightness away from the background, one level at a time,
    // so the hue and saturation stay and the change is as small as it can be.
    const QColor hsl = colour.toHsl();
    const int step = isDarkBackground(background) ? 1 : -1;
    QColor shade = colour;
    for (int lightness = hsl.lightness() + step; lightness >= 0 && lightness <= 255; lightness += step) {
        shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness);
        if (contrastRatio(shade, background) >= minimum) {
            break;
        }
    }
    return shade.toRgb();
}
