#pragma once

#include <QImage>
#include <QString>

// White modules around the code, as the QR standard asks.
constexpr int QrQuietZoneModules = 4;

// A black-on-white QR code of Text (UTF-8), Side pixels square (more when a
// module would be under a pixel) with the quiet zone above.
QImage QrCodeImage(const QString& Text, int Side);

// The connection code a back office at Address:Port shows: a JSON object with
// "RealIP" and "RealPort".
QString ConnectionCodeFor(const QString& Address, const QString& Port);
