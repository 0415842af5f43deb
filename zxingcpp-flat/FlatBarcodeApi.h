#pragma once

// The flat C interface of the barcode library "libzxingcpp.so": the records
// the terminal and the library exchange and the entry points it exports by
// name. Both sides compile this header, so the layout cannot drift apart.
//
// Every field keeps its order, type and meaning. A 32-bit build has the
// historic layout (4-byte pointers: 12, 68, 148 and 20 bytes); a 64-bit build
// uses natural alignment with 8-byte pointers (16, 80, 208 and 20 bytes).
// The caller announces the sizes it was built with to GetVersion, which
// answers FLAT_BARCODE_VERSION only when they match the library's own.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FLAT_BARCODE_VERSION 0x02050000

// Booleans travel as int32: -1 for true, 0 for false; any non-zero reads true.

// An RGB picture: rows top to bottom, pixels left to right, three bytes each
// (red, green, blue), no padding at row ends.
typedef struct TNativeImageView
{
    const uint8_t* Pixels;
    int32_t Width;
    int32_t Height;
} TNativeImageView;

typedef struct TNativeReaderOptions
{
    int32_t Formats; // OR of the format flags
    int32_t TryHarder;
    int32_t TryRotate;
    int32_t TryInvert;
    int32_t TryDownscale;
    int32_t Binarizer; // ordinal: local average, global histogram, fixed threshold, cast
    int32_t PureBarcode;
    int32_t MinLineCount;
    int32_t MaxBarcodeCount;  // 0 to 255
    const char* CharacterSet; // zero-terminated, never null; empty: the library's guess
    int32_t TryCode39ExtendedMode;
    int32_t ValidateCode39;
    int32_t ValidateITF;
    int32_t ReturnCodabarStartEnd;
    int32_t ReturnErrors;
    int32_t EanAddOn; // ordinal: ignore, read, require
    int32_t TextMode; // ordinal: plain, ECI, human-readable, hex, escaped
} TNativeReaderOptions;

// A text or byte field is a length in bytes followed by a pointer to the
// bytes (no terminator); a null pointer means no value.
typedef struct TNativeBarcodeResult
{
    int32_t ErrorType; // ordinal: none, format, checksum, unsupported
    int32_t ErrorMessageLength;
    const char* ErrorMessage;
    int32_t Format; // one format flag, 0 when unknown
    int32_t BytesLength;
    const uint8_t* Bytes; // the symbol's content bytes
    int32_t TextLength;
    const char* Text; // UTF-8, rendered as the text mode asks
    int32_t RenderedTextLength;
    const char* RenderedText; // UTF-8 for display, control characters spelled out
    int32_t EccLevelLength;
    const char* EccLevel; // UTF-8
    int32_t HasEci;
    int32_t EciBytesLength;
    const uint8_t* EciBytes;
    int32_t ContentType; // ordinal: text, binary, mixed, GS1, ISO 15434, unknown ECI
    int32_t TopLeftX, TopLeftY;
    int32_t TopRightX, TopRightY;
    int32_t BottomLeftX, BottomLeftY;
    int32_t BottomRightX, BottomRightY;
    int32_t Orientation; // degrees
    int32_t Mirrored;
    int32_t Inverted;
    int32_t SymbologyIdentifierLength;
    const char* SymbologyIdentifier;
    int32_t SequenceSize;
    int32_t SequenceIndex;
    int32_t SequenceIdLength;
    const char* SequenceId;
    int32_t ReaderInit;
    int32_t LineCount;
    int32_t VersionLength;
    const char* Version;
} TNativeBarcodeResult;

// Options of WriteBarcode; the terminal only reads barcodes.
typedef struct TNativeWriterOptions
{
    int32_t Format; // one format flag
    int32_t Width;  // wanted size of the picture in pixels, 0: the smallest
    int32_t Height;
    int32_t Margin;   // quiet zone in pixels, -1: the format's default
    int32_t EccLevel; // -1: the format's default
} TNativeWriterOptions;

// The largest side WriteBarcode draws, in pixels: a wanted width, height or
// margin beyond it, or a picture that would come out larger, gives null.
#define FLAT_BARCODE_MAX_SIDE 4096

