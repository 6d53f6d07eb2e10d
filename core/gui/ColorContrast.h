#pragma once
// Contrast of colours, for what a user must be able to see and read.
#include <QColor>
#include <QList>

// The contrast ratio of two colours, 1 (the same) to 21 (black on white),
// from their relative luminance (sRGB).
double ColorContrast(const QColor& A, const QColor& B);
// Text stays Text where it reads against every one of Backgrounds (a ratio
// of at least MinRatio), else black or white, whichever reads better.
QColor ReadableTextColor(const QColor& Text, const QList<QColor>& Backgrounds, double MinRatio = 4.5);
