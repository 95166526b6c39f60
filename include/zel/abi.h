// Calling convention, result type and identifiers shared by the module and every host.
#pragma once

#include <cstddef>
#include <cstdint>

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

inline constexpr ZelId kNullId{{0, 0, 0, 0}};

constexpr bool zelIsNull(const ZelId& id) { return id == kNullId; }

/// The identifier an interface is asked for by, specialised next to each interface (as
/// ZEL_IID_OF). An interface without one has no identifier of its own (it shares its base's and
/// is told apart by the class that offers it), so a typed query or create of it does not compile.
template <class T>
struct ZelIidOf;

/// An interface with an identifier of its own.
template <class T>
concept ZelInterface = requires {
    ZelIidOf<T>::value;
};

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
