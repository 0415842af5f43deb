#include "RtcCodec.h"

#include <zlib.h>

#include <limits>
#include <utility>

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

namespace {

// Runs body (less its 0x00) through inflate once. With dest null the output
// only is counted, in a small scratch buffer; otherwise it is written to dest,
// which holds exactly limit bytes. -1 and failure when the stream is broken
// or its output passes limit.
qsizetype InflateStream(const QByteArray& body, char* dest, qsizetype limit, QString& failure)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        failure = QStringLiteral("ошибка zlib");
        return -1;
    }
    constexpr qsizetype ScratchSize = 64 * 1024;
    char scratch[ScratchSize];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    qsizetype inLeft = body.size() - 1;
    qsizetype produced = 0;
    int rc = Z_OK;
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const uInt chunk = uInt(qMin<qsizetype>(inLeft, 1 << 30));
            zs.avail_in = chunk;
            inLeft -= chunk;
        }
        // One byte of room past the limit shows a stream that goes on.
        const qsizetype room = dest ? limit - produced : ScratchSize;
        if (room == 0 && dest) {
            // Exactly full: only the end of the stream may follow.
            char probe = 0;
            zs.next_out = reinterpret_cast<Bytef*>(&probe);
            zs.avail_out = 1;
        } else {
            zs.next_out = reinterpret_cast<Bytef*>(dest ? dest + produced : scratch);
            zs.avail_out = uInt(qMin<qsizetype>(room, 1 << 30));
        }
        const uInt before = zs.avail_out;
        const uInt inBefore = zs.avail_in;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (produced > limit) {
            failure = QStringLiteral("ответ больше %1 байт").arg(limit);
            break;
        }
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            failure = QStringLiteral("повреждённые сжатые данные");
            break;
        }
        // No progress although there was room: the stream was cut short.
        if (rc == Z_BUF_ERROR && before == zs.avail_out && inBefore == zs.avail_in) {
            failure = QStringLiteral("сжатые данные оборваны");
            break;
        }
    }
    const bool trailing = rc == Z_STREAM_END && (zs.avail_in != 0 || inLeft != 0);
    inflateEnd(&zs);
    if (failure.isEmpty() && trailing)
        failure = QStringLiteral("лишние байты после сжатых данных");
    return failure.isEmpty() ? produced : -1;
}

} // namespace

bool RtcUncompressBody(const QByteArray& body, QByteArray& plain, QString* error, qsizetype maxSize)
{
    if (body.isEmpty() || body.back() != '\0') {
        plain = body;
        return true;
    }
    // The stream is checked and measured before anything is allocated, and
    // then inflated once into a buffer of its exact size: a bomb costs no
    // memory, a good answer no copies.
    QString failure;
    const qsizetype size = InflateStream(body, nullptr, maxSize, failure);
    QByteArray out;
    if (size >= 0) {
        out.resize(size);
        if (InflateStream(body, out.data(), size, failure) != size && failure.isEmpty())
            failure = QStringLiteral("повреждённые сжатые данные");
    }
    if (!failure.isEmpty()) {
        setError(error, QStringLiteral("Не удалось распаковать ответ сервера: ") + failure);
        return false;
    }
    plain = std::move(out);
    return true;
}
