#pragma once

// Sends the shown log to support: one object per press.

#include <QObject>
#include <QStringList>

class TSupportLogSend : public QObject
{
    Q_OBJECT
public:
    explicit TSupportLogSend(QObject* parent = nullptr);
    // Runs the whole send without blocking the event loop; emits Finished
    // exactly once.
    void Start(const QStringList& memoLines, const QString& connectionInfo);

Q_SIGNALS:
    // ok: both requests answered 200; otherwise errorText is the text to show.
    void Finished(bool ok, const QString& errorText);
};
