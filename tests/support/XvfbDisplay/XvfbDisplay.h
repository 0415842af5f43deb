#pragma once

// A private X server for tests that must see the program's real X window.
// A test built with QTEST_MAIN_ON_OWN_XVFB runs as usual; with ORVEL_TEST_XVFB=1
// in its environment it first starts an Xvfb of its own (display number chosen
// by the server, no TCP, ended with the test) and runs on it with the xcb
// platform, whatever QT_QPA_PLATFORM says. Without an Xvfb binary it exits
// with XvfbSkipCode, which ctest reports as skipped; an Xvfb that does not
// start fails the test.

#include <QByteArray>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr int XvfbSkipCode = 77;

class TXvfbDisplay
{
public:
    TXvfbDisplay() = default;
    TXvfbDisplay(const TXvfbDisplay&) = delete;
    TXvfbDisplay& operator=(const TXvfbDisplay&) = delete;
    ~TXvfbDisplay() { Stop(); }

    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("Xvfb")); }

    // Starts the server with one screen of the given size; on success DISPLAY
    // names it and QT_QPA_PLATFORM is "xcb". Call before the application.
    bool Start(const QByteArray& screen, QByteArray* why)
    {
        const QString program = Program();
        if (program.isEmpty()) {
            *why = "no Xvfb on PATH";
            return false;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *why = "pipe: " + QByteArray(strerror(errno));
            return false;
        }
        const QByteArray path = program.toLocal8Bit();
        const pid_t parent = getpid();
        FPid = fork();
        if (FPid < 0) {
            *why = "fork: " + QByteArray(strerror(errno));
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (FPid == 0) {
            // The server goes with the test, even when the test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            // The number comes on descriptor 3, kept open across exec.
            const bool out = fds[1] == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(fds[1], 3) == 3;
            const int null = open("/dev/null", O_RDWR);
            if (!out || null < 0)
                _exit(1);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(path.constData(), "Xvfb", "-displayfd", "3", "-screen", "0", screen.constData(),
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        for (int waited = 0; waited < 100 && !number.endsWith('\n'); ++waited) {
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, n);
        }
        close(fds[0]);
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok) {
            *why = "Xvfb did not start";
            Stop();
            return false;
        }
        qputenv("DISPLAY", ":" + QByteArray::number(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    // The server's process id; -1 when it is not running.
    pid_t Pid() const { return FPid; }

    void Stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
};

// True when this run is on a server of its own (ORVEL_TEST_XVFB=1).
inline bool OnOwnXvfb()
{
    return qEnvironmentVariable("ORVEL_TEST_XVFB") == QLatin1String("1");
}

// QTEST_MAIN, on a private Xvfb of 1080 × 1920 when ORVEL_TEST_XVFB=1.
#define QTEST_MAIN_ON_OWN_XVFB(TestObject)                                                         \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        TXvfbDisplay xvfb;                                                                         \
        if (OnOwnXvfb()) {                                                                         \
            if (TXvfbDisplay::Program().isEmpty()) {                                               \
                std::fprintf(stderr, "SKIP: no Xvfb on PATH\n");                                   \
                return XvfbSkipCode;                                                               \
            }                                                                                      \
            QByteArray why;                                                                        \
            if (!xvfb.Start("1080x1920x24", &why)) {                                               \
                std::fprintf(stderr, "FAIL: Xvfb: %s\n", why.constData());                         \
                return 1;                                                                          \
            }                                                                                      \
        }                                                                                          \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
