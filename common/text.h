// UTF-16 text as the platform spells it: names, paths and messages.
#pragma once

#ifdef _WIN32
using WideChar = wchar_t;  // 16-bit on Windows
#else
using WideChar = char16_t;
#endif
