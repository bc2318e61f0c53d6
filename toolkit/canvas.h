#pragma once
// A retained drawing surface with the classic GDI conventions: a line from
// MoveTo to LineTo leaves its end pixel unset; Rectangle(x1, y1, x2, y2) draws
// its outline with the pen on the columns x1 and x2 - 1 and rows y1 and
// y2 - 1 and fills the inside with the brush; everything is clipped to the
// surface. Pen width is one pixel.
//
// Drawing can also be queued: it then runs once, when the surface is next
// read or shown, with the pen and brush it was queued with. Work that repaints
// every pixel drops what was queued before it, so a picture drawn twice
// before anyone looks at it is produced once.
#include <QColor>
#include <QImage>
#include <functional>
#include <vector>

namespace tk {

class Canvas {
public:
    explicit Canvas(QImage& image) : image_(image) {}

    void set_pen_color(const QColor& color) { tools_.pen = color.rgb(); }
    QRgb pen_color() const { return tools_.pen; }
    void set_brush_color(const QColor& color) { tools_.brush = color.rgb(); }
    void set_brush_solid(bool solid) { tools_.brush_solid = solid; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int x1, int y1, int x2, int y2);

    // Direct pixel runs for axis-parallel lines, clipped; end exclusive.
    void horizontal_run(int y, int x_from, int x_to, QRgb color);
    void vertical_run(int x, int y_from, int y_to, QRgb color);

    // Queued drawing. An operation draws only; it must not change the pen,
    // the brush or the pen position.
    using Operation = std::function<void(Canvas&)>;
    void draw_later(Operation operation);
    void repaint_all_later(Operation operation);  // the operation sets every pixel
    void flush();                                 // runs what is queued

    // The surface with everything queued drawn.
    QImage& image();
    std::function<void()> on_change;

private:
    struct Tools {
        QRgb pen = qRgb(0, 0, 0);
        QRgb brush = qRgb(255, 255, 255);
        bool brush_solid = true;
        int pen_x = 0;
        int pen_y = 0;
    };
    struct Queued {
        Operation operation;
        Tools tools;
    };

    void set_pixel(int x, int y, QRgb color);
    void changed();

    QImage& image_;
    Tools tools_;
    std::vector<Queued> queued_;
    bool flushing_ = false;
};

}  // namespace tk
