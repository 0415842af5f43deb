/*
 * Tests the body compression used for calls and answers against zlib itself. The tests check when
 * a body is compressed, the exact bytes of a compressed body, whether plain and compressed answers
 * read back the same, and that bad or oversized bodies are refused. The helpers in the anonymous
 * namespace build reference data. zlibPack and deflateWith make the expected or deliberately wrong
 * streams. randomBytes and repetitive make bodies that compress poorly or well, and isCompressed
 * recognises the framing that the tests expect. A compressed body is a zlib stream followed by one
 * zero marker byte.
 */
#include "DeflatedRun.h"
#include "RtcCodec.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

namespace {

// Reference zlib-framed stream at the given level. It returns an empty array if compress2 fails,
// and the tests append the marker byte themselves.
QByteArray zlibPack(const QByteArray& plain, int level)
{
    uLongf size = compressBound(uLong(plain.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(plain.constData()), uLong(plain.size()),
                  level) != Z_OK)
        return QByteArray();
    out.resize(qsizetype(size));
    return out;
}

// Raw deflate (no zlib header or checksum) or gzip framing of the same data.
QByteArray deflateWith(const QByteArray& plain, int windowBits)
{
    // A windowBits of -15 gives raw deflate, and 31 (15 + 16) gives gzip framing. Neither has the
    // zlib header that a compressed body must start with.
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(plain.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The fixed seed makes every run produce the same bytes, so the savings searched for in
// twoByteRule can be reproduced.
QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b)
        c = char(gen.bounded(256));
    return b;
}

// A body of the given size that compresses well.
QByteArray repetitive(qsizetype n)
{
    // Repeats an 8-letter pattern and cuts it to exactly n bytes. For example, n = 20 builds 3
    // copies (24 bytes) and keeps 20; n = 0 gives an empty array.
    return QByteArray("abcdefgh").repeated(n / 8 + 1).left(n);
}

// The 524-byte call of the worked example.
QByteArray exampleCall()
{
    // The encoded call is the 42-byte prefix FC=OrvelConnectSign;RE=1;VersionApp:S=480" plus 480
    // letters plus the closing "; for a total of 524 bytes.
    TRtcRecord p;
    p.set("VersionApp", TRtcValue::fromString(QString::fromLatin1(repetitive(480))));
    return RtcEncode(TRtcValue::fromFunction("OrvelConnectSign", p));
}

bool isCompressed(const QByteArray& body)
{
    // The first byte 0x78 is the zlib header byte for deflate with a 32 KB window, and the final
    // zero is the marker. The size check rejects a lone marker or a two-byte body.
    return body.size() > 2 && body.at(0) == '\x78' && body.back() == '\0';
}

} // namespace

class tst_RtcCompression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threshold_data();
    void threshold();
    void twoByteRule_data();
    void twoByteRule();
    void levelHeaders_data();
    void levelHeaders();
    void workedExample();
    void answersPlainAndCompressed_data();
    void answersPlainAndCompressed();
    void brokenCompressedBodies_data();
    void brokenCompressedBodies();
    void inflateBound();
    void answerBound_data();
    void answerBound();
};

void tst_RtcCompression::threshold_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("compressed");

    // The 43-byte row is the size of the small OrvelConnectSign call in workedExample. The rows at
    // 255, 256 and 257 bytes place the cut-off at 256 bytes.
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("43 bytes") << 43 << false;
    QTest::newRow("255 bytes") << 255 << false;
    QTest::newRow("256 bytes") << 256 << true;
    QTest::newRow("257 bytes") << 257 << true;
    QTest::newRow("1 MB") << (1 << 20) << true;
}

void tst_RtcCompression::threshold()
{
    QFETCH(int, size);
    QFETCH(bool, compressed);

    const QByteArray plain = repetitive(size);
    // At cMax, a compressed body must match zlib level 9 byte for byte, plus the marker. With
    // cNone, the body must come back unchanged whatever its size.
    const QByteArray body = RtcCompressBody(plain, cMax);
    QCOMPARE(isCompressed(body), compressed);
    if (!compressed)
        QCOMPARE(body, plain);
    else
        QCOMPARE(body, zlibPack(plain, 9) + '\0');
    QCOMPARE(RtcCompressBody(plain, cNone), plain);

    QByteArray back;
    QString error;
    // The round trip covers both cases: a plain body must uncompress to itself.
    QVERIFY2(RtcUncompressBody(body, back, &error), qPrintable(error));
    QCOMPARE(back, plain);
}

void tst_RtcCompression::twoByteRule_data()
{
    QTest::addColumn<qint64>("saving");
    QTest::addColumn<bool>("compressed");

    // A body is stream plus marker, so a saving of 2 still leaves it 1 byte shorter than the plain
    // body. With a saving of 1 the body would be exactly as long, so the plain body is kept.
    QTest::newRow("stream 3 bytes shorter") << qint64(3) << true;
    QTest::newRow("stream 2 bytes shorter") << qint64(2) << true;
    QTest::newRow("stream 1 byte shorter") << qint64(1) << false;
    QTest::newRow("stream as long") << qint64(0) << false;
    QTest::newRow("stream longer") << qint64(-5) << false;
}

