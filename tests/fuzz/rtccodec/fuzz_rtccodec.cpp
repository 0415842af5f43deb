// libFuzzer target for the remote-call body decoder: any input must be either
// refused with an error text or read into values that survive a round trip.

#include "RtcCodec.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failure(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    // The answer path: marker check, bounded inflate, then one value.
    QByteArray plain;
    QString error;
    if (RtcUncompressBody(input, plain, &error, 1 << 20)) {
        TRtcValue answer;
        if (!RtcDecode(plain, answer, &error) && error.isEmpty())
            failure("refused without an error text", input.toHex());
    } else if (error.isEmpty()) {
        failure("inflate refused without an error text", input.toHex());
    }

    // The batch path on the raw bytes, with a round trip of what was read.
    QList<TRtcValue> values;
    error.clear();
    if (!RtcDecodeAll(input, values, &error)) {
        if (error.isEmpty())
            failure("batch refused without an error text", input.toHex());
        return 0;
    }
    for (const TRtcValue& v : values) {
        const QByteArray wire = RtcEncode(v, &error);
        if (wire.isEmpty())
            failure("a decoded value does not encode", error.toUtf8());
        TRtcValue back;
        if (!RtcDecode(wire, back, &error))
            failure("an encoded value does not decode", wire + '\n' + error.toUtf8());
        if (back != v)
            failure("round trip changed the value", wire);
        if (RtcEncode(back) != wire)
            failure("encoding is not stable", wire);
        (void)v.dump();
        // Compression must give back the same body.
        const QByteArray packed = RtcCompressBody(wire, cMax);
        QByteArray unpacked;
        if (!RtcUncompressBody(packed, unpacked, &error) || unpacked != wire)
            failure("compression round trip failed", wire);
    }
    return 0;
}
