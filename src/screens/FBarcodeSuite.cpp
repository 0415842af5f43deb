/*
 * Loads a flat C barcode library at run time with dlopen, checks its interface version and
 * resolves its entry points by name. It then turns a QImage region into packed RGB bytes, passes
 * them with the reader options to the library, and converts each native record it returns into a
 * TDecodeResult. BindLock guards the path, the handle and the entry table; it is recursive because
 * BindBarcodeLibrary locks it and then calls LoadLibraryOrRaise and GetProcOrRaise, which lock it
 * again. Each decode holds UseLock shared for its whole call, and unloading takes it exclusively.
 * Any failed bind unloads the library, so the next decode binds from scratch.
 */
#include "FBarcodeSuite.h"

#include "FlatBarcodeApi.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

// Empty until BindBarcodeLibrary first runs and fills in DefaultLibraryName.
QString BarcodeLibraryPath;

namespace {

const char* const DefaultLibraryName = "libzxingcpp.so";

// DeleteBarcode is resolved last, so a loaded handle with a non-null DeleteBarcode means every
// entry point was found.
struct TEntryPoints
{
    TGetVersionProc GetVersion = nullptr;
    TReadBarcodeProc ReadBarcode = nullptr;
    TDeleteResultsProc DeleteResults = nullptr;
    TWriteBarcodeProc WriteBarcode = nullptr;
    TDeleteBarcodeProc DeleteBarcode = nullptr;
};

// The path, the handle and the entry points; binding runs under this lock,
// so two first decodes on two threads cannot bind at once.
std::recursive_mutex BindLock;
// Held shared by every decode while it calls the library, so that freeing
// the library waits for them.
std::shared_mutex UseLock;
void* LibraryHandle = nullptr;
TEntryPoints Entry;

// The caller must hold BindLock. Entry is cleared together with the handle so that no function
// pointer outlives dlclose.
void UnloadLocked()
{
    if (LibraryHandle)
        dlclose(LibraryHandle);
    LibraryHandle = nullptr;
    Entry = {};
}

// The loader's message without the object name it starts with, nor the
// symbol it ends with: our message names the path or entry point after it.
QString LoaderText(const char* Error, const QByteArray& Opened = {}, const char* Symbol = nullptr)
{
    // Example: with the path "libx.so" and the text "libx.so: cannot open shared object file", the
    // result is "cannot open shared object file". The configured path, the bytes given to dlopen
    // and the loaded object's link-map name are each tried as a prefix, and the first match is
    // stripped.
    QString Text = Error ? QString::fromLocal8Bit(Error) : QStringLiteral("unknown error");
    if (Symbol) {
        const QString Suffix = QStringLiteral(": ") + QString::fromLatin1(Symbol);
        if (Text.endsWith(Suffix))
            Text.chop(Suffix.size());
    }
    QStringList Names{BarcodeLibraryPath, QFile::decodeName(Opened)};
    if (LibraryHandle) {
        link_map* Map = nullptr;
        if (dlinfo(LibraryHandle, RTLD_DI_LINKMAP, &Map) == 0 && Map && Map->l_name)
            Names << QFile::decodeName(Map->l_name);
    }
    for (const QString& Name : Names) {
        const QString Prefix = Name + QStringLiteral(": ");
        // Empty names are skipped, so a bare leading ": " is never taken for a name.
        if (!Name.isEmpty() && Text.startsWith(Prefix))
            return Text.mid(Prefix.size());
    }
    return Text;
}

// A bare name is looked for beside the executable first, then along the
// system's search path.
QByteArray FileToOpen(const QString& Path)
{
    // Only a name without '/' is looked for beside the executable. If /proc/self/exe cannot be
    // read, or no such file is there, dlopen's own search gets the bare name.
    if (!Path.contains(QLatin1Char('/'))) {
        const QString Exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (!Exe.isEmpty()) {
            const QString Beside = QFileInfo(Exe).absolutePath() + QLatin1Char('/') + Path;
            if (QFileInfo::exists(Beside))
                return QFile::encodeName(Beside);
        }
    }
    return QFile::encodeName(Path);
}

QByteArray Bytes(const void* Pointer, qint32 Length)
{
    // A null buffer or a length of zero or less gives an empty array, so a length is never used
    // without a buffer.
    if (!Pointer || Length <= 0)
        return {};
    return QByteArray(static_cast<const char*>(Pointer), Length);
}

QString Utf8OrEmpty(const QByteArray& Bytes)
{
    // Stateless: a letter cut short at the end is an error, not held back
    // for a next call that never comes.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                     QStringConverter::Flag::Stateless);
    QString Text = Decoder.decode(Bytes);
    // Any invalid UTF-8 yields an empty QString; the raw bytes stay in the matching Utf8 field.
    return Decoder.hasError() ? QString() : Text;
}

template <typename E> E LowByteOrdinal(qint32 Value, E Last)
{
    // Keeps the low byte and clamps it to Last. Example: 0x107 becomes 7 and, with Last =
    // etUnsupported (3), ends as 3; -1 becomes 0xFF and then 3.
    return static_cast<E>(std::min<int>(Value & 0xFF, static_cast<int>(Last)));
}

QPoint Corner(qint32 X, qint32 Y, const TRect& Rect)
{
    // The library's corners are relative to the cropped buffer; adding the clipped rectangle's
    // Left and Top moves them into bitmap pixels.
    return QPoint(X + Rect.Left, Y + Rect.Top);
}

// Each byte field is copied into a QByteArray, so nothing points into library memory once
// DeleteResults has run.
void Convert(const TNativeBarcodeResult& N, const TRect& Rect, TDecodeResult& R)
{
    R.ErrorType = LowByteOrdinal(N.ErrorType, TErrorType::etUnsupported);
    R.ErrorMessage = Bytes(N.ErrorMessage, N.ErrorMessageLength);
    // The library's format is a single flag; 0 or several bits give foUnknown.
    R.Format = FlagToFormat(N.Format);
    R.FormatName = FormatDisplayName(R.Format);
    R.Data = Bytes(N.Bytes, N.BytesLength);
    R.TextUtf8 = Bytes(N.Text, N.TextLength);
    R.Text = Utf8OrEmpty(R.TextUtf8);
    R.RenderedText = Bytes(N.RenderedText, N.RenderedTextLength);
    R.EccLevelUtf8 = Bytes(N.EccLevel, N.EccLevelLength);
    R.EccLevel = Utf8OrEmpty(R.EccLevelUtf8);
    R.ContentType = LowByteOrdinal(N.ContentType, TContentType::ctUnknownECI);
    R.HasEci = NativeToBool(N.HasEci);
    R.EciData = Bytes(N.EciBytes, N.EciBytesLength);
    R.TopLeft = Corner(N.TopLeftX, N.TopLeftY, Rect);
    R.TopRight = Corner(N.TopRightX, N.TopRightY, Rect);
    R.BottomLeft = Corner(N.BottomLeftX, N.BottomLeftY, Rect);
    R.BottomRight = Corner(N.BottomRightX, N.BottomRightY, Rect);
    R.LineCount = N.LineCount;
    R.Version = Bytes(N.Version, N.VersionLength);
    R.Orientation = N.Orientation;
    R.Mirrored = NativeToBool(N.Mirrored);
    R.Inverted = NativeToBool(N.Inverted);
    R.SymbologyIdentifier = Bytes(N.SymbologyIdentifier, N.SymbologyIdentifierLength);
    R.SequenceSize = N.SequenceSize;
    R.SequenceIndex = N.SequenceIndex;
    R.SequenceId = Bytes(N.SequenceId, N.SequenceIdLength);
    R.ReaderInit = NativeToBool(N.ReaderInit);
}

// Hands the records back to the library however the conversion ends.
class TResultsGuard
{
public:
    // The guard stores references to Count and Records, so its destructor reads their values at
    // the moment it runs. They must be declared before the guard so that they outlive it.
    TResultsGuard(TDeleteResultsProc Delete, const qint32& Count,
                  const TNativeBarcodeResult* const& Records)
        : FDelete(Delete), FCount(Count), FRecords(Records)
    {}
    ~TResultsGuard() { FDelete(FCount, FRecords); }
    TResultsGuard(const TResultsGuard&) = delete;
    TResultsGuard& operator=(const TResultsGuard&) = delete;

private:
    TDeleteResultsProc FDelete;
    const qint32& FCount;
    const TNativeBarcodeResult* const& FRecords;
};

} // namespace