// Entry points, C calling convention, resolved by these names.
typedef int32_t (*TGetVersionProc)(int32_t ImageViewSize, int32_t ReaderOptionsSize,
                                   int32_t BarcodeResultSize, int32_t WriterOptionsSize);
// Returns Count records (a null pointer when there are none or on failure);
// hand both to DeleteResults.
typedef const TNativeBarcodeResult* (*TReadBarcodeProc)(const TNativeImageView* Image,
                                                        const TNativeReaderOptions* Options,
                                                        int32_t* Count);
typedef void (*TDeleteResultsProc)(int32_t Count, const TNativeBarcodeResult* Results);
// Draws Text (Length bytes, UTF-8) as a barcode; null on failure. Free with DeleteBarcode.
typedef const TNativeImageView* (*TWriteBarcodeProc)(const char* Text, int32_t Length,
                                                     const TNativeWriterOptions* Options);
typedef void (*TDeleteBarcodeProc)(const TNativeImageView* Image);

#ifdef __cplusplus
} // extern "C"
#endif

#ifdef __cplusplus
#define FLAT_BARCODE_ASSERT static_assert
#else
#define FLAT_BARCODE_ASSERT _Static_assert
#endif
#define FLAT_BARCODE_OFFSET(T, F, O) FLAT_BARCODE_ASSERT(offsetof(T, F) == (O), #T "." #F)

#if UINTPTR_MAX == 0xFFFFFFFFu
FLAT_BARCODE_OFFSET(TNativeImageView, Height, 8);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, CharacterSet, 36);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, TextMode, 64);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ErrorMessage, 8);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Format, 12);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Text, 28);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, EccLevelLength, 40);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, HasEci, 48);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ContentType, 60);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, TopLeftX, 64);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, BottomRightX, 88);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Orientation, 96);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SymbologyIdentifierLength, 108);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SequenceSize, 116);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SequenceIdLength, 124);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ReaderInit, 132);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, LineCount, 136);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Version, 144);
#define FLAT_BARCODE_SIZE(T, N) FLAT_BARCODE_ASSERT(sizeof(T) == (N), #T)
FLAT_BARCODE_SIZE(TNativeImageView, 12);
FLAT_BARCODE_SIZE(TNativeReaderOptions, 68);
FLAT_BARCODE_SIZE(TNativeBarcodeResult, 148);
#else
FLAT_BARCODE_OFFSET(TNativeImageView, Width, 8);
FLAT_BARCODE_OFFSET(TNativeImageView, Height, 12);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, MaxBarcodeCount, 32);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, CharacterSet, 40);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, TryCode39ExtendedMode, 48);
FLAT_BARCODE_OFFSET(TNativeReaderOptions, TextMode, 72);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ErrorMessageLength, 4);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ErrorMessage, 8);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Format, 16);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, BytesLength, 20);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Bytes, 24);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, TextLength, 32);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Text, 40);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, RenderedText, 56);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, EccLevel, 72);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, HasEci, 80);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, EciBytesLength, 84);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, EciBytes, 88);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ContentType, 96);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, TopLeftX, 100);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, BottomRightY, 128);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Orientation, 132);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Inverted, 140);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SymbologyIdentifierLength, 144);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SymbologyIdentifier, 152);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SequenceSize, 160);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SequenceIdLength, 168);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, SequenceId, 176);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, ReaderInit, 184);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, LineCount, 188);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, VersionLength, 192);
FLAT_BARCODE_OFFSET(TNativeBarcodeResult, Version, 200);
#define FLAT_BARCODE_SIZE(T, N) FLAT_BARCODE_ASSERT(sizeof(T) == (N), #T)
FLAT_BARCODE_SIZE(TNativeImageView, 16);
FLAT_BARCODE_SIZE(TNativeReaderOptions, 80);
FLAT_BARCODE_SIZE(TNativeBarcodeResult, 208);
#endif

FLAT_BARCODE_ASSERT(sizeof(TNativeWriterOptions) == 20, "TNativeWriterOptions");

#undef FLAT_BARCODE_SIZE
#undef FLAT_BARCODE_OFFSET
#undef FLAT_BARCODE_ASSERT
