/*
 * Builds the scan step's decode function around one barcode decoder limited to six formats; every
 * call of the returned function shares that decoder.
 */
#include "ScanDecoder.h"

#include "FBarcodeSuite.h"

#include <memory>

TScanDecodeProc LibraryScanDecodeProc()
{
    auto decoder = std::make_shared<TBarcodeDecoder>();
    decoder->SetFormats({TFormat::foCode128, TFormat::foDataMatrix, TFormat::foEan8,
                         TFormat::foEan13, TFormat::foItf, TFormat::foQrCode});
    return [decoder](const QImage& image) {
        TDecodeResults results;
        decoder->Decode(image, results);
        QList<TScanSymbol> symbols;
        for (const TDecodeResult& r : results) {
            // Symbols found but not read come with an error; they carry no code.
            if (r.ErrorType != TErrorType::etNone)
                continue;
            // Only read symbols get here; their boxes are what the centre-line rule compares
            // against half the image height.
            symbols << TScanSymbol{r.Text, r.TopLeft, r.BottomRight};
        }
        return symbols;
    };
}
