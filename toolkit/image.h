#pragma once
// A picture control. It either shows a loaded picture or owns a retained
// drawing surface of its own size, which it shows as it was last drawn.
#include "toolkit/canvas.h"

#include <QImage>
#include <QWidget>

namespace tk {

class Image : public QWidget {
    Q_OBJECT
public:
    Image(QWidget* parent, int left, int top, int width, int height);

    Canvas& canvas() { return canvas_; }
    const QImage& picture() { return canvas_.image(); }  // with queued drawing done
    bool load_picture(const QString& path);  // JPEG, PNG, GIF...

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surface_;
    Canvas canvas_;
};

}  // namespace tk
