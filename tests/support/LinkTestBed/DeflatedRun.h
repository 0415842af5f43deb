#pragma once

// A compressed remote-call body (zlib stream plus the 0x00 marker) of head,
// size bytes of fill and tail, packed slice by slice so that the plain bytes
// never exist at once: bombs of any size at the cost of their packed form.

#include <QByteArray>

#include <zlib.h>

inline QByteArray DeflatedRun(const QByteArray& head, char fill, qint64 size,
                              const QByteArray& tail = QByteArray())
{
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK)
        return QByteArray();
    QByteArray body;
    char out[64 * 1024];
    const auto feed = [&](const char* data, qint64 n, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = uInt(n);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof(out);
            deflate(&zs, flush);
            body.append(out, qsizetype(sizeof(out) - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(head.constData(), head.size(), Z_NO_FLUSH);
    const QByteArray slice(1 << 20, fill);
    for (qint64 left = size; left > 0; left -= slice.size())
        feed(slice.constData(), qMin<qint64>(left, slice.size()), Z_NO_FLUSH);
    feed(tail.constData(), tail.size(), Z_FINISH);
    deflateEnd(&zs);
    body.append('\0');
    return body;
}
