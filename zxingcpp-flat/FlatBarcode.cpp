// The flat C barcode library over zxing-cpp: plain records in, plain records
// out, nothing of C++ crossing the boundary.

#include "FlatBarcodeApi.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define FLAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ZXing;

// Flags this zxing-cpp knows; others (rectangular Micro QR, DX film edge) are
// never asked for and never reported.
constexpr int32_t SupportedFlags = static_cast<int32_t>(BarcodeFormat::Any);

// What one ReadBarcode or WriteBarcode handed out, kept until its Delete call.
struct TReadBlock
{
    std::vector<TNativeBarcodeResult> Records;
    std::deque<std::string> Texts; // stable addresses for the records' pointers
};

struct TWriteBlock
{
    TNativeImageView View{};
    std::vector<uint8_t> Pixels;
};

// More than any symbol holds (a QR code: 7089 digits).
constexpr int32_t MaxWriteText = 8192;

std::mutex BlocksLock;
std::map<const TNativeBarcodeResult*, std::unique_ptr<TReadBlock>> ReadBlocks;
std::map<const TNativeImageView*, std::unique_ptr<TWriteBlock>> WriteBlocks;

// Frees what Key stands for; a null or unknown key (one not handed out, or
// released already) is ignored.
template <typename K, typename V>
void Release(std::map<const K*, std::unique_ptr<V>>& Blocks, const K* Key)
{
    if (!Key)
        return;
    std::unique_ptr<V> Gone; // freed once the lock is let go
    std::lock_guard Lock(BlocksLock);
    auto It = Blocks.find(Key);
    if (It != Blocks.end()) {
        Gone = std::move(It->second);
        Blocks.erase(It);
    }
}

bool Bool(int32_t Value)
{
    return Value != 0;
}
int32_t Native(bool Value)
{
    return Value ? -1 : 0;
}

template <typename E> E Ordinal(int32_t Value, E Last)
{
    return static_cast<E>(std::clamp<int32_t>(Value, 0, static_cast<int32_t>(Last)));
}

DecodeHints HintsFrom(const TNativeReaderOptions& O, int32_t Formats)
{
    DecodeHints H;
    H.setFormats(BarcodeFormats(static_cast<BarcodeFormat>(Formats)));
    H.setTryHarder(Bool(O.TryHarder));
    H.setTryRotate(Bool(O.TryRotate));
    H.setTryDownscale(Bool(O.TryDownscale));
    H.setBinarizer(Ordinal(O.Binarizer, Binarizer::BoolCast));
    H.setIsPure(Bool(O.PureBarcode));
    H.setMinLineCount(static_cast<uint8_t>(std::clamp<int32_t>(O.MinLineCount, 1, 255)));
    H.setMaxNumberOfSymbols(static_cast<uint8_t>(std::clamp<int32_t>(O.MaxBarcodeCount, 0, 255)));
    H.setCharacterSet(O.CharacterSet ? O.CharacterSet : "");
    H.setTryCode39ExtendedMode(Bool(O.TryCode39ExtendedMode));
    H.setValidateCode39CheckSum(Bool(O.ValidateCode39));
    H.setValidateITFCheckSum(Bool(O.ValidateITF));
    H.setReturnCodabarStartEnd(Bool(O.ReturnCodabarStartEnd));
    H.setReturnErrors(Bool(O.ReturnErrors));
    H.setEanAddOnSymbol(Ordinal(O.EanAddOn, EanAddOnSymbol::Require));
    return H;
}

std::string Hex(const ByteArray& Bytes)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string S;
    for (uint8_t B : Bytes) {
        if (!S.empty())
            S += ' ';
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}

// ASCII control characters spelled out by their names ("<GS>"), so that
// separators of GS1 or ISO 15434 data can be seen.
std::string Escaped(const std::string& Utf8)
{
    static const char* const Names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                        "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                        "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string S;
    for (char C : Utf8) {
        auto U = static_cast<unsigned char>(C);
        if (U < 32)
            S += std::string("<") + Names[U] + ">";
        else if (U == 127)
            S += "<DEL>";
        else
            S += C;
    }
    return S;
}

// This zxing-cpp renders text only as UTF-8: plain, ECI and human-readable
// all give it; hex and escaped are built here.
std::string TextFor(const Result& R, int32_t TextMode)
{
    switch (TextMode & 0x7F) {
    case 3:
        return Hex(R.bytes());
    case 4:
        return Escaped(R.text());
    default:
        return R.text();
    }
}

