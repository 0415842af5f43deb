#pragma once

// The scan step's decoder: the program's barcode-decoder library, reading QR
// codes and the other formats the connection-code screen asks for.

#include "ScanStep.h"

TScanDecodeProc LibraryScanDecodeProc();
