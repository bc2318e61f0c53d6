#pragma once
// The one error type of the program: an operation that fails throws a Failure
// carrying the German text the user is shown. In the window the program's
// handlers catch nothing: the control layer's handler dispatcher catches it at
// each handler's boundary and shows the error box. Elsewhere it is caught only
// where it ends up: zelvorant-cli and zelvorant-release print it and exit 1,
// and a few places give it a text of their own before passing it on (a fetch
// ends its request with it, an export names its output file).
#include <QString>
#include <exception>

class Failure : public std::exception {
public:
    explicit Failure(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString text_;
    QByteArray utf8_;
};
