#include "QrImage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

QImage QrCodeImage(const QString& Text, int Side)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8);
    writer.setMargin(4);
    const ZXing::BitMatrix bits = writer.encode(Text.toUtf8().toStdString(), Side, Side);
    QImage image(bits.width(), bits.height(), QImage::Format_RGB32);
    for (int y = 0; y < bits.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    return image;
}

QString ConnectionCodeFor(const QString& Address, const QString& Port)
{
    QJsonObject o;
    o.insert(QStringLiteral("RealIP"), Address);
    o.insert(QStringLiteral("RealPort"), Port);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
