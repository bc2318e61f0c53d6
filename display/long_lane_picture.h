#pragma once
// A long capture's lane drawn from what its columns show, in the main
// window's lane style: low on row 25, high on row 6, a change as a stroke
// between them; columns that show nothing are left alone.
#include "display/long_capture_store.h"

#include <QImage>

void render_long_lane(QImage& lane, QRgb color, const ColumnShows* shows, int width);