void tst_RtcCompression::twoByteRule()
{
    QFETCH(qint64, saving);
    QFETCH(bool, compressed);

    // Random bytes barely compress; a run of zeros in front of them gains
    // almost one byte per zero, so some run length gives each saving.
    const QByteArray tail = randomBytes(400, 7);
    QByteArray plain;
    // Tries zero runs of 0 to 199 bytes and takes the first whose level-9 stream is exactly saving
    // bytes shorter. Every candidate is at least 400 bytes, so the 256-byte threshold never
    // decides the outcome.
    for (int zeros = 0; zeros < 200 && plain.isEmpty(); ++zeros) {
        const QByteArray candidate = QByteArray(zeros, '\0') + tail;
        if (candidate.size() - zlibPack(candidate, 9).size() == saving)
            plain = candidate;
    }
    QVERIFY2(!plain.isEmpty(), "no body with that saving found");

    const QByteArray body = RtcCompressBody(plain, cMax);
    if (compressed) {
        QCOMPARE(body, zlibPack(plain, 9) + '\0');
        QVERIFY(body.size() < plain.size());
    } else {
        QCOMPARE(body, plain);
    }
}

void tst_RtcCompression::levelHeaders_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("header");

    // These are the standard zlib header pairs; the second byte encodes the compression level
    // used.
    QTest::newRow("cMax") << int(cMax) << QByteArray("\x78\xDA");
    QTest::newRow("cDefault") << int(cDefault) << QByteArray("\x78\x9C");
    QTest::newRow("cFast") << int(cFast) << QByteArray("\x78\x01");
}

void tst_RtcCompression::levelHeaders()
{
    QFETCH(int, level);
    QFETCH(QByteArray, header);

    const QByteArray plain = exampleCall();
    const QByteArray body = RtcCompressBody(plain, TRtcCompressLevel(level));
    QVERIFY(body.startsWith(header));
    QCOMPARE(body.back(), '\0');
    QByteArray back;
    QVERIFY(RtcUncompressBody(body, back));
    QCOMPARE(back, plain);
}

void tst_RtcCompression::workedExample()
{
    const QByteArray plain = exampleCall();
    QCOMPARE(plain.size(), 524);
    QVERIFY(plain.startsWith("FC=OrvelConnectSign;RE=1;VersionApp:S=480\"abcdefgh"));

    QString error;
    // Builds the same call as exampleCall through the request path, so the 524-byte body must come
    // out compressed at cMax.
    const QByteArray body = RtcBuildRequest(
        TRtcValue::fromFunction(
            "OrvelConnectSign",
            TRtcRecord().set("VersionApp",
                             TRtcValue::fromString(QString::fromLatin1(repetitive(480))))),
        cMax, &error);
    QVERIFY2(!body.isEmpty(), qPrintable(error));
    QVERIFY(body.startsWith("\x78\xDA"));
    // Adler-32 of the plain body, big-endian, then the marker byte.
    QCOMPARE(body.right(5), QByteArray("\x80\xE8\xCB\x01\x00", 5));
    // Because the letters repeat, the 524 bytes shrink to well under 80.
    QVERIFY(body.size() < 80);

    // Below the threshold the call goes plain even at maximum compression.
    const QByteArray small = RtcBuildRequest(
        TRtcValue::fromFunction("OrvelConnectSign",
                                TRtcRecord().set("VersionApp", TRtcValue::fromString("0"))),
        cMax, &error);
    // This call is 43 bytes, far below 256, so it goes out plain even at cMax.
    QCOMPARE(small, QByteArray("FC=OrvelConnectSign;RE=1;VersionApp:S=1\"0\";"));
}

void tst_RtcCompression::answersPlainAndCompressed_data()
{
    QTest::addColumn<QByteArray>("body");

    TRtcRecord r;
    r.set("ServerParamsNG", TRtcValue::fromByteStream(repetitive(600)));
    r.set("ClientGUID", TRtcValue::fromString("ABC"));
    // The ServerParamsNG field alone is 600 bytes, so the encoded record is past the compression
    // threshold.
    const QByteArray plain = RtcEncode(TRtcValue::fromRecord(r));

    QTest::newRow("plain") << plain;
    QTest::newRow("level 9") << zlibPack(plain, 9) + '\0';
    QTest::newRow("level 1") << zlibPack(plain, 1) + '\0';
    // A sender may compress a body whatever its size.
    QTest::newRow("small body compressed")
        << zlibPack(RtcEncode(TRtcValue::fromRecord(r)), 6) + '\0';
}