// A UTF-8 copy is kept so that what() returns a pointer that lives as long as the exception.
EBarcodeError::EBarcodeError(const QString& Msg) : FMessage(Msg), FUtf8(Msg.toUtf8()) {}

const char* EBarcodeError::what() const noexcept
{
    return FUtf8.constData();
}

qint32 BoolToNative(bool Value)
{
    // True is sent as all bits set.
    return Value ? -1 : 0;
}

bool NativeToBool(qint32 Value)
{
    return Value != 0;
}

qint32 TextModeToNative(TTextMode Value)
{
    // Only the low seven bits reach the library.
    return static_cast<qint32>(Value) & 0x7F;
}

qint32 FormatToFlag(TFormat Value)
{
    const int K = static_cast<int>(Value);
    // Ordinal K maps to bit K-1, one below TFormats' own bit K. Example: foAztec (1) gives 1 and
    // foQrCode (14) gives 8192; foUnknown and ordinals out of range give 0.
    return K >= 1 && K < FormatCount ? qint32(1) << (K - 1) : 0;
}

qint32 FormatsToFlags(TFormats Value)
{
    qint32 Flags = 0;
    for (int K = 1; K < FormatCount; ++K)
        if (Value.Contains(static_cast<TFormat>(K)))
            Flags |= FormatToFlag(static_cast<TFormat>(K));
    return Flags;
}

