#pragma once

// A stand-in for libzxingcpp.so that answers what the test scripted and
// records what it was asked. Built several times: complete, and each time
// without one entry point.

#include "FlatBarcodeApi.h"

struct TFakeBarcodeState
{
    // GetVersion answers FAKE_BARCODE_VERSION from the environment when set
    // (hex), else the right version; it waits FAKE_BARCODE_DELAY_MS first.
    int GetVersionCalls = 0;
    int32_t AnnouncedSizes[4] = {};

    int ReadBarcodeCalls = 0;
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    uint8_t FirstPixel[3] = {};
    uint8_t LastPixel[3] = {};
    TNativeReaderOptions Options{};
    bool CharacterSetNull = false;
    char CharacterSet[64] = {};

    // What ReadBarcode returns.
    int32_t ResultCount = 0;
    TNativeBarcodeResult Results[4] = {};

    int DeleteResultsCalls = 0;
    int32_t DeletedCount = -1;
    const TNativeBarcodeResult* DeletedPointer = nullptr;
};

extern "C" typedef TFakeBarcodeState* (*TFakeBarcodeStateProc)();
