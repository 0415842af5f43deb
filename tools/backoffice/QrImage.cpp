#include "QrImage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>

QImage QrCodeImage(const QString& Text, int Side)
{
    // zxing-cpp's margin is in pixels of the scaled picture, so at a few
    // pixels a module it leaves less than the four-module quiet zone real
    // scanners need: take the bare matrix and scale it ourselves.
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    writer.setMargin(0);
    const ZXing::BitMatrix bits = writer.encode(Text.toUtf8().toStdString(), 0, 0);
    const int modules = bits.width() + 2 * QrQuietZoneModules;
    const int scale = std::max(1, Side / modules);
    const int offset = (std::max(Side, modules * scale) - bits.width() * scale) / 2;
    QImage image(std::max(Side, modules * scale), std::max(Side, modules * scale),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                painter.fillRect(offset + x * scale, offset + y * scale, scale, scale, Qt::black);
    return image;
}

QString ConnectionCodeFor(const QString& Address, const QString& Port)
{
    QJsonObject o;
    o.insert(QStringLiteral("RealIP"), Address);
    o.insert(QStringLiteral("RealPort"), Port);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
