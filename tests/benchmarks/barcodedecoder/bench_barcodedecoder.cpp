// Decodes per second of TBarcodeDecoder on camera-sized frames: a QR code on
// a noisy grey ground, a frame without any code, and the RGB copy alone.

#include "FBarcodeSuite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstdio>
#include <functional>

namespace {

// Builds a grey noise frame with values 150 to 189 and, when CodeSide is above 0, a QR code asked
// for at CodeSide by CodeSide and drawn at the centre.
QImage Frame(QSize Size, int CodeSide)
{
    QImage Image(Size, QImage::Format_RGB32);
    // A fixed seed gives every run, and both sizes, the same noise.
    QRandomGenerator Noise(42);
    for (int Y = 0; Y < Size.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Size.width(); ++X) {
            const int V = 150 + int(Noise.bounded(40));
            Line[X] = qRgb(V, V, V);
        }
    }
    if (CodeSide > 0) {
        const std::string Code =
            R"({"RealIP":"127.0.0.1","RealPort":"8295","IP_List":"127.0.0.1","ManualIP":""})";
        const ZXing::BitMatrix Bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                          .setMargin(8)
                                          .encode(Code, CodeSide, CodeSide);
        QImage Qr(Bits.width(), Bits.height(), QImage::Format_RGB32);
        for (int Y = 0; Y < Bits.height(); ++Y)
            for (int X = 0; X < Bits.width(); ++X)
                Qr.setPixel(X, Y, Bits.get(X, Y) ? qRgb(30, 30, 30) : qRgb(235, 235, 235));
        // Integer halves centre the code: a 240-pixel code in 640 x 480 lands at (200, 120).
        QPainter(&Image).drawImage((Size.width() - Qr.width()) / 2,
                                   (Size.height() - Qr.height()) / 2, Qr);
    }
    return Image;
}

// Runs Step for about a second and a half; returns runs per second.
double PerSecond(const std::function<void()>& Step)
{
    // The first call runs outside the clock, so one-time setup is not counted.
    Step(); // warm up (and bind)
    QElapsedTimer Clock;
    Clock.start();
    int Runs = 0;
    while (Clock.elapsed() < 1500) {
        Step();
        ++Runs;
    }
    // Whole runs over the elapsed time: 300 runs in 1502 ms give 199.7 per second.
    return Runs * 1000.0 / double(Clock.elapsed());
}

void Report(const char* What, QSize Size, double Rate)
{
    // The last column is the time of one run, 1000 / Rate ms.
    std::printf("%-40s %4d x %-4d %8.1f /s  %7.2f ms\n", What, Size.width(), Size.height(), Rate,
                1000.0 / Rate);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    std::printf("one thread, libzxingcpp.so over zxing-cpp\n");
    for (const QSize Size : {QSize(640, 480), QSize(1280, 720)}) {
        // The code is half the frame height: 240 pixels at 640 x 480, 360 at 1280 x 720.
        const QImage WithCode = Frame(Size, Size.height() / 2);
        const QImage Empty = Frame(Size, 0);
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(WithCode, Results);
        // Exactly one result is required before any timing, so rates are never printed for a
        // decoder that misses the code.
        if (Results.size() != 1) {
            std::fprintf(stderr, "the QR code in the %dx%d frame was not read\n", Size.width(),
                         Size.height());
            return 1;
        }
        Report("QR code, default options", Size,
               PerSecond([&] { Decoder.Decode(WithCode, Results); }));
        Report("no code, default options", Size,
               PerSecond([&] { Decoder.Decode(Empty, Results); }));
        // A second decoder, limited to QR codes and with no inverted pass, shows what those two
        // options cost against the defaults.
        TBarcodeDecoder QrOnly;
        QrOnly.SetFormats({TFormat::foQrCode});
        QrOnly.SetTryInvert(false);
        Report("QR code, QR only, no inverted pass", Size,
               PerSecond([&] { QrOnly.Decode(WithCode, Results); }));
        Report("no code, QR only, no inverted pass", Size,
               PerSecond([&] { QrOnly.Decode(Empty, Results); }));
        QByteArray Rgb;
        // Times BitmapToRGB over the whole frame alone, reusing one Rgb buffer across runs.
        Report("RGB copy of the frame alone", Size, PerSecond([&] {
                   TRect All(0, 0, Size.width(), Size.height());
                   BitmapToRGB(WithCode, All, Rgb);
               }));
    }
    return 0;
}
