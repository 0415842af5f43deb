/*
 * Holds one pending remote call, encodes it with the codec, posts it through the bound HTTP client
 * and decodes the answer. Prepare starts a call, Param fills its parameters and Execute consumes
 * it, so each Execute needs a fresh Prepare. The client is held through a QPointer, which reads as
 * null once the client is destroyed.
 */
#include "RtcClientModule.h"

TRtcClientModule::TRtcClientModule(QObject* owner) : QObject(owner) {}

TRtcRecord& TRtcClientModule::Prepare(const QString& FunctionName)
{
    FCall = TRtcValue();
    return FCall.newFunction(FunctionName);
}

TRtcRecord& TRtcClientModule::Param()
{
    // Without a prepared call, a nameless function is created so that the parameters can be
    // filled. Execute refuses a call without a name, and a later Prepare discards these
    // parameters.
    if (!FCall.isFunction())
        FCall.newFunction(QString());
    return FCall.params();
}

TRtcValue TRtcClientModule::Execute(int timeoutMs)
{
    // The call is taken out first, so it is consumed even when a check below throws.
    const TRtcValue call = std::exchange(FCall, TRtcValue());
    TRtcHttpClient* client = FClient;
    if (!client)
        throw ERtcExecuteError("Модуль не связан с соединением");
    if (DataFormat != fmt_RTC)
        throw ERtcExecuteError("Формат данных не поддерживается");
    if (!call.isFunction() || call.functionName().isEmpty())
        throw ERtcExecuteError("Функция не подготовлена");

    QString error;
    const QByteArray body = RtcBuildRequest(call, Compression, &error);
    if (body.isEmpty())
        throw ERtcExecuteError(error.toStdString());

    TRtcRequest& request = client->Request();
    request = TRtcRequest();
    request.Method = QStringLiteral("POST");
    // "calc" becomes "/calc"; a path that already starts with "/" is kept as it is.
    request.URI = ModuleFileName.startsWith(QLatin1Char('/')) ? ModuleFileName
                                                              : QLatin1Char('/') + ModuleFileName;
    if (OnBeginRequest)
        OnBeginRequest(client);

    const TRtcHttpAnswer answer = client->ExchangeBlocking(request, body, timeoutMs);
    if (answer.StatusCode != 200)
        throw ERtcExecuteError(QStringLiteral("Сервер ответил %1 %2")
                                   .arg(answer.StatusCode)
                                   .arg(QString::fromLatin1(answer.StatusText))
                                   .toStdString());
    TRtcValue result;
    if (!RtcParseAnswer(answer.Body, result, &error))
        throw ERtcExecuteError(
            QStringLiteral("Ответ сервера не прочитан: %1").arg(error).toStdString());
    return result;
}