void Put(TReadBlock& Block, std::string Value, int32_t& Length, const char*& Pointer)
{
    Block.Texts.push_back(std::move(Value));
    Length = static_cast<int32_t>(Block.Texts.back().size());
    Pointer = Block.Texts.back().data();
}

void Put(TReadBlock& Block, const ByteArray& Value, int32_t& Length, const uint8_t*& Pointer)
{
    Block.Texts.emplace_back(Value.begin(), Value.end());
    Length = static_cast<int32_t>(Block.Texts.back().size());
    Pointer = reinterpret_cast<const uint8_t*>(Block.Texts.back().data());
}

void Fill(TReadBlock& Block, TNativeBarcodeResult& N, const Result& R, bool Inverted,
          int32_t TextMode)
{
    N.ErrorType = static_cast<int32_t>(R.error().type());
    if (R.error())
        Put(Block, R.error().msg(), N.ErrorMessageLength, N.ErrorMessage);
    N.Format = static_cast<int32_t>(R.format()) & SupportedFlags;
    Put(Block, R.bytes(), N.BytesLength, N.Bytes);
    Put(Block, TextFor(R, TextMode), N.TextLength, N.Text);
    Put(Block, Escaped(R.text()), N.RenderedTextLength, N.RenderedText);
    Put(Block, R.ecLevel(), N.EccLevelLength, N.EccLevel);
    N.HasEci = Native(R.hasECI());
    if (R.hasECI())
        Put(Block, R.bytesECI(), N.EciBytesLength, N.EciBytes);
    N.ContentType = static_cast<int32_t>(R.contentType());
    const Position& P = R.position();
    N.TopLeftX = P.topLeft().x;
    N.TopLeftY = P.topLeft().y;
    N.TopRightX = P.topRight().x;
    N.TopRightY = P.topRight().y;
    N.BottomLeftX = P.bottomLeft().x;
    N.BottomLeftY = P.bottomLeft().y;
    N.BottomRightX = P.bottomRight().x;
    N.BottomRightY = P.bottomRight().y;
    N.Orientation = R.orientation();
    N.Mirrored = Native(R.isMirrored());
    N.Inverted = Native(Inverted);
    Put(Block, R.symbologyIdentifier(), N.SymbologyIdentifierLength, N.SymbologyIdentifier);
    N.SequenceSize = R.sequenceSize();
    N.SequenceIndex = R.sequenceIndex();
    Put(Block, R.sequenceId(), N.SequenceIdLength, N.SequenceId);
    N.ReaderInit = Native(R.readerInit());
    N.LineCount = R.lineCount();
    // This zxing-cpp does not tell the symbol's version: no value.
}

bool AnyValid(const Results& Found)
{
    return std::any_of(Found.begin(), Found.end(), [](const Result& R) { return R.isValid(); });
}

} // namespace

FLAT_EXPORT int32_t GetVersion(int32_t ImageViewSize, int32_t ReaderOptionsSize,
                               int32_t BarcodeResultSize, int32_t WriterOptionsSize)
{
    const bool Same = ImageViewSize == int32_t(sizeof(TNativeImageView)) &&
                      ReaderOptionsSize == int32_t(sizeof(TNativeReaderOptions)) &&
                      BarcodeResultSize == int32_t(sizeof(TNativeBarcodeResult)) &&
                      WriterOptionsSize == int32_t(sizeof(TNativeWriterOptions));
    return Same ? FLAT_BARCODE_VERSION : 0;
}

