// Calling convention, result type and identifiers shared by the module and every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The headers compile as C++11 and later, in whatever standard a host is built: what a later
// standard adds is used where the compiler has it, with the same meaning otherwise.
#if defined(__cpp_inline_variables)
/// A constant of the interface: one object in the program where variables can be inline, else
/// one per translation unit (its value, not its address, is what counts).
#define ZEL_CONSTANT inline constexpr
#else
#define ZEL_CONSTANT constexpr
#endif
#if defined(__cpp_constexpr) && __cpp_constexpr >= 201304L
/// A function that can be evaluated at compile time where loops may be (C++14 and later).
#define ZEL_CONSTEXPR14 constexpr
#else
#define ZEL_CONSTEXPR14 inline
#endif
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(nodiscard) && __cplusplus >= 201703L
#define ZEL_NODISCARD [[nodiscard]]
#endif
#endif
#if !defined(ZEL_NODISCARD)
#define ZEL_NODISCARD
#endif

// A 32-bit Windows host calls the entry points and every interface slot with __stdcall; x64
// Windows, like every other target, has a single calling convention, so nothing is named there.
#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CALL __stdcall
#else
#define ZEL_CALL
#endif

#if defined(_WIN32)
#define ZEL_EXPORT extern "C"
#else
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

/// Every operation returns one: 0 is success, the high bit marks a failure.
using ZelResult = int32_t;

/// A 16-byte identifier, always compared as four 32-bit words so that its byte layout is
/// the same on every platform. The all-zero value means "none".
struct ZelId {
    uint32_t w[4];
};
static_assert(sizeof(ZelId) == 16, "identifiers are 16 bytes");

constexpr bool operator==(const ZelId& a, const ZelId& b) {
    return a.w[0] == b.w[0] && a.w[1] == b.w[1] && a.w[2] == b.w[2] && a.w[3] == b.w[3];
}
constexpr bool operator!=(const ZelId& a, const ZelId& b) { return !(a == b); }

ZEL_CONSTANT ZelId kNullId{{0, 0, 0, 0}};

constexpr bool zelIsNull(const ZelId& id) { return id == kNullId; }

/// The identifier an interface is asked for by, specialised next to each interface (as
/// ZEL_IID_OF). An interface without one has no identifier of its own (it shares its base's and
/// is told apart by the class that offers it), so a typed query or create of it does not compile.
template <class T>
struct ZelIidOf;

/// Whether T is an interface with an identifier of its own.
template <class T, class = void>
struct ZelHasIid : std::false_type {};
template <class T>
struct ZelHasIid<T, decltype(void(ZelIidOf<T>::value))> : std::true_type {};

#if defined(__cpp_concepts) && __cpp_concepts >= 201907L
/// An interface with an identifier of its own.
template <class T>
concept ZelInterface = ZelHasIid<T>::value;
/// A template parameter that is such an interface: checked where the template is named with
/// concepts, where it is instantiated (ZEL_CHECK_INTERFACE) without them.
#define ZEL_INTERFACE(T) ZelInterface T
#else
#define ZEL_INTERFACE(T) class T
#endif
#define ZEL_CHECK_INTERFACE(T) \
    static_assert(ZelHasIid<T>::value, "an interface without an identifier of its own has no typed query or create")

#define ZEL_IID_OF(Interface, iid)                 \
    template <>                                    \
    struct ZelIidOf<Interface> {                   \
        static constexpr const ZelId& value = iid; \
    }

/// Dictionary value types.
enum ZelValueType : int32_t {
    kZelTypeDictionary = 1,  ///< sub-dictionary reference (pointer-sized), borrowed on Get
    kZelTypeInt32 = 3,       ///< signed 32-bit integer, size 4
    kZelTypeId = 7,          ///< ZelId, size 16
    kZelTypeBlock = 8,       ///< byte block, size = byte count
    kZelTypeString = 9,      ///< zero-terminated text; Put passes size 0, Get the buffer capacity
    kZelTypeDouble = 10,     ///< IEEE double, size 8
};
