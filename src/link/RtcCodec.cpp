#include "RtcCodec.h"

QByteArray RtcEncode(const TRtcValue&, QString* error, int)
{
    if (error)
        *error = QStringLiteral("not yet");
    return QByteArray();
}

bool RtcDecode(QByteArrayView, TRtcValue&, QString* error, const TRtcDecodeLimits&)
{
    if (error)
        *error = QStringLiteral("not yet");
    return false;
}

bool RtcDecodeAll(QByteArrayView, QList<TRtcValue>&, QString* error, const TRtcDecodeLimits&)
{
    if (error)
        *error = QStringLiteral("not yet");
    return false;
}

QByteArray RtcCompressBody(const QByteArray& plain, TRtcCompressLevel)
{
    return plain;
}

bool RtcUncompressBody(const QByteArray& body, QByteArray& plain, QString*, qsizetype)
{
    plain = body;
    return true;
}

QByteArray RtcBuildRequest(const TRtcValue& call, TRtcCompressLevel level, QString* error)
{
    const QByteArray plain = RtcEncode(call, error);
    return plain.isEmpty() ? plain : RtcCompressBody(plain, level);
}

bool RtcParseAnswer(const QByteArray& body, TRtcValue& result, QString* error,
                    const TRtcDecodeLimits& limits)
{
    QByteArray plain;
    return RtcUncompressBody(body, plain, error) && RtcDecode(plain, result, error, limits);
}
