#pragma once

#include <QTextStream>

// Push-to-file-written time of a 200 KB receipt over the websocket: from the
// fake back office's send until the receipt view is switched to (stores and
// sign.svg are done by then). Uses its own fake back office and data module.
void RunReceiptPushBenchmark(QTextStream& out);
