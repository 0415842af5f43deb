/*
 * Stands in for the barcode library behind dlopen. GetVersion, ReadBarcode and DeleteResults each
 * take StateLock, count their call and copy what they were handed into one shared
 * TFakeBarcodeState. ReadBarcode answers with whatever ResultCount and Results a test wrote there
 * before the decode. WriteBarcode only returns null and DeleteBarcode does nothing.
 */
#include "FakeBarcodeLibrary.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// C linkage and default visibility keep the names unmangled and exported, so dlsym finds them by
// their plain names.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// There is one instance per loaded copy of the library, and FakeBarcodeState hands out its address
// without taking StateLock.
TFakeBarcodeState State;
// Decodes may come from several threads at once.
std::mutex StateLock;
} // namespace

FAKE_EXPORT TFakeBarcodeState* FakeBarcodeState()
{
    return &State;
}

#ifndef FAKE_WITHOUT_GetVersion
FAKE_EXPORT int32_t GetVersion(int32_t A, int32_t B, int32_t C, int32_t D)
{
    std::lock_guard Lock(StateLock);
    ++State.GetVersionCalls;
    State.AnnouncedSizes[0] = A;
    State.AnnouncedSizes[1] = B;
    State.AnnouncedSizes[2] = C;
    State.AnnouncedSizes[3] = D;
    // The sleep happens while StateLock is held, so a second caller waits behind it.
    if (const char* Delay = std::getenv("FAKE_BARCODE_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Delay)));
    if (const char* Version = std::getenv("FAKE_BARCODE_VERSION"))
        return int32_t(std::strtol(Version, nullptr, 16));
    return FLAT_BARCODE_VERSION;
}
#endif

FAKE_EXPORT const TNativeBarcodeResult*
ReadBarcode(const TNativeImageView* Image, const TNativeReaderOptions* Options, int32_t* Count)
{
    std::lock_guard Lock(StateLock);
    ++State.ReadBarcodeCalls;
    State.ImageWidth = Image->Width;
    State.ImageHeight = Image->Height;
    std::memcpy(State.FirstPixel, Image->Pixels, 3);
    // Pixels are read as tightly packed 3-byte RGB: for 40 x 30 the last pixel starts at (1200 -
    // 1) * 3 = 3597, and size_t keeps the product from overflowing int.
    std::memcpy(State.LastPixel, Image->Pixels + (size_t(Image->Width) * Image->Height - 1) * 3, 3);
    State.Options = *Options;
    State.CharacterSetNull = Options->CharacterSet == nullptr;
    if (Options->CharacterSet)
        std::strncpy(State.CharacterSet, Options->CharacterSet, sizeof State.CharacterSet - 1);
    *Count = State.ResultCount;
    // The returned array is the static Results itself; DeleteResults only records the pointer it
    // gets back.
    return State.Results;
}

FAKE_EXPORT void DeleteResults(int32_t Count, const TNativeBarcodeResult* Results)
{
    std::lock_guard Lock(StateLock);
    ++State.DeleteResultsCalls;
    State.DeletedCount = Count;
    State.DeletedPointer = Results;
}

FAKE_EXPORT const TNativeImageView* WriteBarcode(const char*, int32_t, const TNativeWriterOptions*)
{
    return nullptr;
}

#ifndef FAKE_WITHOUT_DeleteBarcode
FAKE_EXPORT void DeleteBarcode(const TNativeImageView*) {}
#endif
