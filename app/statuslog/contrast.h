#pragma once

#include <QColor>

// Colour contrast as WCAG 2 defines it, and shades that reach a given ratio.

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(const QColor& first, const QColor& second);

// True for a background that light text reads better on than dark text.
bool isDarkBackground(const QColor& background);

// The contrast ratio WCAG asks of ordinary text (level AA).
inline constexpr double ReadableContrast = 4.5;

// `colour` itself when it reaches `minimum` against `background`; otherwise the
// nearest shade of the same hue and saturation that does, darker on a light
// background and lighter on a dark one.
QColor readableOn(const QColor& colour, const QColor& background, double minimum = ReadableContrast);
