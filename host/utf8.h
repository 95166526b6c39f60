// UTF-8 names on Windows, whose file functions take UTF-16.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>

namespace zelhost {

// Both conversions ask Windows for the length first, then fill a string of that size. Text after
// an embedded zero is dropped, and a failed length query gives an empty string, just as empty
// input does.
inline std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    // The -1 length makes n count the terminator: "ab" gives 3, cut here to 2.
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

inline std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

}  // namespace zelhost
#endif
