#pragma once

// Reading barcodes and QR codes in pictures. The decoding is done by the
// flat C library "libzxingcpp.so" over zxing-cpp, which the program does not
// link: it is loaded on the first decode (beside the executable first, then
// the system's search path), its interface version checked and its entry
// points resolved by name.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <exception>
#include <initializer_list>

enum class TBinarizer : quint8
{
    biLocalAverage,
    biGlobalHistogram,
    biFixedThreshold,
    biCast
};

enum class TContentType : quint8
{
    ctText,
    ctBinary,
    ctMixed,
    ctGS1,
    ctISO15434,
    ctUnknownECI
};

enum class TEanAddOn : quint8
{
    eqIgnore,
    eaRead,
    eaRequire
};

enum class TErrorType : quint8
{
    etNone,
    etFormat,
    etChecksum,
    etUnsupported
};

enum class TTextMode : quint8
{
    tmPlain,
    tmECI,
    tmHumanReadable,
    tmHex,
    tmEscaped
};

enum class TFormat : quint8
{
    foUnknown,
    foAztec,
    foCodabar,
    foCode39,
    foCode93,
    foCode128,
    foDataBar,
    foDataBarExpanded,
    foDataMatrix,
    foEan8,
    foEan13,
    foItf,
    foMaxiCode,
    foPdf417,
    foQrCode,
    foUpcA,
    foUpcE,
    foMicroQrCode,
    foRMicroQrCode,
    foDxFilmEdge
};
constexpr int FormatCount = 20;

// A set of formats, one bit per ordinal.
class TFormats
{
public:
    constexpr TFormats() = default;
    constexpr TFormats(std::initializer_list<TFormat> Formats)
    {
        for (TFormat F : Formats)
            FBits |= Bit(F);
    }
    // Every format but foUnknown.
    static constexpr TFormats All()
    {
        TFormats S;
        S.FBits = ((1u << FormatCount) - 1) & ~1u;
        return S;
    }

    constexpr bool Contains(TFormat F) const { return (FBits & Bit(F)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(TFormat F) { FBits |= Bit(F); }
    constexpr void Exclude(TFormat F) { FBits &= ~Bit(F); }
    constexpr bool operator==(const TFormats&) const = default;

private:
    static constexpr quint32 Bit(TFormat F) { return 1u << static_cast<int>(F); }
    quint32 FBits = 0;
};

// A rectangle of integer pixels: left and top inclusive, right and bottom
// exclusive.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr TRect() = default;
    constexpr TRect(int ALeft, int ATop, int ARight, int ABottom)
        : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom)
    {}
    explicit TRect(const QRect& R)
        : Left(R.left()), Top(R.top()), Right(R.left() + R.width()), Bottom(R.top() + R.height())
    {}
    constexpr bool operator==(const TRect&) const = default;
};

// One decoded symbol. The 8-bit texts are the library's bytes unchanged.
struct TDecodeResult
{
    TErrorType ErrorType = TErrorType::etNone;
    QByteArray ErrorMessage;
    TFormat Format = TFormat::foUnknown;
    QString FormatName;
    QByteArray Data;
    QString Text; // TextUtf8 decoded; empty when it is not valid UTF-8
    QByteArray TextUtf8;
    QByteArray RenderedText;
    QString EccLevel; // EccLevelUtf8 decoded; empty when it is not valid UTF-8
    QByteArray EccLevelUtf8;
    TContentType ContentType = TContentType::ctText;
    QByteArray Version;
    bool HasEci = false;
    QByteArray EciData;
    QPoint TopLeft, TopRight, BottomLeft, BottomRight; // bitmap pixels
    qint32 LineCount = 0;
    qint32 Orientation = 0;
    bool Inverted = false;
    bool Mirrored = false;
    QByteArray SymbologyIdentifier;
    qint32 SequenceSize = 0;
    qint32 SequenceIndex = 0;
    QByteArray SequenceId;
    bool ReaderInit = false;
};
using TDecodeResults = QList<TDecodeResult>;

// Any failure to bind the library. The message is the loader's text, ": "
// and the path or entry point, or "Incorrect version of <path> library".
class EBarcodeError : public std::exception
{
public:
    explicit EBarcodeError(const QString& Msg);

    const char* what() const noexcept override;
    QString Message() const { return FMessage; }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The reading options; Decode only reads them, so one decoder may serve
// several threads as long as nobody changes its options meanwhile.
class TBarcodeDecoder
{
public:
    TBarcodeDecoder() = default;

    // Decodes the part of Bitmap inside Rect, clipped to the bitmap; corner
    // points are in Bitmap's pixels. Throws EBarcodeError when the library
    // cannot be bound (Results is empty then).
    void Decode(const QImage& Bitmap, TRect Rect, TDecodeResults& Results) const;
    // The same over the whole bitmap.
    void Decode(const QImage& Bitmap, TDecodeResults& Results) const;

