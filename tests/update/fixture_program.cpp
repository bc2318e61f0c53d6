// A stand-in for the program file in the update tests: it prints the version
// record and the publisher settings of its own image, and with
// ZV_FIXTURE_REPORT set appends how it was started (version, current folder,
// arguments) to that file.
#include "platform/publisher_settings.h"
#include "platform/version_resource.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    const QString version = get_version(QStringLiteral("/proc/self/exe"));
    const QByteArray report_file = qgetenv("ZV_FIXTURE_REPORT");
    if (!report_file.isEmpty()) {
        QFile report(QString::fromLocal8Bit(report_file));
        if (report.open(QIODevice::Append)) {
            QByteArray line = version.toLatin1() + ' ' + QDir::currentPath().toLocal8Bit();
            for (int i = 1; i < argc; ++i)
                line += ' ' + QByteArray(argv[i]);
            report.write(line + '\n');
        }
    }
    if (argc > 1 && QByteArray(argv[1]) == "publisher") {
        const auto key = update_public_key();
        std::printf("%s\n%s\n", update_base_address().constData(),
                    key ? QByteArray(reinterpret_cast<const char*>(key->data()), 32).toHex().constData()
                        : "none");
        return 0;
    }
    std::printf("%s\n", version.toLatin1().constData());
    return 0;
}