TFormat FlagToFormat(qint32 Value)
{
    // A linear search for an exact match. Example: 8192 gives foQrCode, and 3 (two bits) gives
    // foUnknown.
    for (int K = 1; K < FormatCount; ++K)
        if (FormatToFlag(static_cast<TFormat>(K)) == Value)
            return static_cast<TFormat>(K);
    return TFormat::foUnknown;
}

QString FormatDisplayName(TFormat Value)
{
    // Indexed by ordinal, so the entries must follow TFormat's order, one per FormatCount.
    static const char* const Names[FormatCount] = {"Unknown",
                                                   "Aztec",
                                                   "Codabar",
                                                   "Code 39",
                                                   "Code 93",
                                                   "Code 128",
                                                   "DataBar",
                                                   "DataBar Expanded",
                                                   "Data Matrix",
                                                   "EAN-8",
                                                   "EAN-13",
                                                   "ITF",
                                                   "MaxiCode",
                                                   "PDF417",
                                                   "QR Code",
                                                   "UPC-A",
                                                   "UPC-E",
                                                   "Micro QR Code",
                                                   "Rectangular Micro QR Code",
                                                   "DX Film Edge"};
    const int K = static_cast<int>(Value);
    return QString::fromLatin1(K >= 0 && K < FormatCount ? Names[K] : Names[0]);
}

