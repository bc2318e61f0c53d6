#include "toolkit/image.h"

#include <QPainter>

namespace tk {

Image::Image(QWidget* parent, int left, int top, int width, int height)
    : QWidget(parent), surface_(width, height, QImage::Format_RGB32), canvas_(surface_)
{
    setGeometry(left, top, width, height);
    surface_.fill(Qt::white);
    setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_.on_change = [this] { update(); };
}

bool Image::load_picture(const QString& path)
{
    QImage loaded;
    if (!loaded.load(path))
        return false;
    canvas_.flush();  // what was drawn before comes before the picture
    surface_ = loaded.convertToFormat(loaded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The window's background shows through transparent parts of the picture
    // and beside a picture smaller than the control.
    setAttribute(Qt::WA_OpaquePaintEvent, !surface_.hasAlphaChannel() && surface_.width() >= width() &&
                                              surface_.height() >= height());
    update();
    return true;
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_.image());
}

}  // namespace tk
