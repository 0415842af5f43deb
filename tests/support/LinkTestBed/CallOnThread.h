#pragma once

// A remote call run on its own thread, as the link runs it, with its outcome
// queued back to the UI thread.

#include "RtcClientModule.h"
#include "RtcHttpClient.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

// What a call thread handed back to the UI thread.
struct TOutcome
{
    bool Done = false;
    bool Failed = false;
    bool OnUiThread = false;
    TRtcValue Result;
    QString Error;
};

inline void RunCallOnThread(std::function<TRtcValue()> call,
                            const std::shared_ptr<TOutcome>& outcome)
{
    QThread* thread = QThread::create([call = std::move(call), outcome] {
        TRtcValue result;
        QString error;
        bool failed = false;
        try {
            result = call();
        } catch (const ERtcExecuteError& e) {
            failed = true;
            error = QString::fromStdString(e.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [outcome, result, error, failed] {
                outcome->Result = result;
                outcome->Error = error;
                outcome->Failed = failed;
                outcome->OnUiThread =
                    QThread::currentThread() == QCoreApplication::instance()->thread();
                outcome->Done = true;
            },
            Qt::QueuedConnection);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// The pairing call's parameters as the link sets them.
inline void PrepareConnect(TRtcClientModule* module, const QString& version = QStringLiteral("0"))
{
    module->Prepare(QStringLiteral("OrvelConnectSign"))
        .set(QStringLiteral("VersionApp"), TRtcValue::fromString(version));
}
