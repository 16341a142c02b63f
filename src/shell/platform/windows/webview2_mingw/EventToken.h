// WebView2.h includes EventToken.h; mingw-w64 spells it eventtoken.h.
// Used only by the compile check of webview2_engine.cpp (host.cmake).
#pragma once

#include <eventtoken.h>
