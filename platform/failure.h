#pragma once
// The one error type of the program: an operation that fails throws a Failure
// carrying the German text the user is shown. Only the handler dispatcher of
// the control layer catches it.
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
