#pragma once
// A progress bar whose position is held inside its range.
#include <QProgressBar>

namespace tk {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    ProgressBar(QWidget* parent, int left, int top, int width, int height);

    int min() const { return min_; }
    int max() const { return max_; }
    int position() const { return position_; }
    void set_min(int value);
    void set_max(int value);
    void set_position(int value);

private:
    void sync_view();
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

}  // namespace tk
