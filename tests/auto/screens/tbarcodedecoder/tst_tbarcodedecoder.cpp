/*
 * Tests TBarcodeDecoder and its conversion helpers against two libraries: the real one, fed
 * barcodes drawn with zxing-cpp's writer, and a fake whose shared TFakeBarcodeState scripts
 * ReadBarcode's answers and records the image, options and release calls it receives. The binding
 * is global: BarcodeLibraryPath picks the file, the first Decode loads it, and init unloads it
 * before every test so the fake's counters come from a fresh copy. Fake() only finds a copy that a
 * decode already mapped, which is why BindFake decodes once with no formats. Some tests also open
 * the real library directly to check its entry points.
 */
#include "FBarcodeSuite.h"
#include "FakeBarcodeLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <thread>

namespace {

const QString FakeLibrary = QStringLiteral(FAKE_BARCODE_LIBRARY);
const QString RealLibrary = QStringLiteral(REAL_BARCODE_LIBRARY);

// The library at Path when it is mapped into the process (without keeping it).
bool IsMapped(const QString& Path)
{
    // RTLD_NOLOAD only returns a handle for a library already in the process and never loads one;
    // the handle raises the reference count, so it is closed at once to leave the mapping as it
    // was.
    void* Handle = dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (Handle)
        dlclose(Handle);
    return Handle != nullptr;
}

TFakeBarcodeState* Fake()
{
    // Null when no decode has bound the fake yet, since RTLD_NOLOAD never loads it.
    void* Handle = dlopen(FAKE_BARCODE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!Handle)
        return nullptr;
    auto Proc = reinterpret_cast<TFakeBarcodeStateProc>(dlsym(Handle, "FakeBarcodeState"));
    // A library without FakeBarcodeState gives null here.
    TFakeBarcodeState* State = Proc ? Proc() : nullptr;
    dlclose(Handle); // the binding keeps it loaded
    return State;
}

// Binds the stand-in library through a decoder that reads nothing; its state.
TFakeBarcodeState* BindFake()
{
    BarcodeLibraryPath = FakeLibrary;
    // With an empty format set Decode binds the library yet skips ReadBarcode, as
    // noCallWithoutPixelsOrFormats checks, so the returned state shows one GetVersion call and no
    // reads.
    TBarcodeDecoder Binder;
    Binder.SetFormats({});
    TDecodeResults None;
    Binder.Decode(QImage(8, 8, QImage::Format_RGB32), None);
    return Fake();
}

QImage CodeImage(ZXing::BarcodeFormat Format, const QString& Text, int Width, int Height)
{
    ZXing::MultiFormatWriter Writer(Format);
    // A margin of 10 around the symbol; UTF-8 encoding lets the Cyrillic QR text round-trip, while
    // other formats keep the writer's default.
    Writer.setMargin(10);
    if (Format == ZXing::BarcodeFormat::QRCode)
        Writer.setEncoding(ZXing::CharacterSet::UTF8);
    const ZXing::BitMatrix Bits = Writer.encode(Text.toStdWString(), Width, Height);
    // Each set bit becomes a black pixel and each clear bit a white one, so the image is as large
    // as the matrix the writer produced for the requested size.
    QImage Image(Bits.width(), Bits.height(), QImage::Format_RGB32);
    for (int Y = 0; Y < Bits.height(); ++Y)
        for (int X = 0; X < Bits.width(); ++X)
            Image.setPixel(X, Y, Bits.get(X, Y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return Image;
}

QImage Placed(const QImage& Code, QSize Canvas, QPoint At)
{
    // The code is painted at At on a white canvas; whatever lies beyond Canvas is cut off.
    QImage Frame(Canvas, QImage::Format_RGB32);
    Frame.fill(Qt::white);
    QPainter(&Frame).drawImage(At, Code);
    return Frame;
}

QImage QrFrame(const QString& Text, QSize Canvas, QPoint At)
{
    return Placed(CodeImage(ZXing::BarcodeFormat::QRCode, Text, 160, 160), Canvas, At);
}

// Pixel (x, y) has the colour (x, y, 7), so the bytes passed tell where they came from.
QImage Gradient(int Width, int Height)
{
    // qRgb keeps only the low 8 bits of each channel, so coordinates past 255 would repeat; every
    // gradient here stays below that, so each byte names its position.
    QImage Image(Width, Height, QImage::Format_RGB32);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Image.setPixel(X, Y, qRgb(X, Y, 7));
    return Image;
}

QList<QPoint> Corners(const TDecodeResult& R)
{
    // A fixed order of top-left, top-right, bottom-left, bottom-right, so lists compare corner by
    // corner.
    return {R.TopLeft, R.TopRight, R.BottomLeft, R.BottomRight};
}

// A decode that must throw; returns the message.
QString DecodeError(const TBarcodeDecoder& Decoder, TDecodeResults& Results)
{
    // Any other exception passes through and fails the test; no throw gives the "<no error>" text,
    // which no row expects.
    try {
        Decoder.Decode(QImage(8, 8, QImage::Format_RGB32), Results);
    } catch (const EBarcodeError& E) {
        return E.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// QFETCH and addColumn need these types registered with the meta-type system.
Q_DECLARE_METATYPE(TRect)
Q_DECLARE_METATYPE(TFormat)
Q_DECLARE_METATYPE(TTextMode)

class tst_TBarcodeDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Unloading and clearing the path make every test bind from scratch; with an empty path
        // the decoder falls back to libzxingcpp.so, as decodesRealCodes checks.
        UnloadBarcodeLibrary();
        BarcodeLibraryPath.clear();
        // The fake reads these on each GetVersion call, so values left by one test would change
        // the next.
        qunsetenv("FAKE_BARCODE_VERSION");
        qunsetenv("FAKE_BARCODE_DELAY_MS");
    }

    void defaults()
    {
        // These defaults are what optionsPassed later sees converted into native options, for
        // example TryHarder true as -1 and tmHumanReadable as 2.
        TBarcodeDecoder D;
        QCOMPARE(D.Binarizer(), TBinarizer::biLocalAverage);
        QCOMPARE(D.CharacterSet(), QString());
        QCOMPARE(D.EanAddOn(), TEanAddOn::eqIgnore);
        QVERIFY(D.Formats() == TFormats::All());
        // All() covers every real format but leaves out foUnknown, whose flag is 0.
        QVERIFY(!D.Formats().Contains(TFormat::foUnknown));
        QVERIFY(D.Formats().Contains(TFormat::foDxFilmEdge));
        QCOMPARE(D.MaxBarcodeCount(), quint8(255));
        QCOMPARE(D.MinLineCount(), 2);
        QVERIFY(!D.PureBarcode());
        QVERIFY(!D.ReturnCodabarStartEnd());
        QVERIFY(D.ReturnErrors());
        QCOMPARE(D.TextMode(), TTextMode::tmHumanReadable);
        QVERIFY(!D.TryCode39ExtendedMode());
        QVERIFY(!D.TryDownscale());
        QVERIFY(D.TryHarder());
        QVERIFY(D.TryRotate());
        QVERIFY(D.TryInvert());
        QVERIFY(!D.ValidateCode39());
        QVERIFY(!D.ValidateITF());
    }

    void formatTable_data()
    {
        QTest::addColumn<TFormat>("format");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("name");
        // The flags are single bits from 0x1 to 0x40000 in declaration order; foUnknown alone has
        // no bit.
        QTest::newRow("foUnknown") << TFormat::foUnknown << 0x0 << QStringLiteral("Unknown");
        QTest::newRow("foAztec") << TFormat::foAztec << 0x1 << QStringLiteral("Aztec");
        QTest::newRow("foCodabar") << TFormat::foCodabar << 0x2 << QStringLiteral("Codabar");
        QTest::newRow("foCode39") << TFormat::foCode39 << 0x4 << QStringLiteral("Code 39");
        QTest::newRow("foCode93") << TFormat::foCode93 << 0x8 << QStringLiteral("Code 93");
        QTest::newRow("foCode128") << TFormat::foCode128 << 0x10 << QStringLiteral("Code 128");
        QTest::newRow("foDataBar") << TFormat::foDataBar << 0x20 << QStringLiteral("DataBar");
        QTest::newRow("foDataBarExpanded")
            << TFormat::foDataBarExpanded << 0x40 << QStringLiteral("DataBar Expanded");
        QTest::newRow("foDataMatrix")
            << TFormat::foDataMatrix << 0x80 << QStringLiteral("Data Matrix");
        QTest::newRow("foEan8") << TFormat::foEan8 << 0x100 << QStringLiteral("EAN-8");
        QTest::newRow("foEan13") << TFormat::foEan13 << 0x200 << QStringLiteral("EAN-13");
        QTest::newRow("foItf") << TFormat::foItf << 0x400 << QStringLiteral("ITF");
        QTest::newRow("foMaxiCode") << TFormat::foMaxiCode << 0x800 << QStringLiteral("MaxiCode");
        QTest::newRow("foPdf417") << TFormat::foPdf417 << 0x1000 << QStringLiteral("PDF417");
        QTest::newRow("foQrCode") << TFormat::foQrCode << 0x2000 << QStringLiteral("QR Code");
        QTest::newRow("foUpcA") << TFormat::foUpcA << 0x4000 << QStringLiteral("UPC-A");
        QTest::newRow("foUpcE") << TFormat::foUpcE << 0x8000 << QStringLiteral("UPC-E");
        QTest::newRow("foMicroQrCode")
            << TFormat::foMicroQrCode << 0x10000 << QStringLiteral("Micro QR Code");
        QTest::newRow("foRMicroQrCode")
            << TFormat::foRMicroQrCode << 0x20000 << QStringLiteral("Rectangular Micro QR Code");
        QTest::newRow("foDxFilmEdge")
            << TFormat::foDxFilmEdge << 0x40000 << QStringLiteral("DX Film Edge");
    }
    void formatTable()
    {
        QFETCH(TFormat, format);
        QFETCH(int, flag);
        QFETCH(QString, name);
        QCOMPARE(FormatToFlag(format), flag);
        QCOMPARE(FormatDisplayName(format), name);
        // foUnknown's 0 is skipped here; conversionHelpers checks that 0 maps back to foUnknown.
        if (flag)
            QCOMPARE(FlagToFormat(flag), format);
        // A one-element set gives that format's single bit, and 0 for foUnknown.
        QCOMPARE(FormatsToFlags({format}), flag);
    }

    void conversionHelpers()
    {
        // true is passed as -1, all bits set, while any non-zero native value reads as true.
        QCOMPARE(BoolToNative(true), -1);
        QCOMPARE(BoolToNative(false), 0);
        QVERIFY(NativeToBool(1) && NativeToBool(-1) && NativeToBool(0x100) && !NativeToBool(0));
        QCOMPARE(TextModeToNative(TTextMode::tmEscaped), 4);
        // An out-of-range mode such as 0x83 is expected to reach the library as 3.
        QCOMPARE(TextModeToNative(static_cast<TTextMode>(0x83)), 3);
        QCOMPARE(FormatToFlag(TFormat::foUnknown), 0);
        QCOMPARE(FlagToFormat(0), TFormat::foUnknown);
        // 0x2010 sets two bits, QR Code and Code 128, so it names no single format; 0x80000 is one
        // bit above foDxFilmEdge, and -1 sets every bit.
        QCOMPARE(FlagToFormat(0x2010), TFormat::foUnknown);
        QCOMPARE(FlagToFormat(0x80000), TFormat::foUnknown);
        QCOMPARE(FlagToFormat(-1), TFormat::foUnknown);
        // 0x7FFFF is the 19 bits 0x1 through 0x40000 together.
        QCOMPARE(FormatsToFlags(TFormats::All()), 0x7FFFF);
        QCOMPARE(FormatsToFlags({}), 0);
        // 0x10 + 0x80 + 0x100 + 0x200 + 0x400 + 0x2000 = 0x2790.
        QCOMPARE(FormatsToFlags({TFormat::foCode128, TFormat::foDataMatrix, TFormat::foEan8,
                                 TFormat::foEan13, TFormat::foItf, TFormat::foQrCode}),
                 0x2790);
        // foUnknown adds no bit, so only Aztec's 0x1 remains.
        QCOMPARE(FormatsToFlags({TFormat::foUnknown, TFormat::foAztec}), 0x1);
    }

    // Every pixel layout a camera or a file may give: the same RGB bytes.
    void bitmapToRgb_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
        QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("BGR888") << int(QImage::Format_BGR888);
        QTest::newRow("RGB16 (through pixel())") << int(QImage::Format_RGB16);
    }
    void bitmapToRgb()
    {
        QFETCH(int, format);
        // Each channel varies by column or row (X * 56, Y * 80, 248 - X * 8), so a byte taken from
        // the wrong pixel or channel shows up; RGB16 loses low bits, hence the comparison below
        // uses pixel() of the converted image.
        QImage Image(5, 4, QImage::Format_RGB32);
        for (int Y = 0; Y < 4; ++Y)
            for (int X = 0; X < 5; ++X)
                Image.setPixel(X, Y, qRgb(X * 56, Y * 80, 248 - X * 8));
        Image = Image.convertToFormat(static_cast<QImage::Format>(format));
        // The rectangle reads as left, top, right, bottom with right and bottom exclusive: right
        // 99 clips to the width 5, leaving columns 1 to 4 of row 2, so 4 * 1 pixels of 3 bytes.
        TRect Rect(1, 2, 99, 3);
        QByteArray Rgb;
        BitmapToRGB(Image, Rect, Rgb);
        // BitmapToRGB writes the clipped rectangle back through its reference.
        QCOMPARE(Rect, TRect(1, 2, 5, 3));
        QCOMPARE(Rgb.size(), 4 * 1 * 3);
        for (int X = 1; X < 5; ++X) {
            const QRgb C = Image.pixel(X, 2);
            const int I = (X - 1) * 3;
            QCOMPARE(quint8(Rgb[I]), quint8(qRed(C)));
            QCOMPARE(quint8(Rgb[I + 1]), quint8(qGreen(C)));
            QCOMPARE(quint8(Rgb[I + 2]), quint8(qBlue(C)));
        }

        // A greyscale bitmap is expanded to equal R, G and B: 3 * 2 pixels give 18 bytes of 90.
        QImage Grey(3, 2, QImage::Format_Grayscale8);
        Grey.fill(90);
        // INT_MAX edges clip to the bitmap's own size.
        TRect All(0, 0, INT_MAX, INT_MAX);
        BitmapToRGB(Grey, All, Rgb);
        QCOMPARE(Rgb, QByteArray(18, char(90)));
    }

    void bitmapToRgbEmpty_data()
    {
        // Each rectangle clips to nothing on a 100 x 100 bitmap: wholly beyond an edge, zero
        // width, or left past right.
        QTest::addColumn<TRect>("rect");
        QTest::newRow("right of the bitmap") << TRect(200, 0, 300, 10);
        QTest::newRow("above the bitmap") << TRect(0, -50, 10, -1);
        QTest::newRow("empty") << TRect(3, 3, 3, 9);
        QTest::newRow("far left to far right, reversed") << TRect(INT_MAX, 0, INT_MIN, 10);
    }
    void bitmapToRgbEmpty()
    {
        QFETCH(TRect, rect);
        // Prefilled so the test sees the output cleared rather than left alone.
        QByteArray Rgb("stale");
        BitmapToRGB(Gradient(100, 100), rect, Rgb);
        QVERIFY(Rgb.isEmpty());
        TRect Any(0, 0, 10, 10);
        // A null image also yields empty bytes.
        BitmapToRGB(QImage(), Any, Rgb);
        QVERIFY(Rgb.isEmpty());
    }

    void decodesRealCodes_data()
    {
        QTest::addColumn<int>("zxFormat");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<TFormat>("format");
        QTest::addColumn<QString>("name");
        // The Cyrillic JSON relies on the UTF-8 QR encoding chosen in CodeImage, and both Text and
        // TextUtf8 must round-trip it.
        QTest::newRow("QR code, Cyrillic JSON")
            << int(ZXing::BarcodeFormat::QRCode)
            << QStringLiteral("Орвел {\"RealIP\":\"127.0.0.1\",\"RealPort\":\"8295\"}")
            << QSize(200, 200) << TFormat::foQrCode << QStringLiteral("QR Code");
        QTest::newRow("Code 128") << int(ZXing::BarcodeFormat::Code128)
                                  << QStringLiteral("ORVEL-128-42") << QSize(300, 100)
                                  << TFormat::foCode128 << QStringLiteral("Code 128");
        QTest::newRow("EAN-13") << int(ZXing::BarcodeFormat::EAN13)
                                << QStringLiteral("4006381333931") << QSize(300, 100)
                                << TFormat::foEan13 << QStringLiteral("EAN-13");
    }
    void decodesRealCodes()
    {
        QFETCH(int, zxFormat);
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QFETCH(TFormat, format);
        QFETCH(QString, name);
        const QImage Code = CodeImage(static_cast<ZXing::BarcodeFormat>(zxFormat), text,
                                      size.width(), size.height());
        // The offset (60, 40) inside a 480 x 320 frame makes the corner points depend on where the
        // code sits.
        const QPoint At(60, 40);
        const QImage Frame = Placed(Code, QSize(480, 320), At);
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        for (int Round = 0; Round < 2; ++Round) { // the second one on the bound library
            Decoder.Decode(Frame, Results);
            QCOMPARE(Results.size(), 1);
            const TDecodeResult& R = Results[0];
            QCOMPARE(R.ErrorType, TErrorType::etNone);
            QCOMPARE(R.Format, format);
            QCOMPARE(R.FormatName, name);
            QCOMPARE(R.Text, text);
            QCOMPARE(R.TextUtf8, text.toUtf8());
            QVERIFY(!R.Data.isEmpty());
            QVERIFY(!R.Inverted);
            // Corners must fall within the area the code image was painted on, so they are in
            // frame coordinates.
            const QRect Box = QRect(At, Code.size());
            for (const QPoint& P : Corners(R))
                QVERIFY2(Box.contains(P),
                         qPrintable(QStringLiteral("%1,%2").arg(P.x()).arg(P.y())));
        }
        // The cleared path was replaced by the default name, and the real library it names is now
        // mapped.
        QCOMPARE(BarcodeLibraryPath, QStringLiteral("libzxingcpp.so"));
        QVERIFY(IsBarcodeLibraryLoaded());
        QVERIFY(IsMapped(RealLibrary));
    }

    // Corner points come back in the bitmap's pixels whatever part was read.
    void realClippingAndCornerShift_data()
    {
        QTest::addColumn<TRect>("rect");
        QTest::addColumn<int>("found");
        // The QR code lies at (300, 200) in a 640 x 480 frame: the first two rectangles hold all
        // of it, the third keeps only the region up to (330, 230), and the fourth starts past the
        // frame's right edge at 640.
        QTest::newRow("around the code") << TRect(250, 150, 520, 420) << 1;
        QTest::newRow("beyond every edge") << TRect(-100, -100, 10000, 10000) << 1;
        QTest::newRow("the code cut off") << TRect(0, 0, 330, 230) << 0;
        QTest::newRow("outside the bitmap") << TRect(700, 0, 900, 480) << 0;
    }
    void realClippingAndCornerShift()
    {
        QFETCH(TRect, rect);
        QFETCH(int, found);
        const QImage Frame = QrFrame(QStringLiteral("clip me"), QSize(640, 480), QPoint(300, 200));
        TBarcodeDecoder Decoder;
        TDecodeResults Whole, Part;
        Decoder.Decode(Frame, Whole);
        // Decoding the whole frame first gives reference corners; a read of part of it must report
        // the same frame coordinates.
        QCOMPARE(Whole.size(), 1);
        Decoder.Decode(Frame, rect, Part);
        QCOMPARE(Part.size(), found);
        if (found)
            QCOMPARE(Corners(Part[0]), Corners(Whole[0]));
    }

    // What the program hands over: the clipped rectangle's pixels, the
    // options, and corner points moved by the rectangle's left and top.
    void clippingPassesThePart_data()
    {
        QTest::addColumn<QSize>("bitmap");
        QTest::addColumn<TRect>("rect");
        QTest::addColumn<QSize>("passed");
        QTest::addColumn<QPoint>("shift");
        // (-10, -10, 50, 50) clips to (0, 0, 40, 30), so no shift; (20, 10, 60, 40) keeps 40 x 30
        // pixels starting at (20, 10), which every corner is then moved by.
        QTest::newRow("(-10,-10,50,50) on 40 x 30")
            << QSize(40, 30) << TRect(-10, -10, 50, 50) << QSize(40, 30) << QPoint(0, 0);
        QTest::newRow("(20,10,60,40) on 100 x 100")
            << QSize(100, 100) << TRect(20, 10, 60, 40) << QSize(40, 30) << QPoint(20, 10);
        QTest::newRow("whole bitmap")
            << QSize(64, 48) << TRect(0, 0, INT_MAX, INT_MAX) << QSize(64, 48) << QPoint(0, 0);
    }
    void clippingPassesThePart()
    {
        QFETCH(QSize, bitmap);
        QFETCH(TRect, rect);
        QFETCH(QSize, passed);
        QFETCH(QPoint, shift);
        TFakeBarcodeState* S = BindFake();
        QVERIFY(S);
        // One QR Code result (flag 0x2000) with corner values 1 to 8, which the decoder must shift
        // by the rectangle's left and top.
        S->ResultCount = 1;
        S->Results[0] = {};
        S->Results[0].Format = 0x2000;
        S->Results[0].TopLeftX = 1;
        S->Results[0].TopLeftY = 2;
        S->Results[0].TopRightX = 3;
        S->Results[0].TopRightY = 4;
        S->Results[0].BottomLeftX = 5;
        S->Results[0].BottomLeftY = 6;
        S->Results[0].BottomRightX = 7;
        S->Results[0].BottomRightY = 8;
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Gradient(bitmap.width(), bitmap.height()), rect, Results);
        QCOMPARE(S->ReadBarcodeCalls, 1);
        QCOMPARE(QSize(S->ImageWidth, S->ImageHeight), passed);
        // Gradient pixel (x, y) is (x, y, 7), so the first triple names the clipped top-left pixel
        // and the last the bottom-right: for (20, 10, 60, 40) that is (20, 10, 7) and (59, 39, 7).
        QCOMPARE(S->FirstPixel[0], quint8(std::max(rect.Left, 0)));
        QCOMPARE(S->FirstPixel[1], quint8(std::max(rect.Top, 0)));
        QCOMPARE(S->FirstPixel[2], quint8(7));
        QCOMPARE(S->LastPixel[0], quint8(std::max(rect.Left, 0) + passed.width() - 1));
        QCOMPARE(S->LastPixel[1], quint8(std::max(rect.Top, 0) + passed.height() - 1));
        QCOMPARE(Results.size(), 1);
        QCOMPARE(Corners(Results[0]), (QList<QPoint>{QPoint(1, 2) + shift, QPoint(3, 4) + shift,
                                                     QPoint(5, 6) + shift, QPoint(7, 8) + shift}));
        // The array ReadBarcode returned is handed back once, with its count.
        QCOMPARE(S->DeleteResultsCalls, 1);
        QCOMPARE(S->DeletedCount, 1);
        QCOMPARE(S->DeletedPointer, static_cast<const TNativeBarcodeResult*>(S->Results));
    }

    // Nothing to read: the library is bound all the same, never called.
    void noCallWithoutPixelsOrFormats()
    {
        TFakeBarcodeState* S = BindFake();
        QVERIFY(S);
        QVERIFY(IsBarcodeLibraryLoaded());
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.SetFormats({});
        // SetFormats alone does not bind again; the one GetVersion call is BindFake's.
        QCOMPARE(S->GetVersionCalls, 1);
        // A scripted result that would show up in Results if ReadBarcode were called.
        S->ResultCount = 1;
        Decoder.Decode(Gradient(40, 30), Results);
        Decoder.SetFormats(TFormats::All());
        // With all formats back on, these rectangles lie right of and left of the bitmap, then the
        // bitmap is null, so each decode has no pixels to pass.
        Decoder.Decode(Gradient(100, 100), TRect(100, 0, 200, 50), Results);
        Decoder.Decode(Gradient(100, 100), TRect(-50, -50, -1, 100), Results);
        Decoder.Decode(QImage(), Results);
        // Results ends empty although nothing was read.
        QVERIFY(Results.isEmpty());
        QCOMPARE(S->ReadBarcodeCalls, 0);
        QCOMPARE(S->DeleteResultsCalls, 0);
        QCOMPARE(S->GetVersionCalls, 1);
    }

    void optionsPassed()
    {
        TFakeBarcodeState* S = BindFake();
        QVERIFY(S);
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Gradient(8, 8), Results);
        // The fake records the four values GetVersion was called with; the first three must be
        // this build's struct sizes.
        const int32_t Sizes[4] = {int32_t(sizeof(TNativeImageView)),
                                  int32_t(sizeof(TNativeReaderOptions)),
                                  int32_t(sizeof(TNativeBarcodeResult)), 20};
        for (int I = 0; I < 4; ++I)
            QCOMPARE(S->AnnouncedSizes[I], Sizes[I]);
        TNativeReaderOptions O = S->Options;
        // Defaults as native values: all 19 format bits, booleans as -1 or 0, and the binarizer,
        // EAN add-on and text mode as 0, 0 and 2.
        QCOMPARE(O.Formats, 0x7FFFF);
        QCOMPARE(O.TryHarder, -1);
        QCOMPARE(O.TryRotate, -1);
        QCOMPARE(O.TryInvert, -1);
        QCOMPARE(O.TryDownscale, 0);
        QCOMPARE(O.Binarizer, 0);
        QCOMPARE(O.PureBarcode, 0);
        QCOMPARE(O.MinLineCount, 2);
        QCOMPARE(O.MaxBarcodeCount, 255);
        // An empty character set is passed as a non-null empty string.
        QVERIFY(!S->CharacterSetNull);
        QCOMPARE(QByteArray(S->CharacterSet), QByteArray());
        QCOMPARE(O.TryCode39ExtendedMode, 0);
        QCOMPARE(O.ValidateCode39, 0);
        QCOMPARE(O.ValidateITF, 0);
        QCOMPARE(O.ReturnCodabarStartEnd, 0);
        QCOMPARE(O.ReturnErrors, -1);
        QCOMPARE(O.EanAddOn, 0);
        QCOMPARE(O.TextMode, 2);

        // These six formats give 0x2790, as in conversionHelpers.
        Decoder.SetFormats({TFormat::foCode128, TFormat::foDataMatrix, TFormat::foEan8,
                            TFormat::foEan13, TFormat::foItf, TFormat::foQrCode});
        Decoder.SetTryHarder(false);
        Decoder.SetTryRotate(false);
        Decoder.SetTryInvert(false);
        Decoder.SetTryDownscale(true);
        Decoder.SetBinarizer(TBinarizer::biCast);
        Decoder.SetPureBarcode(true);
        Decoder.SetMinLineCount(5);
        Decoder.SetMaxBarcodeCount(3);
        Decoder.SetCharacterSet(QStringLiteral("ISO-8859-5"));
        Decoder.SetTryCode39ExtendedMode(true);
        Decoder.SetValidateCode39(true);
        Decoder.SetValidateITF(true);
        Decoder.SetReturnCodabarStartEnd(true);
        Decoder.SetReturnErrors(false);
        Decoder.SetEanAddOn(TEanAddOn::eaRequire);
        Decoder.SetTextMode(TTextMode::tmHex);
        Decoder.Decode(Gradient(8, 8), Results);
        O = S->Options;
        QCOMPARE(O.Formats, 0x2790);
        QCOMPARE(O.TryHarder, 0);
        QCOMPARE(O.TryRotate, 0);
        QCOMPARE(O.TryInvert, 0);
        QCOMPARE(O.TryDownscale, -1);
        // biCast reaches the library as 3, eaRequire as 2 and tmHex as 3.
        QCOMPARE(O.Binarizer, 3);
        QCOMPARE(O.PureBarcode, -1);
        QCOMPARE(O.MinLineCount, 5);
        QCOMPARE(O.MaxBarcodeCount, 3);
        QCOMPARE(QByteArray(S->CharacterSet), QByteArray("ISO-8859-5"));
        QCOMPARE(O.TryCode39ExtendedMode, -1);
        QCOMPARE(O.ValidateCode39, -1);
        QCOMPARE(O.ValidateITF, -1);
        QCOMPARE(O.ReturnCodabarStartEnd, -1);
        QCOMPARE(O.ReturnErrors, 0);
        QCOMPARE(O.EanAddOn, 2);
        QCOMPARE(O.TextMode, 3);
    }

