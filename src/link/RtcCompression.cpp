#include "RtcCodec.h"

#include <zlib.h>

#include <limits>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray RtcCompressBody(const QByteArray& plain, TRtcCompressLevel level)
{
    if (level == cNone || plain.size() < RTC_MIN_COMPRESS_SIZE ||
        quint64(plain.size()) > quint64(std::numeric_limits<uLong>::max() / 2))
        return plain;
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray packed(qsizetype(size) + 1, Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()),
                  int(level)) != Z_OK)
        return plain;
    // Worth it only when the stream is at least two bytes shorter than the body.
    if (qsizetype(size) > plain.size() - 2)
        return plain;
    packed.resize(qsizetype(size) + 1);
    packed[qsizetype(size)] = '\0';
    return packed;
}

bool RtcUncompressBody(const QByteArray& body, QByteArray& plain, QString* error, qsizetype maxSize)
{
    if (body.isEmpty() || body.back() != '\0') {
        plain = body;
        return true;
    }
    const qsizetype inSize = body.size() - 1;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        setError(error, QStringLiteral("Не удалось распаковать ответ сервера: ошибка zlib"));
        return false;
    }
    QByteArray out;
    // Grow as the data comes, never beyond maxSize, whatever the stream claims.
    qsizetype capacity = qMin<qsizetype>(maxSize, qMax<qsizetype>(inSize * 4, 4096));
    out.resize(capacity);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    qsizetype inLeft = inSize;
    qsizetype produced = 0;
    int rc = Z_OK;
    QString failure;
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const uInt chunk = uInt(qMin<qsizetype>(inLeft, 1 << 30));
            zs.avail_in = chunk;
            inLeft -= chunk;
        }
        if (produced == capacity) {
            if (capacity >= maxSize) {
                failure = QStringLiteral("ответ больше %1 байт").arg(maxSize);
                break;
            }
            capacity = qMin<qsizetype>(maxSize, capacity * 2);
            out.resize(capacity);
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(qMin<qsizetype>(capacity - produced, 1 << 30));
        const uInt before = zs.avail_out;
        const uInt inBefore = zs.avail_in;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0 && zs.avail_out != 0) {
            failure = QStringLiteral("сжатые данные оборваны");
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            failure = QStringLiteral("повреждённые сжатые данные");
            break;
        }
        if (rc == Z_BUF_ERROR && before == zs.avail_out && inBefore == zs.avail_in &&
            zs.avail_out != 0) {
            failure = QStringLiteral("сжатые данные оборваны");
            break;
        }
    }
    const bool trailing = rc == Z_STREAM_END && (zs.avail_in != 0 || inLeft != 0);
    inflateEnd(&zs);
    if (failure.isEmpty() && trailing)
        failure = QStringLiteral("лишние байты после сжатых данных");
    if (!failure.isEmpty()) {
        setError(error, QStringLiteral("Не удалось распаковать ответ сервера: ") + failure);
        return false;
    }
    out.resize(produced);
    plain = out;
    return true;
}
