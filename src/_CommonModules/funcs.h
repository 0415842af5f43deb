#pragma once

#include <QString>

// Hands a web address to the system's default browser. True when the system
// accepted the request; an empty, relative or unhandled address gives false.
bool OpenUrl(const QString& Url);
