#pragma once

// The back office's remote-call body format ("code" format): encoder and a
// strict decoder that is safe on any input, plus the compression framing and
// the two helpers a client needs (build a request body, read an answer).

#include "RtcValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Bounds the decoder keeps whatever the input says.
struct TRtcDecodeLimits
{
    // Containers (records, arrays, calls, exception data) inside each other.
    int maxDepth = 64;
    // Values in one body, all levels together.
    qsizetype maxValues = 1 << 20;
};

// Encodes one value. Returns an empty array (every encoding is non-empty) and
// sets *error when the value cannot be written: a function name holding ";"
// or containers nested deeper than maxDepth.
QByteArray RtcEncode(const TRtcValue& value, QString* error = nullptr,
                     int maxDepth = TRtcDecodeLimits().maxDepth);

// Decodes exactly one value filling the whole body.
bool RtcDecode(QByteArrayView body, TRtcValue& value, QString* error = nullptr,
               const TRtcDecodeLimits& limits = {});
// Decodes the values of a batch (concatenated, nothing between or after).
// An empty body gives no values.
bool RtcDecodeAll(QByteArrayView body, QList<TRtcValue>& values, QString* error = nullptr,
                  const TRtcDecodeLimits& limits = {});

// Compression of a body. The numbers are zlib's levels.
enum TRtcCompressLevel
{
    cNone = 0,
    cFast = 1,
    cDefault = 6,
    cMax = 9
};

// Bodies shorter than this go uncompressed.
constexpr qsizetype RTC_MIN_COMPRESS_SIZE = 256;
// The largest body an inflated answer may have: the websocket's bound too.
// No call answers with more; a larger one is refused as a failed call.
constexpr qsizetype RTC_MAX_INFLATED_SIZE = 16 * 1024 * 1024;

// The body as sent: plain when level is cNone, when shorter than
// RTC_MIN_COMPRESS_SIZE, or when compressing saves less than 2 bytes;
// otherwise a zlib stream followed by one 0x00 byte.
QByteArray RtcCompressBody(const QByteArray& plain, TRtcCompressLevel level);
// The body as received: a body ending in 0x00 is inflated (at most maxSize
// bytes, measured before anything is allocated), any other is returned as it
// is. False and *error on a broken or too large stream.
bool RtcUncompressBody(const QByteArray& body, QByteArray& plain, QString* error = nullptr,
                       qsizetype maxSize = RTC_MAX_INFLATED_SIZE);

// A request body for one call (or any value): encoded, then compressed as
// level says. Empty and *error when the value cannot be encoded.
QByteArray RtcBuildRequest(const TRtcValue& call, TRtcCompressLevel level,
                           QString* error = nullptr);
// An answer to one call: inflated when it ends in 0x00, then decoded as
// exactly one value. An exception answer is a success here (the value is the
// exception); false only when the body is empty or unreadable.
bool RtcParseAnswer(const QByteArray& body, TRtcValue& result, QString* error = nullptr,
                    const TRtcDecodeLimits& limits = {});
