#pragma once
// Lane pictures for tests: expected pictures put together from the runs a
// lane is made of, and a pixel-by-pixel comparison that names the first
// differing pixel.
#include <QImage>
#include <QString>
#include <algorithm>

namespace lane_picture {

inline constexpr QRgb blank = qRgb(240, 240, 240);
inline constexpr int low_y = 25;
inline constexpr int high_y = 6;

inline QRgb rgb_of(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & RGB_MASK;
}

// A lane just blanked: blank everywhere but the column x = 0, which keeps the
// pen's colour.
inline QImage blanked(int height, QRgb column_colour, int width = 467)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(blank);
    for (int y = 0; y < height; ++y)
        image.setPixel(0, y, column_colour);
    return image;
}

// Columns x_from .. x_to - 1 of row y, clipped to the picture.
inline void run(QImage& image, int y, int x_from, int x_to, QRgb colour)
{
    for (int x = std::max(x_from, 0); x < std::min(x_to, image.width()); ++x)
        image.setPixel(x, y, colour);
}

// An edge stroke: rows 6 to 25 of column x.
inline void stroke(QImage& image, int x, QRgb colour)
{
    if (x < 0 || x >= image.width())
        return;
    for (int y = high_y; y <= low_y; ++y)
        image.setPixel(x, y, colour);
}

struct Difference {
    int count = 0;
    int x = -1;
    int y = -1;
    QRgb expected = 0;
    QRgb actual = 0;

    QString describe() const
    {
        if (count == 0)
            return QStringLiteral("no difference");
        if (count < 0)
            return QStringLiteral("the pictures differ in size");
        return QStringLiteral("%1 pixels differ, first at (%2, %3): expected #%4, got #%5")
            .arg(count)
            .arg(x)
            .arg(y)
            .arg(expected & RGB_MASK, 6, 16, QLatin1Char('0'))
            .arg(actual & RGB_MASK, 6, 16, QLatin1Char('0'));
    }
};

inline Difference compare(const QImage& actual, const QImage& expected)
{
    Difference difference;
    if (actual.size() != expected.size()) {
        difference.count = -1;
        return difference;
    }
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = rgb_of(expected, x, y);
            const QRgb got = rgb_of(actual, x, y);
            if (want == got)
                continue;
            if (difference.count++ == 0) {
                difference.x = x;
                difference.y = y;
                difference.expected = want;
                difference.actual = got;
            }
        }
    }
    return difference;
}

}  // namespace lane_picture
