#pragma once
// A top-level window with a fixed client area in which controls sit at
// absolute pixel positions, optionally with a menu bar above the client area.
#include <QMainWindow>
#include <functional>

class QEventLoop;

namespace tk {

class Form : public QMainWindow {
    Q_OBJECT
public:
    Form(const QString& caption, int client_width, int client_height, QWidget* parent = nullptr);

    QWidget* client() const { return client_; }
    // Shows the window modal to the application; returns when it is closed.
    // The window keeps its state for the next showing.
    void show_modal();

    std::function<void()> on_show;   // every time the window is shown
    std::function<void()> on_close;  // the window is about to close

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* client_;
    QEventLoop* modal_loop_ = nullptr;
    bool centred_ = false;
};

}  // namespace tk
