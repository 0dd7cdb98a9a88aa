#pragma once
// The developer log: one Qt logging category per service ("vistrel.media", "vistrel.mci",
// ...), silent by default; QT_LOGGING_RULES="vistrel.*=true" turns them on (or one of them,
// e.g. "vistrel.media=true"). Messages go to Qt's message handler (the terminal), never to
// a window: what the user sees is only what the program itself defines.

#include <QLoggingCategory>

// Defines a category of the developer log, off until a rule turns it on. Use it at file
// scope in one .cpp of the service; declare it with Q_DECLARE_LOGGING_CATEGORY in a header.
#define VISTREL_LOGGING_CATEGORY(name, text) Q_LOGGING_CATEGORY(name, text, QtCriticalMsg)
