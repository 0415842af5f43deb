#pragma once

// Waiting for a condition with the event loop running freely. QTest::qWaitFor
// and the QTRY_ macros sleep between passes of the loop; the web engine's
// browser side runs on this thread, so each of its many round trips waits out
// such a sleep, and a receipt that loads in tens of milliseconds takes
// seconds. Here the thread blocks only until its next event.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// True once condition() holds; false when it still does not after timeoutMs.
template <class F> [[nodiscard]] bool WaitOnEvents(F condition, int timeoutMs = 5000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer look;
    const QDeadlineTimer deadline(timeoutMs);
    bool held = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = condition();
        if (held || deadline.hasExpired())
            loop.quit();
    });
    look.start(5);
    loop.exec();
    return held;
}

// QTRY_VERIFY and QTRY_COMPARE, waiting on events.
#define EVENTS_TRY_VERIFY(expr)                                                                    \
    do {                                                                                           \
        (void)WaitOnEvents([&] { return bool(expr); });                                            \
        QVERIFY(expr);                                                                             \
    } while (false)

#define EVENTS_TRY_COMPARE(expr, expected)                                                         \
    do {                                                                                           \
        (void)WaitOnEvents([&] { return (expr) == (expected); });                                  \
        QCOMPARE(expr, expected);                                                                  \
    } while (false)
