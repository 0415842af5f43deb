#include "ScanDecoder.h"

TScanDecodeProc LibraryScanDecodeProc()
{
    return [](const QImage&) { return QList<TScanSymbol>(); };
}
