#pragma once

// Holds back the user's input (presses, keys, touches, wheel) to every window
// of the program while it exists, so a long operation that keeps the event
// loop running cannot be interrupted; painting and timers go on.

#include <QObject>

class TInputBlock : public QObject
{
    Q_OBJECT
public:
    TInputBlock();
    ~TInputBlock() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