    void convertsEveryField()
    {
        TFakeBarcodeState* S = BindFake();
        QVERIFY(S);
        static const QByteArray Hello = QStringLiteral("Привет").toUtf8();
        static const char Raw[] = {'\0', '\xFF', 'x'};
        static const char BadUtf8[] = {'\xC3', '\x28'};
        TNativeBarcodeResult& A = S->Results[0];
        A = {};
        A.ErrorType = 0x0102; // only the low byte counts
        A.ErrorMessage = "bad sum, more";
        // Only the first 7 bytes count, so the message reads "bad sum".
        A.ErrorMessageLength = 7;
        A.Format = 0x2000;
        A.Bytes = reinterpret_cast<const uint8_t*>(Raw);
        A.BytesLength = 3;
        A.Text = Hello.constData();
        A.TextLength = int32_t(Hello.size());
        A.RenderedText = "shown";
        A.RenderedTextLength = 5;
        A.EccLevel = "M";
        A.EccLevelLength = 1;
        // Any non-zero HasEci reads as true.
        A.HasEci = 5;
        A.EciBytes = reinterpret_cast<const uint8_t*>("eci");
        A.EciBytesLength = 3;
        // 0x0303 is expected to read as ctGS1.
        A.ContentType = 0x0303;
        A.LineCount = 7;
        A.Orientation = 90;
        A.Mirrored = -1;
        A.Inverted = 0;
        A.SymbologyIdentifier = "]Q1";
        A.SymbologyIdentifierLength = 3;
        A.SequenceSize = 3;
        A.SequenceIndex = 1;
        A.SequenceId = "id";
        A.SequenceIdLength = 2;
        A.ReaderInit = 1;
        A.Version = "4";
        A.VersionLength = 1;
        TNativeBarcodeResult& B = S->Results[1];
        B = {};
        B.ErrorType = 9; // beyond the enumeration
        // Two format bits, so the result reads as foUnknown.
        B.Format = 0x2010;
        B.Text = nullptr; // no value, whatever the length says
        B.TextLength = 5;
        B.EccLevel = BadUtf8;
        B.EccLevelLength = 2;
        // 0x42 is expected to read as ctUnknownECI.
        B.ContentType = 0x42;
        B.Inverted = 1;
        TNativeBarcodeResult& C = S->Results[2];
        C = {};
        // One bit above the last known flag, so foUnknown as well.
        C.Format = 0x80000;
        C.Text = BadUtf8;
        C.TextLength = 2;
        C.RenderedText = "neg";
        // A negative length yields an empty RenderedText.
        C.RenderedTextLength = -3;
        S->ResultCount = 3;

        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Gradient(8, 8), Results);
        QCOMPARE(Results.size(), 3);
        const TDecodeResult& RA = Results[0];
        QCOMPARE(RA.ErrorType, TErrorType::etChecksum);
        QCOMPARE(RA.ErrorMessage, QByteArray("bad sum"));
        QCOMPARE(RA.Format, TFormat::foQrCode);
        QCOMPARE(RA.FormatName, QStringLiteral("QR Code"));
        QCOMPARE(RA.Data, QByteArray(Raw, 3));
        QCOMPARE(RA.TextUtf8, Hello);
        QCOMPARE(RA.Text, QStringLiteral("Привет"));
        QCOMPARE(RA.RenderedText, QByteArray("shown"));
        QCOMPARE(RA.EccLevelUtf8, QByteArray("M"));
        QCOMPARE(RA.EccLevel, QStringLiteral("M"));
        QCOMPARE(RA.ContentType, TContentType::ctGS1);
        QVERIFY(RA.HasEci);
        QCOMPARE(RA.EciData, QByteArray("eci"));
        QCOMPARE(RA.LineCount, 7);
        QCOMPARE(RA.Orientation, 90);
        QVERIFY(RA.Mirrored);
        QVERIFY(!RA.Inverted);
        QCOMPARE(RA.SymbologyIdentifier, QByteArray("]Q1"));
        QCOMPARE(RA.SequenceSize, 3);
        QCOMPARE(RA.SequenceIndex, 1);
        QCOMPARE(RA.SequenceId, QByteArray("id"));
        QVERIFY(RA.ReaderInit);
        QCOMPARE(RA.Version, QByteArray("4"));

