/*
 * Implements the fixed-size top-level window and its modal showing, which runs a nested event loop
 * that closeEvent ends.
 */
#include "toolkit/form.h"

#include "toolkit/handler.h"
#include "toolkit/style.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace tk {

Form::Form(const QString& caption, int client_width, int client_height, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), client_(new QWidget(this))
{
    load_application_fonts();
    setWindowTitle(caption);
    client_->setFixedSize(client_width, client_height);
    set_background(client_, Qt::white);
    setCentralWidget(client_);
    // The fixed-size constraint makes the window fit the client area plus any menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form::show_modal()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    modal_loop_ = &loop;
    // Blocks here, with events still handled, until closeEvent quits this loop.
    loop.exec();
    modal_loop_ = nullptr;
    setWindowModality(Qt::NonModal);
}

void Form::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only shows driven by the program count: the window is centred once, on the first of them,
    // and on_show runs on each.
    if (!event->spontaneous()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!centred_ && screen)
            move(screen->availableGeometry().center() - rect().center());
        centred_ = true;
        run_handler(on_show);
    }
}

void Form::closeEvent(QCloseEvent* event)
{
    run_handler(on_close);
    QMainWindow::closeEvent(event);
    if (modal_loop_)
        modal_loop_->quit();
}

}  // namespace tk