    TBinarizer Binarizer() const { return FBinarizer; }
    void SetBinarizer(TBinarizer Value) { FBinarizer = Value; }
    QString CharacterSet() const { return FCharacterSet; }
    void SetCharacterSet(const QString& Value) { FCharacterSet = Value; }
    TEanAddOn EanAddOn() const { return FEanAddOn; }
    void SetEanAddOn(TEanAddOn Value) { FEanAddOn = Value; }
    TFormats Formats() const { return FFormats; }
    void SetFormats(TFormats Value) { FFormats = Value; }
    quint8 MaxBarcodeCount() const { return FMaxBarcodeCount; }
    void SetMaxBarcodeCount(quint8 Value) { FMaxBarcodeCount = Value; }
    qint32 MinLineCount() const { return FMinLineCount; }
    void SetMinLineCount(qint32 Value) { FMinLineCount = Value; }
    bool PureBarcode() const { return FPureBarcode; }
    void SetPureBarcode(bool Value) { FPureBarcode = Value; }
    bool ReturnCodabarStartEnd() const { return FReturnCodabarStartEnd; }
    void SetReturnCodabarStartEnd(bool Value) { FReturnCodabarStartEnd = Value; }
    bool ReturnErrors() const { return FReturnErrors; }
    void SetReturnErrors(bool Value) { FReturnErrors = Value; }
    TTextMode TextMode() const { return FTextMode; }
    void SetTextMode(TTextMode Value) { FTextMode = Value; }
    bool TryCode39ExtendedMode() const { return FTryCode39ExtendedMode; }
    void SetTryCode39ExtendedMode(bool Value) { FTryCode39ExtendedMode = Value; }
    bool TryDownscale() const { return FTryDownscale; }
    void SetTryDownscale(bool Value) { FTryDownscale = Value; }
    bool TryHarder() const { return FTryHarder; }
    void SetTryHarder(bool Value) { FTryHarder = Value; }
    bool TryRotate() const { return FTryRotate; }
    void SetTryRotate(bool Value) { FTryRotate = Value; }
    bool TryInvert() const { return FTryInvert; }
    void SetTryInvert(bool Value) { FTryInvert = Value; }
    bool ValidateCode39() const { return FValidateCode39; }
    void SetValidateCode39(bool Value) { FValidateCode39 = Value; }
    bool ValidateITF() const { return FValidateITF; }
    void SetValidateITF(bool Value) { FValidateITF = Value; }

private:
    TBinarizer FBinarizer = TBinarizer::biLocalAverage;
    QString FCharacterSet;
    TEanAddOn FEanAddOn = TEanAddOn::eqIgnore;
    TFormats FFormats = TFormats::All();
    quint8 FMaxBarcodeCount = 255;
    qint32 FMinLineCount = 2;
    bool FPureBarcode = false;
    bool FReturnCodabarStartEnd = false;
    bool FReturnErrors = true;
    TTextMode FTextMode = TTextMode::tmHumanReadable;
    bool FTryCode39ExtendedMode = false;
    bool FTryDownscale = false;
    bool FTryHarder = true;
    bool FTryRotate = true;
    bool FTryInvert = true;
    bool FValidateCode39 = false;
    bool FValidateITF = false;
};

// Conversions between the program's values and the library's.
qint32 BoolToNative(bool Value); // true -> -1, false -> 0
bool NativeToBool(qint32 Value); // non-zero -> true
qint32 TextModeToNative(TTextMode Value);
qint32 FormatToFlag(TFormat Value); // 0 for foUnknown
qint32 FormatsToFlags(TFormats Value);
// The format whose flag is exactly Value; foUnknown for 0, several bits or
// bits beyond the table.
TFormat FlagToFormat(qint32 Value);
QString FormatDisplayName(TFormat Value);
// Rect clipped to Bitmap (Rect is changed), then its pixels as RGB bytes, rows
// top to bottom; empty when nothing of Rect lies on the bitmap.
void BitmapToRGB(const QImage& Bitmap, TRect& Rect, QByteArray& Buffer);

// The library's file: empty until the first bind sets it to "libzxingcpp.so"
// (a bare name: beside the executable, then the system's search path). Set
// it only while no decode runs.
extern QString BarcodeLibraryPath;

// Binding. One thread binds at a time; a failed bind leaves the library
// unloaded, so the next decode binds afresh.
bool IsBarcodeLibraryLoaded();
// Frees the library when loaded; waits for decodes that are calling it.
void UnloadBarcodeLibrary();
void LoadLibraryOrRaise();
void* GetProcOrRaise(const char* Name);
void BindBarcodeLibrary();