void tst_RtcCompression::answersPlainAndCompressed()
{
    QFETCH(QByteArray, body);

    TRtcValue v;
    QString error;
    // Each row must yield the same two fields, whichever framing the body arrived in.
    QVERIFY2(RtcParseAnswer(body, v, &error), qPrintable(error));
    QCOMPARE(v.field(u"ClientGUID").asString(), QStringLiteral("ABC"));
    QCOMPARE(v.field(u"ServerParamsNG").asBytes(), repetitive(600));
}

void tst_RtcCompression::brokenCompressedBodies_data()
{
    QTest::addColumn<QByteArray>("body");

    const QByteArray plain = RtcEncode(TRtcValue::fromText(QString::fromLatin1(repetitive(500))));
    const QByteArray packed = zlibPack(plain, 9);

    // A lone zero byte has the marker but no stream at all.
    QTest::newRow("marker only") << QByteArray(1, '\0');
    QTest::newRow("raw deflate") << deflateWith(plain, -15) + '\0';
    QTest::newRow("gzip") << deflateWith(plain, 31) + '\0';
    // This body ends in the marker but has no zlib header.
    QTest::newRow("not compressed at all") << QByteArray("X=;\0", 4);
    QTest::newRow("truncated stream") << packed.left(packed.size() / 2) + '\0';
    // Drops the 4-byte Adler-32 trailer that zlib puts at the end of its stream.
    QTest::newRow("no checksum") << packed.left(packed.size() - 4) + '\0';
    QByteArray badSum = packed;
    // Flipping the lowest bit of the last checksum byte leaves the stream able to inflate, so only
    // the checksum comparison can catch it.
    badSum[badSum.size() - 1] = char(badSum.back() ^ 1);
    QTest::newRow("wrong checksum") << badSum + '\0';
    QTest::newRow("bytes after stream") << packed + "X=;" + '\0';
    QTest::newRow("two markers") << packed + '\0' + '\0';
    // A stream without the marker is read as a plain body, and that fails.
    QTest::newRow("stream without marker") << packed;
    // Inflates fine but is not a valid body.
    QTest::newRow("inflates to garbage") << zlibPack("garbage", 9) + '\0';
}

void tst_RtcCompression::brokenCompressedBodies()
{
    QFETCH(QByteArray, body);

    // The value is preset so that the test can confirm a failed parse leaves it untouched.
    TRtcValue v = TRtcValue::fromInteger(7);
    QString error;
    QVERIFY(!RtcParseAnswer(body, v, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(v, TRtcValue::fromInteger(7));
}

void tst_RtcCompression::inflateBound()
{
    // 8 MB of zeros pack into a few kilobytes.
    const QByteArray plain(8 << 20, 'A');
    const QByteArray body = RtcCompressBody(plain, cMax);
    QVERIFY(body.size() < 64 * 1024);

    // The fourth argument caps the inflated size. On refusal, the output array must keep its
    // previous contents.
    QByteArray out = "kept";
    QString error;
    QVERIFY(!RtcUncompressBody(body, out, &error, 1 << 20));
    QVERIFY(!error.isEmpty());
    QCOMPARE(out, QByteArray("kept"));

    // The cap is inclusive. A limit one byte short of the 8 MB fails, while a limit equal to
    // plain.size() succeeds and yields the full body.
    QVERIFY(!RtcUncompressBody(body, out, &error, plain.size() - 1));
    QVERIFY2(RtcUncompressBody(body, out, &error, plain.size()), qPrintable(error));
    QCOMPARE(out, plain);
}

void tst_RtcCompression::answerBound_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("accepted");
    // 16 << 20 is 16777216 bytes, which is exactly the default cap and is still accepted.
    QTest::newRow("16 MB") << qsizetype(16 << 20) << true;
    QTest::newRow("one byte more") << qsizetype((16 << 20) + 1) << false;
    QTest::newRow("250 MB") << qsizetype(250 << 20) << false;
}

void tst_RtcCompression::answerBound()
{
    // No answer needs more than the websocket's 16 MB; a bomb is refused
    // whatever it would grow to.
    QFETCH(qsizetype, size);
    QFETCH(bool, accepted);
    QCOMPARE(RTC_MAX_INFLATED_SIZE, qsizetype(16 << 20));
    // The body DeflatedRun builds is expected to inflate to size copies of 'A'. With no cap given,
    // RtcUncompressBody applies RTC_MAX_INFLATED_SIZE.
    const QByteArray body = DeflatedRun(QByteArray(), 'A', size);
    QByteArray out = "kept";
    QString error;
    QCOMPARE(RtcUncompressBody(body, out, &error), accepted);
    if (accepted) {
        QCOMPARE(out.size(), size);
        QCOMPARE(out.count('A'), size);
    } else {
        QCOMPARE(out, QByteArray("kept"));
        // The refusal message must name the cap, for example 16777216.
        QVERIFY2(error.contains(QString::number(RTC_MAX_INFLATED_SIZE)), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(tst_RtcCompression)
#include "tst_rtccompression.moc"