        const TDecodeResult& RB = Results[1];
        QCOMPARE(RB.ErrorType, TErrorType::etUnsupported);
        QCOMPARE(RB.Format, TFormat::foUnknown);
        QCOMPARE(RB.FormatName, QStringLiteral("Unknown"));
        QVERIFY(RB.TextUtf8.isEmpty());
        QVERIFY(RB.Text.isEmpty());
        // Invalid UTF-8 keeps its raw bytes in EccLevelUtf8, while the decoded EccLevel is empty.
        QCOMPARE(RB.EccLevelUtf8, QByteArray(BadUtf8, 2));
        QVERIFY(RB.EccLevel.isEmpty());
        QCOMPARE(RB.ContentType, TContentType::ctUnknownECI);
        QVERIFY(RB.Inverted);
        QVERIFY(!RB.HasEci && RB.Data.isEmpty() && RB.Version.isEmpty());

        const TDecodeResult& RC = Results[2];
        QCOMPARE(RC.Format, TFormat::foUnknown);
        QCOMPARE(RC.TextUtf8, QByteArray(BadUtf8, 2));
        QVERIFY(RC.Text.isEmpty());
        QVERIFY(RC.RenderedText.isEmpty());
        // One release covers all three records, with the array ReadBarcode returned.
        QCOMPARE(S->DeletedCount, 3);
        QCOMPARE(S->DeletedPointer, static_cast<const TNativeBarcodeResult*>(S->Results));
    }

    // A text or level that is not whole, valid UTF-8 reads empty; a letter
    // cut short at the end is no exception.
    void invalidUtf8ReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << QStringLiteral("Привет").toUtf8() << QStringLiteral("Привет");
        QTest::newRow("empty") << QByteArray() << QString();
        // The byte order mark is kept as U+FEFF, not stripped.
        QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF"
                                                            "a")
                                              << QStringLiteral("\uFEFF"
                                                                "a");
        // From here on each row is invalid somewhere, so the decoded text is empty while the raw
        // bytes stay.
        QTest::newRow("last letter cut after its lead byte") << QByteArray("abc\xC3") << QString();
        QTest::newRow("last letter cut after two of three")
            << QByteArray("abc\xE2\x82") << QString();
        QTest::newRow("last letter cut after three of four")
            << QByteArray("abc\xF0\x9F\x98") << QString();
        QTest::newRow("only a lead byte") << QByteArray("\xD0") << QString();
        QTest::newRow("lone continuation byte") << QByteArray("abc\x80") << QString();
        QTest::newRow("lead byte before a letter") << QByteArray("\xC3\x28") << QString();
        // Overlong forms, surrogates and code points past U+10FFFF are refused just like malformed
        // sequences.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QString();
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString();
        QTest::newRow("beyond the last code point") << QByteArray("\xF4\x90\x80\x80") << QString();
        QTest::newRow("invalid byte") << QByteArray("a\xFFz") << QString();
    }
    void invalidUtf8ReadsEmpty()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        TFakeBarcodeState* S = BindFake();
        QVERIFY(S);
        // The same bytes as the text and as the level, twice, so that nothing
        // held back from one record reaches the next.
        for (int I = 0; I < 2; ++I) {
            TNativeBarcodeResult& R = S->Results[I];
            R = {};
            R.Format = 0x2000;
            R.Text = bytes.constData();
            R.TextLength = int32_t(bytes.size());
            R.EccLevel = bytes.constData();
            R.EccLevelLength = int32_t(bytes.size());
        }
        S->ResultCount = 2;
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Gradient(8, 8), Results);
        QCOMPARE(Results.size(), 2);
        for (const TDecodeResult& R : Results) {
            // The raw bytes are kept unchanged whatever their validity.
            QCOMPARE(R.TextUtf8, bytes);
            QCOMPARE(R.Text, text);
            QCOMPARE(R.EccLevelUtf8, bytes);
            QCOMPARE(R.EccLevel, text);
        }
    }

    void zeroResultsStillReleased()
    {
        // Binding happens in this decode itself, with all formats, so ReadBarcode runs; Fake()
        // comes only afterwards because before it the library is not mapped.
        BarcodeLibraryPath = FakeLibrary;
        TBarcodeDecoder Decoder;
        // Prefilled with one entry to show that Decode clears results when nothing is found.
        TDecodeResults Results{TDecodeResult()};
        Decoder.Decode(Gradient(8, 8), Results);
        TFakeBarcodeState* S = Fake();
        QVERIFY(S);
        QVERIFY(Results.isEmpty());
        QCOMPARE(S->ReadBarcodeCalls, 1);
        QCOMPARE(S->DeleteResultsCalls, 1);
        // DeleteResults is still called, with count 0 and the pointer ReadBarcode returned.
        QCOMPARE(S->DeletedCount, 0);
        QCOMPARE(S->DeletedPointer, static_cast<const TNativeBarcodeResult*>(S->Results));
    }

    // Each failure leaves the library unloaded, so the next decode binds
    // afresh: the same failure again, then, once the cause is gone, success.
    void bindFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("expected"); // the message, or its ending after the loader's text
        QTest::addColumn<QString>("fixedPath");
        const QString Missing = QStringLiteral("/nonexistent/libzxingcpp.so");
        QTest::newRow("missing file")
            << Missing << QString() << QStringLiteral(": ") + Missing << FakeLibrary;
        QTest::newRow("missing bare name")
            << QStringLiteral("libno-such-barcode.so") << QString()
            << QStringLiteral(": libno-such-barcode.so") << FakeLibrary;
        QTest::newRow("not a library")
            << QStringLiteral(FAKE_BARCODE_DIR "/CMakeFiles") << QString()
            << QStringLiteral(": " FAKE_BARCODE_DIR "/CMakeFiles") << FakeLibrary;
        // The row name places this file beside the executable; the loader still fails on it, and
        // the message must name it as given.
        QTest::newRow("broken file beside the executable")
            << QStringLiteral("libbroken-barcode.so") << QString()
            << QStringLiteral(": libbroken-barcode.so") << FakeLibrary;
        // The fake parses FAKE_BARCODE_VERSION as hex and answers with it, and this row expects
        // that answer refused.
        QTest::newRow("wrong version")
            << FakeLibrary << QStringLiteral("2040000")
            << QStringLiteral("Incorrect version of ") + FakeLibrary + QStringLiteral(" library")
            << FakeLibrary;
        // Builds of the fake without one entry point; the message ends with the missing symbol's
        // name.
        QTest::newRow("no GetVersion") << QStringLiteral(FAKE_BARCODE_NO_GETVERSION) << QString()
                                       << QStringLiteral(": GetVersion") << FakeLibrary;
        QTest::newRow("no DeleteBarcode")
            << QStringLiteral(FAKE_BARCODE_NO_DELETEBARCODE) << QString()
            << QStringLiteral(": DeleteBarcode") << FakeLibrary;
        // Not a bind through the decoder: this row calls the real GetVersion directly.
        QTest::newRow("32-bit sizes refused by the real library")
            << RealLibrary << QString() << QString() << RealLibrary;
    }
    void bindFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, version);
        QFETCH(QString, expected);
        QFETCH(QString, fixedPath);
        if (path == RealLibrary) {
            // The real library answers only for the sizes this build announces.
            void* Handle = dlopen(REAL_BARCODE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            QVERIFY(Handle);
            auto Version = reinterpret_cast<TGetVersionProc>(dlsym(Handle, "GetVersion"));
            QVERIFY(Version);
            // The sizes the row name calls 32-bit get 0; the second set gets FLAT_BARCODE_VERSION.
            QCOMPARE(Version(12, 68, 148, 20), 0);
            QCOMPARE(Version(16, 80, 208, 20), FLAT_BARCODE_VERSION);
            dlclose(Handle);
            return;
        }
        if (!version.isEmpty())
            qputenv("FAKE_BARCODE_VERSION", version.toLatin1());
        BarcodeLibraryPath = path;
        TBarcodeDecoder Decoder;
        // Two rounds: a failure must leave nothing bound, so the second decode tries the bind
        // again and fails the same way.
        for (int Round = 0; Round < 2; ++Round) {
            TDecodeResults Results{TDecodeResult()};
            const QString Msg = DecodeError(Decoder, Results);
            // Loader errors come as the loader's text followed by ": " and the path or symbol; the
            // version error is compared whole.
            if (expected.startsWith(QLatin1String(": "))) {
                QVERIFY2(Msg.endsWith(expected), qPrintable(Msg));
                // The path or entry point is named once, at the end.
                QVERIFY2(Msg.count(expected.mid(2)) == 1, qPrintable(Msg));
                // The loader's text, without the file name it begins with.
                QVERIFY2(Msg.size() > expected.size() && !Msg.startsWith(path) &&
                             !Msg.startsWith(QLatin1Char('/')),
                         qPrintable(Msg));
            } else {
                QCOMPARE(Msg, expected);
            }
            // The prefilled entry is cleared even though Decode threw.
            QVERIFY(Results.isEmpty());
            QVERIFY(!IsBarcodeLibraryLoaded());
            // The failed copy must be unmapped, not just dropped by the decoder.
            QVERIFY(!IsMapped(path));
            QCOMPARE(BarcodeLibraryPath, path);
        }
        qunsetenv("FAKE_BARCODE_VERSION");
        // With the environment cleaned and a loadable path set, the same Decoder binds on its next
        // decode.
        BarcodeLibraryPath = fixedPath;
        TDecodeResults Results;
        Decoder.Decode(Gradient(8, 8), Results);
        QVERIFY(IsBarcodeLibraryLoaded());
        TFakeBarcodeState* S = Fake();
        QVERIFY(S);
        QCOMPARE(S->GetVersionCalls, 1); // a fresh copy of the library
        QCOMPARE(S->ReadBarcodeCalls, 1);
    }

    void defaultNameBesideTheExecutableFirst()
    {
        // The stand-in lies beside this test and nowhere on the search path.
        QCOMPARE(QDir(QCoreApplication::applicationDirPath()).canonicalPath(),
                 QDir(QStringLiteral(FAKE_BARCODE_DIR)).canonicalPath());
        // Loading the bare name directly fails, showing the search path does not reach the test's
        // directory.
        void* Direct = dlopen("libfakebarcode.so", RTLD_NOW | RTLD_LOCAL);
        QVERIFY(!Direct);
        BarcodeLibraryPath = QStringLiteral("libfakebarcode.so");
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Gradient(8, 8), Results);
        // The decoder resolved the bare name to the copy beside the executable.
        QVERIFY(IsMapped(FakeLibrary));
        QCOMPARE(Fake()->ReadBarcodeCalls, 1);
    }

    // Two threads decoding for the first time at once bind once.
    void firstBindIsSerialised()
    {
        // GetVersion sleeps 150 ms while holding the fake's lock, widening the window in which
        // both threads find the library unbound.
        qputenv("FAKE_BARCODE_DELAY_MS", "150");
        BarcodeLibraryPath = FakeLibrary;
        // Decode is const, and this one decoder is shared by both threads.
        const TBarcodeDecoder Decoder;
        const QImage Image = Gradient(8, 8);
        auto Run = [&] {
            TDecodeResults Results;
            Decoder.Decode(Image, Results);
        };
        std::thread First(Run), Second(Run);
        First.join();
        Second.join();
        TFakeBarcodeState* S = Fake();
        QVERIFY(S);
        // One bind, two reads.
        QCOMPARE(S->GetVersionCalls, 1);
        QCOMPARE(S->ReadBarcodeCalls, 2);
    }

    // The real library reports only formats it can read, whatever is asked.
    void unsupportedFormatsNeverReported()
    {
        const QImage Frame = QrFrame(QStringLiteral("formats"), QSize(320, 240), QPoint(60, 40));
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        // Neither requested format matches a QR code, so nothing is reported.
        Decoder.SetFormats({TFormat::foRMicroQrCode, TFormat::foDxFilmEdge});
        Decoder.Decode(Frame, Results);
        QVERIFY(Results.isEmpty());
        // Adding QR Code finds the code, and only that format is reported.
        Decoder.SetFormats({TFormat::foDxFilmEdge, TFormat::foQrCode});
        Decoder.Decode(Frame, Results);
        QCOMPARE(Results.size(), 1);
        QCOMPARE(Results[0].Format, TFormat::foQrCode);
        Decoder.SetFormats({TFormat::foCode128});
        Decoder.Decode(Frame, Results);
        QVERIFY(Results.isEmpty());
    }

    void textModes_data()
    {
        QTest::addColumn<TTextMode>("mode");
        QTest::addColumn<QByteArray>("text");
        // The QR code holds A, B, group separator 0x1D, C; only TextUtf8 follows the mode, while
        // RenderedText and Data stay the same in every row.
        QTest::newRow("plain") << TTextMode::tmPlain
                               << QByteArray("AB\x1d"
                                             "C");
        QTest::newRow("ECI") << TTextMode::tmECI
                             << QByteArray("AB\x1d"
                                           "C");
        QTest::newRow("human-readable") << TTextMode::tmHumanReadable
                                        << QByteArray("AB\x1d"
                                                      "C");
        QTest::newRow("hex") << TTextMode::tmHex << QByteArray("41 42 1D 43");
        QTest::newRow("escaped") << TTextMode::tmEscaped << QByteArray("AB<GS>C");
    }
    void textModes()
    {
        QFETCH(TTextMode, mode);
        QFETCH(QByteArray, text);
        TBarcodeDecoder Decoder;
        Decoder.SetTextMode(mode);
        TDecodeResults Results;
        Decoder.Decode(QrFrame(QStringLiteral("AB\x1d"
                                              "C"),
                               QSize(320, 240), QPoint(60, 40)),
                       Results);
        QCOMPARE(Results.size(), 1);
        QCOMPARE(Results[0].TextUtf8, text);
        QCOMPARE(Results[0].RenderedText, QByteArray("AB<GS>C"));
        QCOMPARE(Results[0].Data, QByteArray("AB\x1d"
                                             "C"));
    }

    void lightCodeOnDarkGround()
    {
        QImage Frame = QrFrame(QStringLiteral("negative"), QSize(320, 240), QPoint(60, 40));
        // Inverting gives a light code on a dark ground, found here because TryInvert is on by
        // default.
        Frame.invertPixels();
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Frame, Results);
        QCOMPARE(Results.size(), 1);
        QCOMPARE(Results[0].Text, QStringLiteral("negative"));
        QVERIFY(Results[0].Inverted);
        Decoder.SetTryInvert(false);
        // With TryInvert off the same frame yields nothing, and Decode replaced the earlier
        // result.
        Decoder.Decode(Frame, Results);
        QVERIFY(Results.isEmpty());
    }

    void severalCodesUpToTheMaximum()
    {
        // Two QR codes side by side; the order results come in is not relied on, so the texts are
        // sorted before comparing.
        QImage Frame(640, 300, QImage::Format_RGB32);
        Frame.fill(Qt::white);
        {
            QPainter P(&Frame);
            P.drawImage(QPoint(20, 40),
                        CodeImage(ZXing::BarcodeFormat::QRCode, QStringLiteral("left"), 180, 180));
            P.drawImage(QPoint(400, 40),
                        CodeImage(ZXing::BarcodeFormat::QRCode, QStringLiteral("right"), 180, 180));
        }
        TBarcodeDecoder Decoder;
        TDecodeResults Results;
        Decoder.Decode(Frame, Results);
        QCOMPARE(Results.size(), 2);
        QStringList Texts{Results[0].Text, Results[1].Text};
        Texts.sort();
        QCOMPARE(Texts, (QStringList{QStringLiteral("left"), QStringLiteral("right")}));
        // MaxBarcodeCount caps the results even with two codes present.
        Decoder.SetMaxBarcodeCount(1);
        Decoder.Decode(Frame, Results);
        QCOMPARE(Results.size(), 1);
    }

    // The library's own entry points: misuse is harmless, and it writes what it reads.
    void realLibraryEntryPoints()
    {
        // Opened directly, apart from the decoder's binding.
        void* Handle = dlopen(REAL_BARCODE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY(Handle);
        auto Read = reinterpret_cast<TReadBarcodeProc>(dlsym(Handle, "ReadBarcode"));
        auto Delete = reinterpret_cast<TDeleteResultsProc>(dlsym(Handle, "DeleteResults"));
        auto Write = reinterpret_cast<TWriteBarcodeProc>(dlsym(Handle, "WriteBarcode"));
        auto DeleteImage = reinterpret_cast<TDeleteBarcodeProc>(dlsym(Handle, "DeleteBarcode"));
        QVERIFY(Read && Delete && Write && DeleteImage);
        // Null and foreign pointers given to the release functions must not crash.
        Delete(0, nullptr);
        TNativeBarcodeResult NotOurs{};
        Delete(1, &NotOurs);
        DeleteImage(nullptr);
        int32_t Count = 7;
        // A read with null image and options returns null and sets Count to 0.
        QVERIFY(!Read(nullptr, nullptr, &Count));
        QCOMPARE(Count, 0);

        // QR Code (0x2000) requested at 120 x 120 with margin 4; the image returned must be at
        // least that size.
        const TNativeWriterOptions WriteOptions{0x2000, 120, 120, 4, -1};
        const TNativeImageView* Image = Write("written", 7, &WriteOptions);
        QVERIFY(Image);
        QVERIFY(Image->Width >= 120 && Image->Height >= 120);
        const QByteArray Cyrillic = QStringLiteral("Орвел").toUtf8();
        const TNativeImageView* CyrillicImage =
            Write(Cyrillic.constData(), int32_t(Cyrillic.size()), &WriteOptions);
        QVERIFY(CyrillicImage);
        // The written image is packed RGB888, 3 bytes per pixel with no row padding, hence the
        // stride Width * 3.
        QImage Drawn(CyrillicImage->Pixels, CyrillicImage->Width, CyrillicImage->Height,
                     CyrillicImage->Width * 3, QImage::Format_RGB888);
        TBarcodeDecoder Decoder;
        TDecodeResults Decoded;
        // copy() gives the decoder pixels of its own; Drawn only wraps the library's buffer,
        // released by DeleteImage below.
        Decoder.Decode(Drawn.copy(), Decoded);
        QCOMPARE(Decoded.size(), 1);
        QCOMPARE(Decoded[0].Text, QStringLiteral("Орвел"));
        DeleteImage(CyrillicImage);
        const TNativeWriterOptions TwoFormats{0x2010, 120, 120, 4, -1};
        // Two format bits name no single format, so nothing is written.
        QVERIFY(!Write("x", 1, &TwoFormats));

        // Native options filled by hand: one format, the decoder's default counts, an empty
        // character set and text mode 2.
        TNativeReaderOptions Options{};
        Options.Formats = 0x2000;
        Options.MaxBarcodeCount = 255;
        Options.MinLineCount = 2;
        Options.CharacterSet = "";
        Options.TextMode = 2;
        const TNativeBarcodeResult* Results = Read(Image, &Options, &Count);
        QCOMPARE(Count, 1);
        QVERIFY(Results);
        QCOMPARE(QByteArray(Results[0].Text, Results[0].TextLength), QByteArray("written"));
        QCOMPARE(Results[0].Format, 0x2000);
        QVERIFY(!Results[0].Version);
        // Released with the count and pointer Read returned.
        Delete(Count, Results);
        // Formats 0 selects nothing, so Read returns null and Count 0.
        Options.Formats = 0;
        QVERIFY(!Read(Image, &Options, &Count));
        QCOMPARE(Count, 0);
        // A picture larger than zxing-cpp can index is not read at all.
        const TNativeImageView Huge{Image->Pixels, 100000, 100000};
        Options.Formats = 0x2000;
        // Count is reset to 7 so the test sees Read overwrite it; the view's pixel buffer is far
        // smaller than it claims, so the refusal must come before any pixel is read.
        Count = 7;
        QVERIFY(!Read(&Huge, &Options, &Count));
        QCOMPARE(Count, 0);
        DeleteImage(Image);
        dlclose(Handle);
    }

    // A picture too large to draw is refused with a null result; the library
    // goes on drawing sane ones.
    void realLibraryRefusesHugePictures_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("drawn");
        // FLAT_BARCODE_MAX_SIDE bounds each side of a written image.
        const int Max = FLAT_BARCODE_MAX_SIDE;
        const QByteArray Digits("12345");
        // 1000 digits between Codabar start and stop, too long to fit within the bound.
        const QByteArray LongCodabar = "A" + QByteArray(1000, '1') + "B";
        QTest::newRow("100000 x 100000") << 0x2000 << Digits << 100000 << 100000 << 4 << false;
        QTest::newRow("largest int") << 0x2000 << Digits << INT_MAX << INT_MAX << -1 << false;
        QTest::newRow("too wide") << 0x2000 << Digits << 100000 << 120 << 4 << false;
        QTest::newRow("too tall") << 0x2000 << Digits << 120 << 100000 << 4 << false;
        QTest::newRow("one past the bound") << 0x2000 << Digits << Max + 1 << 120 << 4 << false;
        QTest::newRow("huge margin") << 0x2000 << Digits << 120 << 120 << 100000 << false;
        QTest::newRow("largest margin") << 0x2000 << Digits << 0 << 0 << INT_MAX << false;
        // Margins of Max / 2 + 1 on both sides already exceed Max.
        QTest::newRow("margin wider than the bound")
            << 0x2000 << Digits << 0 << 0 << Max / 2 + 1 << false;
        QTest::newRow("Code 128, 100000 wide") << 0x10 << Digits << 100000 << 100 << 4 << false;
        QTest::newRow("Codabar longer than the bound, full height")
            << 0x2 << LongCodabar << 0 << Max << 4 << false;
        QTest::newRow("text longer than any symbol holds")
            << 0x2000 << QByteArray(100000, '1') << 0 << 0 << -1 << false;
        // The last three rows are drawn: exactly at the bound, sizes and margin 0, and a short
        // Codabar at full height.
        QTest::newRow("at the bound") << 0x2000 << Digits << Max << Max << 4 << true;
        QTest::newRow("smallest") << 0x2000 << Digits << 0 << 0 << 0 << true;
        QTest::newRow("Codabar, full height")
            << 0x2 << QByteArray("A12345B") << 0 << Max << 4 << true;
    }
    void realLibraryRefusesHugePictures()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, margin);
        QFETCH(bool, drawn);
        void* Handle = dlopen(REAL_BARCODE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY(Handle);
        auto Write = reinterpret_cast<TWriteBarcodeProc>(dlsym(Handle, "WriteBarcode"));
        auto DeleteImage = reinterpret_cast<TDeleteBarcodeProc>(dlsym(Handle, "DeleteBarcode"));
        QVERIFY(Write && DeleteImage);
        const TNativeWriterOptions Huge{format, width, height, margin, -1};
        const TNativeImageView* Image = Write(text.constData(), int32_t(text.size()), &Huge);
        // A null result means refused; a drawn one must fit the bound and be no smaller than
        // requested.
        QCOMPARE(Image != nullptr, drawn);
        if (Image) {
            QVERIFY(Image->Width <= FLAT_BARCODE_MAX_SIDE &&
                    Image->Height <= FLAT_BARCODE_MAX_SIDE);
            QVERIFY(Image->Width >= width && Image->Height >= height);
        }
        // Also called with null for refused rows, which must be harmless.
        DeleteImage(Image);
        const TNativeWriterOptions Sane{0x2000, 120, 120, 4, -1};
        // A sane write afterwards shows that a refusal leaves the library usable.
        const TNativeImageView* After = Write("12345", 5, &Sane);
        QVERIFY(After && After->Width >= 120 && After->Height >= 120);
        DeleteImage(After);
        dlclose(Handle);
    }
};

// Runs the suite without a GUI; the QCoreApplication it creates also provides applicationDirPath.
QTEST_GUILESS_MAIN(tst_TBarcodeDecoder)
#include "tst_tbarcodedecoder.moc"
