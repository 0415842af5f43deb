#pragma once

// Sending the shown log to support: the log written beside the program, the
// log folder zipped, the archive uploaded to the support file store and a
// chat message with its link posted to the support CRM.

#include <QObject>
#include <QString>
#include <QStringList>

class TSupportLogSend : public QObject
{
    Q_OBJECT
public:
    explicit TSupportLogSend(QObject* parent = nullptr);
    ~TSupportLogSend() override;

    // Runs the whole send without blocking the event loop; emits Finished
    // exactly once. Call once per object.
    void Start(const QStringList& memoLines, const QString& connectionInfo);

Q_SIGNALS:
    // ok: both requests answered 200. Otherwise errorText is the text to show.
    void Finished(bool ok, const QString& errorText);
};
