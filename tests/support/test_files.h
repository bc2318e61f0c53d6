#pragma once
// Small helpers for tests that write, read and fail on files.
#include "platform/failure.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace test_support {

// Runs one step and gives the failure text, or "" when it succeeded.
template <typename Step>
QString failure_of(Step step)
{
    try {
        step();
    } catch (const Failure& failure) {
        return failure.text();
    }
    return {};
}

inline QByteArray contents(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void put_file(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

}  // namespace test_support
