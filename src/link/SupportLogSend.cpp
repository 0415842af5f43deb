#include "SupportLogSend.h"

#include <QTimer>

TSupportLogSend::TSupportLogSend(QObject* parent) : QObject(parent) {}

TSupportLogSend::~TSupportLogSend() = default;

void TSupportLogSend::Start(const QStringList& memoLines, const QString& connectionInfo)
{
    Q_UNUSED(memoLines);
    Q_UNUSED(connectionInfo);
    QTimer::singleShot(
        0, this, [this] { Q_EMIT Finished(false, QStringLiteral("Отправка лога ещё не готова")); });
}
