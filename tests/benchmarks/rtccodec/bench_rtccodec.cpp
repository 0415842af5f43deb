// Throughput of the remote-call body codec and of body compression.
//   bench_rtccodec [megabytes]   (default 10)
// Encode and decode are compared with memcpy of the same bytes: the ratio is
// how many copies of the payload the codec costs.

#include "RtcCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Best of several runs, in seconds.
double best(int runs, const std::function<void()>& work)
{
    // Starting far above any real time makes the first run always replace it.
    double bestTime = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        // Nanoseconds become seconds, e.g. 2,500,000 ns gives 0.0025 s. qMin keeps the fastest
        // run, so one run slowed by a cold cache or the scheduler does not count.
        bestTime = qMin(bestTime, double(t.nsecsElapsed()) / 1e9);
    }
    return bestTime;
}

void line(const char* what, qsizetype bytes, double seconds, double reference = 0)
{
    // Megabytes here are 1024 × 1024 bytes. For example, 10 MB in 0.005 s prints 2000 MB/s; an
    // encode of 0.010 s against a memcpy of 0.005 s prints x2.00.
    const double mbs = double(bytes) / (1024.0 * 1024.0) / seconds;
    // A reference of 0, the default, prints no ratio. That is the case for memcpy itself and for
    // the compression lines.
    if (reference > 0)
        std::printf("%-34s %9.2f ms %10.1f MB/s   x%.2f memcpy\n", what, seconds * 1e3, mbs,
                    seconds / reference);
    else
        std::printf("%-34s %9.2f ms %10.1f MB/s\n", what, seconds * 1e3, mbs);
}

// Text like a receipt: SVG markup with Cyrillic lines, compresses well.
QByteArray receiptLike(qsizetype size)
{
    // %1 is only a marker: each copy of the piece gets it replaced by that line's y coordinate.
    const QByteArray piece = QStringLiteral("<text x=\"12\" y=\"%1\">Сорочка мужская, "
                                            "чистка и глажка — 450,00 ₽</text>\n")
                                 .toUtf8();
    QByteArray out;
    out.reserve(size + piece.size());
    // Line i gets y = i × 18, so 0, 18, 36 and so on. The last append can overshoot size by at
    // most one piece, which the reserve above covers. truncate then cuts to exactly size bytes,
    // even inside a UTF-8 character.
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray(piece).replace("%1", QByteArray::number(i * 18));
    out.truncate(size);
    return out;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The fixed seed gives the same payload in every run. fillRange writes size / 4 words of 32
    // bits.
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), size / 4);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument makes atoi return 0, which qMax raises to 1 MB. With no argument the
    // payload is 10 MB.
    const int mb = argc > 1 ? qMax(1, atoi(argv[1])) : 10;
    const qsizetype size = qsizetype(mb) * 1024 * 1024;
    const int runs = 5;

    std::printf("payload %d MB, best of %d runs\n\n", mb, runs);

    // The camera module's upload: a call with one byte stream.
    const QByteArray file = randomBytes(size);
    TRtcRecord params;
    params.set("IsTest", TRtcValue::fromBoolean(true));
    params.set("file", TRtcValue::fromByteStream(file));
    const TRtcValue call = TRtcValue::fromFunction("OrvelFile", params);

    QByteArray copy(size, Qt::Uninitialized);
    // Copying the same bytes gives the floor that the codec timings are divided by.
    const double copyTime = best(runs, [&] { std::memcpy(copy.data(), file.constData(), size); });
    line("memcpy", size, copyTime);

    QByteArray wire;
    // wire keeps the last encoding, which the decode runs below read.
    const double encodeTime = best(runs, [&] { wire = RtcEncode(call); });
    line("encode call with byte stream", size, encodeTime, copyTime);

    TRtcValue decoded;
    bool ok = true;
    // ok is ANDed across runs, so one failed decode among the five stays visible.
    const double decodeTime = best(runs, [&] { ok = RtcDecode(wire, decoded) && ok; });
    line("decode call with byte stream", size, decodeTime, copyTime);
    // The byte stream must come back unchanged, or the timings are meaningless.
    if (!ok || decoded.field(u"file").asBytes() != file) {
        std::printf("decode gave a different value\n");
        return 1;
    }

    std::printf("\n");
    struct
    {
        const char* name;
        QByteArray data;
    } inputs[] = {{"receipt-like text", receiptLike(size)}, {"random bytes", file}};
    for (const auto& in : inputs) {
        // cFast is labelled level 1 and cMax level 9 in the output.
        for (const TRtcCompressLevel level : {cFast, cMax}) {
            QByteArray packed;
            const double packTime = best(runs, [&] { packed = RtcCompressBody(in.data, level); });
            QByteArray plain;
            const double unpackTime =
                best(runs, [&] { ok = RtcUncompressBody(packed, plain, nullptr, size + 1) && ok; });
            // Each level's round trip must give back the input bytes exactly.
            if (!ok || plain != in.data) {
                std::printf("inflate gave different bytes\n");
                return 1;
            }
            const QByteArray label =
                QByteArray(in.name) + (level == cMax ? ", level 9" : ", level 1");
            std::printf("%s: %lld -> %lld bytes (%.1f%%)\n", label.constData(),
                        static_cast<long long>(in.data.size()),
                        static_cast<long long>(packed.size()),
                        100.0 * double(packed.size()) / double(in.data.size()));
            line("  compress", in.data.size(), packTime);
            // A packed body as long as the input means the body went out plain, so the inflate
            // time is not printed.
            if (packed.size() == in.data.size())
                std::printf("  sent plain: compressing gains nothing\n");
            else
                line("  inflate", in.data.size(), unpackTime);
        }
    }
    return 0;
}
