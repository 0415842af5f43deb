#include "SupportLogSend.h"

// Stand-in until the support upload lands: every send fails at once.
TSupportLogSend::TSupportLogSend(QObject* parent) : QObject(parent) {}

void TSupportLogSend::Start(const QStringList&, const QString&)
{
    QMetaObject::invokeMethod(
        this,
        [this] { Q_EMIT Finished(false, QStringLiteral("Отправка лога в поддержку недоступна")); },
        Qt::QueuedConnection);
}
