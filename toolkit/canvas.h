#pragma once
// A retained drawing surface with the classic GDI conventions: a line from
// MoveTo to LineTo leaves its end pixel unset; Rectangle(x1, y1, x2, y2) draws
// its outline with the pen on the columns x1 and x2 - 1 and rows y1 and
// y2 - 1 and fills the inside with the brush; everything is clipped to the
// surface. Pen width is one pixel.
#include <QColor>
#include <QImage>
#include <functional>

namespace tk {

class Canvas {
public:
    explicit Canvas(QImage& image) : image_(image) {}

    void set_pen_color(const QColor& color) { pen_ = color.rgb(); }
    QRgb pen_color() const { return pen_; }
    void set_brush_color(const QColor& color) { brush_ = color.rgb(); }
    void set_brush_solid(bool solid) { brush_solid_ = solid; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);

    // Direct pixel runs for axis-parallel lines, clipped; end exclusive.
    void horizontal_run(int y, int x_from, int x_to, QRgb color);
    void vertical_run(int x, int y_from, int y_to, QRgb color);

    QImage& image() { return image_; }
    std::function<void()> on_change;

private:
    void set_pixel(int x, int y, QRgb color);
    void changed();

    QImage& image_;
    QRgb pen_ = qRgb(0, 0, 0);
    QRgb brush_ = qRgb(255, 255, 255);
    bool brush_solid_ = true;
    int pen_x_ = 0;
    int pen_y_ = 0;
};

}  // namespace tk
