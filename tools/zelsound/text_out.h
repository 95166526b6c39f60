// Text for standard output and standard error, written through the C library's streams. The
// standard C++ streams cost every run their start-up (eight stream objects and the classic
// locale's facets, a tenth of a short `info`) though the tool only ever appends text to them.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelsound {

/// Appends text to a C stream: strings as they are, characters as characters, numbers as the
/// C++ streams print them by default (integers in decimal, floating point as %g). Bytes
/// (int8_t, uint8_t) and bools take no overload: said as numbers or as characters, each would
/// surprise someone.
class TextOut {
public:
    explicit TextOut(std::FILE* to) : to_(to) {}

    TextOut& operator<<(std::string_view text) {
        if (!text.empty()) (void)std::fwrite(text.data(), 1, text.size(), to_);
        return *this;
    }
    TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
    TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
    TextOut& operator<<(char c) {
        (void)std::fputc(static_cast<unsigned char>(c), to_);
        return *this;
    }
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char>) TextOut&
    operator<<(T n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), n).ptr;
        return *this << std::string_view(digits, static_cast<size_t>(end - digits));
    }
    TextOut& operator<<(double x) {
        char text[32];
        const int n = std::snprintf(text, sizeof(text), "%g", x);
        return *this << std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0);
    }

    /// Sends on what is buffered.
    void flush() { (void)std::fflush(to_); }
    /// False once anything written has failed.
    bool good() const { return std::ferror(to_) == 0; }

private:
    std::FILE* to_;
};

/// Standard output and standard error.
inline TextOut& textOut() {
    static TextOut out(stdout);
    return out;
}
inline TextOut& textErr() {
    static TextOut err(stderr);
    return err;
}

}  // namespace zelsound
