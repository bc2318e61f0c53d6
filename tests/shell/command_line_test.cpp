// The command line of the real program: started with its arguments handed
// over byte for byte, it looks at the first argument the user typed, also
// when Qt's own options stand before a file, and opens a file whose name is
// not UTF-8. What it did is read from its state report (SIGUSR1).
#include "platform/file_name.h"
#include "shell/command_line.h"

#include <QByteArrayList>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program, started with the given arguments (after its own name) in the
// current folder, headless, with its state report switched on.
class StartedProgram {
public:
    StartedProgram(const QByteArrayList& arguments, const QString& state_file)
        : state_file_(state_file)
    {
        QByteArrayList owned{QByteArrayLiteral(ZELVORANT_PROGRAM)};
        owned += arguments;
        std::vector<char*> argv;
        for (QByteArray& argument : owned)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        QByteArrayList environment{"QT_QPA_PLATFORM=offscreen", "ZELVORANT_STATE_FILE=" + QFile::encodeName(state_file)};
        for (char** entry = environ; *entry; ++entry) {
            const QByteArray variable(*entry);
            if (!variable.startsWith("QT_QPA_PLATFORM=") && !variable.startsWith("ZELVORANT_STATE_FILE="))
                environment << variable;
        }
        std::vector<char*> envp;
        for (QByteArray& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // Ignored until the program installs its handler: a report asked for
        // too early does not end it.
        const auto previous = std::signal(SIGUSR1, SIG_IGN);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        std::signal(SIGUSR1, previous);
    }

    ~StartedProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // A fresh state report, or an empty object if none came within a while.
    QJsonObject report()
    {
        QFile::remove(state_file_);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            ::kill(pid_, SIGUSR1);
            QThread::msleep(100);
            QFile file(state_file_);
            if (file.open(QIODevice::ReadOnly))
                return QJsonDocument::fromJson(file.readAll()).object();
        }
        return {};
    }

    // The texts of the message boxes open once the start-up timer has run:
    // boxes as soon as one shows, none after two seconds with the window up
    // (the timer runs one second after the window is made).
    QStringList boxes_after_start_up()
    {
        QElapsedTimer up;
        bool window_up = false;
        for (;;) {
            const QJsonObject state = report();
            if (state.isEmpty())
                return {QStringLiteral("no state report")};
            QStringList texts;
            for (const QJsonValue box : state.value("message boxes").toArray())
                texts << box.toObject().value("text").toString();
            if (!texts.isEmpty())
                return texts;
            if (!window_up) {
                window_up = true;
                up.start();
            } else if (up.elapsed() > 2000) {
                return {};
            }
        }
    }

private:
    QString state_file_;
    pid_t pid_ = -1;
};

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString previous_folder_;

private slots:
    void init()
    {
        previous_folder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
    }
    void cleanup() { QDir::setCurrent(previous_folder_); }

    // "andere.sgf" and "andere\xE4.sgf" exist with another identifier: a box
    // naming the file shows that it was opened.
    void first_argument_of_the_started_program_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QStringList>("boxes");  // "@" stands for the current folder
        const QString opened = QStringLiteral("%1 ist keine gültige Zelvorant Signaldatei.");
        QTest::newRow("a file") << QByteArrayList{"andere.sgf"} << QStringList{opened.arg("andere.sgf")};
        QTest::newRow("the demo option, then a file") << QByteArrayList{"--demo", "andere.sgf"}
                                                      << QStringList{opened.arg("andere.sgf")};
        QTest::newRow("a name that is no UTF-8") << QByteArrayList{"andere\xE4.sgf"}
                                                 << QStringList{opened.arg(QStringLiteral("andere\uFFFD.sgf"))};
        QTest::newRow("a name that is no UTF-8, absolute") << QByteArrayList{"@/andere\xE4.sgf"}
                                                           << QStringList{opened.arg(QStringLiteral("@/andere\uFFFD.sgf"))};
        QTest::newRow("-reverse before a file") << QByteArrayList{"-reverse", "fehlt.sgf"} << QStringList();
        QTest::newRow("-style with its value before a file") << QByteArrayList{"-style", "fusion", "fehlt.sgf"}
                                                             << QStringList();
        QTest::newRow("-session with its value before a file") << QByteArrayList{"-session", "abc", "fehlt.sgf"}
                                                               << QStringList();
        QTest::newRow("the demo option, then -reverse") << QByteArrayList{"--demo", "-reverse", "fehlt.sgf"}
                                                        << QStringList();
    }

    void first_argument_of_the_started_program()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QStringList, boxes);
        const QByteArray folder = QFile::encodeName(dir_.path());
        for (const QByteArray& name : {QByteArray("andere.sgf"), QByteArray("andere\xE4.sgf")}) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            const QByteArray bytes("TPF0\x07\x06" "andere", 12);
            QCOMPARE(::write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
            ::close(fd);
        }
        for (QByteArray& argument : arguments)
            argument.replace('@', folder);
        for (QString& box : boxes)
            box.replace(QLatin1Char('@'), dir_.path());

        StartedProgram program(arguments, dir_.filePath(QStringLiteral("state.json")));
        QVERIFY(program.started());
        QCOMPARE(program.boxes_after_start_up(), boxes);
    }

    // The arguments as the program sees them: every byte kept, none of
    // Qt's options taken out; only our own option is skipped.
    void arguments_keep_their_bytes()
    {
        char program[] = "Zelvorant";
        char reverse[] = "-reverse";
        char demo[] = "--demo";
        char name[] = "a\xE4\xFF\xC3\xA4.sgf";
        char* argv[] = {program, reverse, demo, name, nullptr};
        const QStringList arguments = command_line_from(4, argv);
        QCOMPARE(arguments.size(), 4);
        QCOMPARE(first_argument(arguments), QStringLiteral("-reverse"));
        QVERIFY(has_demo_option(arguments));
        QCOMPARE(file_name_bytes(arguments[3]), QByteArray(name));
        QCOMPARE(arguments[3].mid(3), QStringLiteral("\u00E4.sgf"));  // valid UTF-8 stays as it is
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "command_line_test.moc"