void BitmapToRGB(const QImage& Bitmap, TRect& Rect, QByteArray& Buffer)
{
    Buffer.clear();
    // The rectangle is clipped in place; the caller uses the clipped values for the view size and
    // the corner offsets.
    Rect.Left = std::max(Rect.Left, 0);
    Rect.Top = std::max(Rect.Top, 0);
    Rect.Right = std::min(Rect.Right, Bitmap.width());
    Rect.Bottom = std::min(Rect.Bottom, Bitmap.height());
    // 64-bit: a far left with a far-off right must not wrap around.
    const qint64 W = qint64(Rect.Right) - Rect.Left;
    const qint64 H = qint64(Rect.Bottom) - Rect.Top;
    if (W < 1 || H < 1 || Bitmap.isNull())
        return;
    // Rows are packed with no padding. Example: a 100×50 region takes 15000 bytes.
    Buffer.resize(W * H * 3);
    auto* Out = reinterpret_cast<uchar*>(Buffer.data());
    for (int Y = Rect.Top; Y < Rect.Bottom; ++Y) {
        const uchar* Line = Bitmap.constScanLine(Y);
        // The format is the same on every row; the switch only picks how each row is read.
        switch (Bitmap.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        // QRgb values are read with qRed, qGreen and qBlue as stored, so premultiplied colours are
        // not unpremultiplied.
        case QImage::Format_ARGB32_Premultiplied: {
            const auto* Px = reinterpret_cast<const QRgb*>(Line) + Rect.Left;
            for (qint64 X = 0; X < W; ++X, ++Px) {
                *Out++ = uchar(qRed(*Px));
                *Out++ = uchar(qGreen(*Px));
                *Out++ = uchar(qBlue(*Px));
            }
            break;
        }
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied: {
            // In memory these formats hold R, G, B, A, so the first three bytes copy straight
            // across.
            const uchar* Px = Line + qint64(Rect.Left) * 4;
            for (qint64 X = 0; X < W; ++X, Px += 4) {
                *Out++ = Px[0];
                *Out++ = Px[1];
                *Out++ = Px[2];
            }
            break;
        }
        case QImage::Format_RGB888:
            // RGB888 already has the target layout, so each row is copied whole.
            std::copy_n(Line + qint64(Rect.Left) * 3, W * 3, Out);
            Out += W * 3;
            break;
        case QImage::Format_Grayscale8: {
            // Each gray byte is written to all three channels.
            const uchar* Px = Line + Rect.Left;
            for (qint64 X = 0; X < W; ++X, ++Px) {
                *Out++ = *Px;
                *Out++ = *Px;
                *Out++ = *Px;
            }
            break;
        }
        default:
            // Every other format is read pixel by pixel through QImage::pixel, which accepts any
            // format.
            for (int X = Rect.Left; X < Rect.Right; ++X) {
                const QRgb C = Bitmap.pixel(X, Y);
                *Out++ = uchar(qRed(C));
                *Out++ = uchar(qGreen(C));
                *Out++ = uchar(qBlue(C));
            }
            break;
        }
    }
}

bool IsBarcodeLibraryLoaded()
{
    // The lock stops this read from racing a bind that is under way.
    std::lock_guard Lock(BindLock);
    return LibraryHandle != nullptr;
}

void UnloadBarcodeLibrary()
{
    // Both decode and unload take UseLock before BindLock, so they cannot deadlock. Unload waits
    // until no decode is calling the library.
    std::unique_lock Use(UseLock);
    std::lock_guard Lock(BindLock);
    UnloadLocked();
}

void LoadLibraryOrRaise()
{
    std::lock_guard Lock(BindLock);
    if (LibraryHandle)
        return;
    // Clears any earlier error, so the dlerror after a failed dlopen reports this call.
    dlerror();
    const QByteArray File = FileToOpen(BarcodeLibraryPath);
    // RTLD_NOW resolves all of the library's symbols at load time, so a missing dependency fails
    // here rather than in the middle of a decode.
    void* Handle = dlopen(File.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle)
        throw EBarcodeError(LoaderText(dlerror(), File) + QStringLiteral(": ") +
                            BarcodeLibraryPath);
    LibraryHandle = Handle;
}

void* GetProcOrRaise(const char* Name)
{
    std::lock_guard Lock(BindLock);
    void* Proc = nullptr;
    // A null result with no loader error, or no handle at all, still gets a message. Any failure
    // unloads the library before throwing.
    const char* Error = "the library is not loaded";
    if (LibraryHandle) {
        dlerror();
        Proc = dlsym(LibraryHandle, Name);
        Error = dlerror();
    }
    if (!Proc) {
        const QString Msg = LoaderText(Error ? Error : "undefined symbol", {}, Name) +
                            QStringLiteral(": ") + QString::fromLatin1(Name);
        UnloadLocked();
        throw EBarcodeError(Msg);
    }
    return Proc;
}

