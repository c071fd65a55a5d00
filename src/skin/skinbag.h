#pragma once

#include <QtCore/qglobal.h>

class QByteArray;

// The skin library. GetSkin writes the named skin into the caller's stream and returns true, or
// returns false when it has no skin of that name. A skin is a Qt binary resource holding
// "style.qss" and the pictures the style sheet names (under ":/skin/").
#if defined(SKINBAG_LIBRARY)
#define SKINBAG_EXPORT Q_DECL_EXPORT
#else
#define SKINBAG_EXPORT Q_DECL_IMPORT
#endif

extern "C" SKINBAG_EXPORT bool GetSkin(const char *name, QByteArray *stream);
