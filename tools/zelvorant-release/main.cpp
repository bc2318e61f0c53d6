// zelvorant-release: keys, stamping, signing and publishing of releases.
#include "commands.h"

#include "platform/failure.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// The usage text is printed on any malformed command line.
constexpr char usage[] =
    "usage:\n"
    "  zelvorant-release keygen <secret-key-file> <public-key-file>\n"
    "  zelvorant-release stamp <in> <out> [--version a.b.c.d] [--public-key <hex|file>] [--base-address URL]\n"
    "  zelvorant-release sign <program> <secret-key-file> <version> <release-out>\n"
    "  zelvorant-release verify <release> <version> <public-key hex|file>\n"
    "  zelvorant-release publish <DIR> <release> <version>\n";

int usage_error()
{
    std::fputs(usage, stderr);
    // Exit status 2 marks wrong usage, apart from status 1 for a command that failed.
    return 2;
}

QString path(const char* argument)
{
    // Arguments that name files are decoded with the platform's file name encoding; versions and
    // keys stay as raw bytes.
    return QFile::decodeName(argument);
}

int run(int argc, char** argv)
{
    if (argc < 2)
        return usage_error();
    const QByteArray command = argv[1];
    // count is the number of arguments after the command, and args points at the first of them.
    const int count = argc - 2;
    char** args = argv + 2;
    if (command == "keygen" && count == 2) {
        keygen(path(args[0]), path(args[1]));
    } else if (command == "stamp" && count >= 4 && count % 2 == 0) {
        StampRequest request;
        for (int i = 2; i < count; i += 2) {
            const QByteArray option = args[i];
            const QByteArray value = args[i + 1];
            if (option == "--version")
                request.version = value;
            else if (option == "--public-key")
                request.public_key = value;
            else if (option == "--base-address")
                request.base_address = value;
            else
                return usage_error();
        }
        stamp(path(args[0]), path(args[1]), request);
    } else if (command == "sign" && count == 4) {
        sign(path(args[0]), path(args[1]), args[2], path(args[3]));
    } else if (command == "verify" && count == 3) {
        // A release that is not genuine gives status 1 with the reason on stderr; a genuine one
        // prints "genuine" and gives 0.
        if (const auto reason = verify(path(args[0]), args[1], args[2])) {
            std::fprintf(stderr, "%s\n", reason->toLocal8Bit().constData());
            return 1;
        }
        std::puts("genuine");
    } else if (command == "publish" && count == 3) {
        publish(path(args[0]), path(args[1]), args[2]);
    } else {
        return usage_error();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zelvorant-release: %s\n", failure.text().toLocal8Bit().constData());
        return 1;
    }
}