void BindBarcodeLibrary()
{
    std::lock_guard Lock(BindLock);
    if (LibraryHandle && Entry.DeleteBarcode)
        return;
    try {
        if (BarcodeLibraryPath.isEmpty())
            BarcodeLibraryPath = QString::fromLatin1(DefaultLibraryName);
        LoadLibraryOrRaise();
        TEntryPoints Bound;
        Bound.GetVersion = reinterpret_cast<TGetVersionProc>(GetProcOrRaise("GetVersion"));
        // GetVersion receives the sizes of the four shared structures; a result other than
        // FLAT_BARCODE_VERSION throws before any other entry point is looked up.
        if (Bound.GetVersion(sizeof(TNativeImageView), sizeof(TNativeReaderOptions),
                             sizeof(TNativeBarcodeResult),
                             sizeof(TNativeWriterOptions)) != FLAT_BARCODE_VERSION)
            throw EBarcodeError(QStringLiteral("Incorrect version of ") + BarcodeLibraryPath +
                                QStringLiteral(" library"));
        Bound.ReadBarcode = reinterpret_cast<TReadBarcodeProc>(GetProcOrRaise("ReadBarcode"));
        Bound.DeleteResults = reinterpret_cast<TDeleteResultsProc>(GetProcOrRaise("DeleteResults"));
        Bound.WriteBarcode = reinterpret_cast<TWriteBarcodeProc>(GetProcOrRaise("WriteBarcode"));
        Bound.DeleteBarcode = reinterpret_cast<TDeleteBarcodeProc>(GetProcOrRaise("DeleteBarcode"));
        // Entry is assigned only after all five entry points resolve, so a partial table is never
        // visible.
        Entry = Bound;
    } catch (...) {
        UnloadLocked();
        throw;
    }
}

void TBarcodeDecoder::Decode(const QImage& Bitmap, TDecodeResults& Results) const
{
    // The full int range is clipped down to the bitmap by BitmapToRGB.
    Decode(Bitmap, TRect(0, 0, 2147483647, 2147483647), Results);
}

void TBarcodeDecoder::Decode(const QImage& Bitmap, TRect Rect, TDecodeResults& Results) const
{
    // Cleared first, so a throw while binding leaves Results empty.
    Results.clear();
    // Held until return, so the library stays loaded through ReadBarcode and DeleteResults.
    std::shared_lock Use(UseLock);
    TEntryPoints Bound;
    {
        std::lock_guard Lock(BindLock);
        BindBarcodeLibrary();
        // The table is copied under the lock, and the library is then called through this copy.
        Bound = Entry;
    }
    // This check comes after binding, so an empty format set still throws when the library is
    // missing.
    if (FFormats.IsEmpty())
        return;

    QByteArray Rgb;
    BitmapToRGB(Bitmap, Rect, Rgb);
    if (Rgb.isEmpty())
        return;

    // The width and height come from the clipped rectangle and match the buffer's packed rows.
    const TNativeImageView View{reinterpret_cast<const uint8_t*>(Rgb.constData()),
                                Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
    // Never a null pointer: an empty text is "".
    const QByteArray CharSet = FCharacterSet.toLocal8Bit();
    // The values must follow the field order of TNativeReaderOptions.
    const TNativeReaderOptions Options{FormatsToFlags(FFormats),
                                       BoolToNative(FTryHarder),
                                       BoolToNative(FTryRotate),
                                       BoolToNative(FTryInvert),
                                       BoolToNative(FTryDownscale),
                                       static_cast<int32_t>(FBinarizer),
                                       BoolToNative(FPureBarcode),
                                       FMinLineCount,
                                       FMaxBarcodeCount,
                                       CharSet.constData(),
                                       BoolToNative(FTryCode39ExtendedMode),
                                       BoolToNative(FValidateCode39),
                                       BoolToNative(FValidateITF),
                                       BoolToNative(FReturnCodabarStartEnd),
                                       BoolToNative(FReturnErrors),
                                       static_cast<int32_t>(FEanAddOn),
                                       TextModeToNative(FTextMode)};

    qint32 Count = 0;
    const TNativeBarcodeResult* Records = Bound.ReadBarcode(&View, &Options, &Count);
    // Records are handed back on every exit, including an exception thrown from Convert.
    TResultsGuard Release(Bound.DeleteResults, Count, Records);
    if (Count <= 0 || !Records)
        return;
    try {
        Results.resize(Count);
        for (qint32 I = 0; I < Count; ++I)
            Convert(Records[I], Rect, Results[I]);
    } catch (...) {
        // No partly converted list is left behind.
        Results.clear();
        throw;
    }
}
