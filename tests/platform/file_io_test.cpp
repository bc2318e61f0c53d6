/*
 * Checks the low-level file helpers. write_all and read_some must move every byte across a pipe in
 * order while a one-millisecond timer keeps interrupting them. create_temporary_file must make
 * distinct names of a fixed shape with the requested mode, and must report a missing folder
 * through errno. Both tests are TestPlatform members declared in test_platform.h.
 */
#include "test_platform.h"

#include "platform/file_io.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {
// Does nothing, so SIGALRM interrupts blocked calls without ending the process.
void ignore_alarm(int) {}
}  // namespace

// A pipe that a slow reader drains while a timer interrupts the writer
// (SIGALRM without SA_RESTART): every byte arrives once, in order.
void TestPlatform::write_all_and_read_some_survive_signals()
{
    int pipe_fds[2];
    QCOMPARE(::pipe(pipe_fds), 0);
    struct sigaction action {}, previous {};
    action.sa_handler = ignore_alarm;  // no SA_RESTART: blocked calls end with EINTR
    QCOMPARE(::sigaction(SIGALRM, &action, &previous), 0);
    // The first alarm comes after 1000 microseconds, then one every 1000.
    const itimerval every_ms{{0, 1000}, {0, 1000}};
    QCOMPARE(::setitimer(ITIMER_REAL, &every_ms, nullptr), 0);

    QByteArray sent(1 << 20, '\0');
    // Bytes 256 apart differ by 1 or 2, so the pattern never repeats every 256 bytes and a dropped
    // or repeated block would show.
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 7 + i / 251);
    QByteArray received;
    std::thread reader([&] {
        char block[4096];
        for (;;) {
            // Returns 0 at end of stream once the write end is closed; a negative result also
            // stops the reader.
            const ssize_t got = read_some(pipe_fds[0], block, sizeof block);
            if (got <= 0)
                return;
            received.append(block, got);
            // The slow reader keeps the pipe full, so the writer blocks and the alarms hit it
            // mid-write.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const bool written = write_all(pipe_fds[1], sent.constData(), std::size_t(sent.size()));
    ::close(pipe_fds[1]);
    // Only after join may this thread read received.
    reader.join();
    // Timer and handler are restored before the checks, because a failing QVERIFY returns at once.
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(pipe_fds[0]);
    QVERIFY(written);
    QVERIFY(received == sent);
}

// Fresh names beside each other, with the given mode; a missing folder is errno.
void TestPlatform::temporary_files_are_new_and_private()
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.path());
    QByteArray first, second;
    const int a = create_temporary_file(path, ".pre-", ".tmp", 0600, first);
    const int b = create_temporary_file(path, ".pre-", ".tmp", 0600, second);
    QVERIFY(a >= 0 && b >= 0);
    QVERIFY(first != second);
    const QRegularExpression shape(QStringLiteral("^\\.pre-[A-Za-z0-9]{6}\\.tmp$"));
    // first holds the folder path, a slash and the file name; only the name is matched against the
    // pattern.
    QVERIFY2(shape.match(QFile::decodeName(first.mid(path.size() + 1))).hasMatch(), first.constData());
    struct stat status {};
    QCOMPARE(::fstat(a, &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    ::close(a);
    ::close(b);

    QByteArray name;
    // Cleared so that a stale ENOENT from earlier calls cannot pass the check.
    errno = 0;
    QCOMPARE(create_temporary_file(path + "/missing", "x-", {}, 0600, name), -1);
    QCOMPARE(errno, ENOENT);
}
