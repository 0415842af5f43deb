#pragma once

#include <QImage>
#include <QString>

// A black-on-white QR code of Text (UTF-8), Side pixels square with the
// usual quiet zone.
QImage QrCodeImage(const QString& Text, int Side);

// The connection code a back office at Address:Port shows: a JSON object with
// "RealIP" and "RealPort".
QString ConnectionCodeFor(const QString& Address, const QString& Port);
