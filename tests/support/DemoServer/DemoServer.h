#pragma once

// The fake back office as the demonstration server: on its address and
// fixed port, answering a pairing as that server does.

#include "FakeBackOffice.h"
#include "connectServer.h"

#include <QHostAddress>
#include <QTest>

// Listens on the demonstration address at port, waiting out another test
// program that holds it for a moment; the reason to skip when it could not,
// else empty.
[[nodiscard]] inline QString ListenAsDemoServer(TFakeBackOffice& office,
                                                quint16 port = DemoServerPort.toUShort())
{
    QString error;
    if (QTest::qWaitFor([&] { return office.listen(QHostAddress(DemoServerAddr), port, &error); },
                        15000))
        return QString();
    return QStringLiteral("demo address not available: ") + error;
}

// The demonstration server accepts the pairing without "ServerParamsNG".
inline void AnswerAsDemoServer(TFakeBackOffice& office)
{
    TFakeAnswer answer = TFakeAnswer::accepted(QByteArray(), QStringLiteral("demo-guid"));
    answer.ServerParamsForm = TFakeAnswer::Missing;
    office.setAnswer(TFakeBackOffice::SignModule, answer);
}