FLAT_EXPORT const TNativeBarcodeResult*
ReadBarcode(const TNativeImageView* Image, const TNativeReaderOptions* Options, int32_t* Count)
{
    if (Count)
        *Count = 0;
    if (!Image || !Options || !Count || !Image->Pixels || Image->Width < 1 || Image->Height < 1)
        return nullptr;
    // zxing-cpp indexes a picture in int: a larger one cannot be real.
    if (int64_t(Image->Width) * Image->Height * 3 > INT32_MAX)
        return nullptr;
    const int32_t Formats = Options->Formats & SupportedFlags;
    // An empty set means "every format" to zxing-cpp; here it means none.
    if (Formats == 0 || Options->MaxBarcodeCount < 1)
        return nullptr;
    try {
        const DecodeHints Hints = HintsFrom(*Options, Formats);
        const int W = Image->Width, H = Image->Height;
        Results Found = ReadBarcodes(ImageView(Image->Pixels, W, H, ImageFormat::RGB), Hints);
        std::vector<bool> Inverted(Found.size(), false);
        if (Bool(Options->TryInvert) && !AnyValid(Found)) {
            // Light code on a dark ground: read the negative as well.
            std::vector<uint8_t> Negative(size_t(W) * size_t(H));
            const uint8_t* Src = Image->Pixels;
            for (uint8_t& L : Negative) {
                L = uint8_t(255 - RGBToLum(Src[0], Src[1], Src[2]));
                Src += 3;
            }
            Results More = ReadBarcodes(ImageView(Negative.data(), W, H, ImageFormat::Lum), Hints);
            if (AnyValid(More)) {
                Found = std::move(More);
                Inverted.assign(Found.size(), true);
            }
        }
        const size_t Max = size_t(std::min<int32_t>(Options->MaxBarcodeCount, 255));
        const size_t N = std::min(Found.size(), Max);
        if (N == 0)
            return nullptr;
        auto Block = std::make_unique<TReadBlock>();
        Block->Records.resize(N);
        for (size_t I = 0; I < N; ++I)
            Fill(*Block, Block->Records[I], Found[I], Inverted[I], Options->TextMode);
        const TNativeBarcodeResult* First = Block->Records.data();
        {
            std::lock_guard Lock(BlocksLock);
            ReadBlocks.emplace(First, std::move(Block));
        }
        *Count = int32_t(N);
        return First;
    } catch (...) {
        *Count = 0;
        return nullptr;
    }
}

// Safe with any count and with a pointer it did not hand out (null included).
FLAT_EXPORT void DeleteResults(int32_t /*Count*/, const TNativeBarcodeResult* Results)
{
    Release(ReadBlocks, Results);
}

FLAT_EXPORT const TNativeImageView* WriteBarcode(const char* Text, int32_t Length,
                                                 const TNativeWriterOptions* Options)
{
    if (!Text || Length < 0 || Length > MaxWriteText || !Options)
        return nullptr;
    // zxing-cpp sizes its matrices in int without a check: a side of 100000
    // overflows them and crashes.
    if (Options->Width > FLAT_BARCODE_MAX_SIDE || Options->Height > FLAT_BARCODE_MAX_SIDE ||
        Options->Margin > FLAT_BARCODE_MAX_SIDE / 2)
        return nullptr;
    const int32_t Flag = Options->Format & SupportedFlags;
    if (Flag == 0 || (Flag & (Flag - 1)) != 0)
        return nullptr;
    try {
        MultiFormatWriter Writer(static_cast<BarcodeFormat>(Flag));
        if (Options->Margin >= 0)
            Writer.setMargin(Options->Margin);
        if (Options->EccLevel >= 0)
            Writer.setEccLevel(Options->EccLevel);
        const std::string Content(Text, size_t(Length));
        // The writer's default is ISO 8859-1, which cannot hold Cyrillic.
        if (std::any_of(Content.begin(), Content.end(),
                        [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
            Writer.setEncoding(CharacterSet::UTF8);
        // The smallest picture first: a long Codabar is as wide as its text is
        // long, and drawing it as tall as asked could take gigabytes. The
        // wanted size only ever adds to the smallest.
        const BitMatrix Smallest = Writer.encode(Content, 0, 0);
        if (Smallest.width() > FLAT_BARCODE_MAX_SIDE || Smallest.height() > FLAT_BARCODE_MAX_SIDE)
            return nullptr;
        const BitMatrix Bits =
            Writer.encode(Content, std::max(0, Options->Width), std::max(0, Options->Height));
        if (Bits.width() > FLAT_BARCODE_MAX_SIDE || Bits.height() > FLAT_BARCODE_MAX_SIDE)
            return nullptr;
        auto Block = std::make_unique<TWriteBlock>();
        Block->Pixels.resize(size_t(Bits.width()) * size_t(Bits.height()) * 3);
        uint8_t* Out = Block->Pixels.data();
        for (int Y = 0; Y < Bits.height(); ++Y)
            for (int X = 0; X < Bits.width(); ++X) {
                const uint8_t V = Bits.get(X, Y) ? 0 : 255;
                *Out++ = V;
                *Out++ = V;
                *Out++ = V;
            }
        Block->View = {Block->Pixels.data(), Bits.width(), Bits.height()};
        const TNativeImageView* View = &Block->View;
        std::lock_guard Lock(BlocksLock);
        WriteBlocks.emplace(View, std::move(Block));
        return View;
    } catch (...) {
        return nullptr;
    }
}

FLAT_EXPORT void DeleteBarcode(const TNativeImageView* Image)
{
    Release(WriteBlocks, Image);
}
