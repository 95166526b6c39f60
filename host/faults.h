// Fault injection: fail the Nth operation of a kind, so tests can show that every path of
// the module releases what it took.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelhost {

enum class FaultKind { Allocation, Handle, Stream, Dictionary, Count };

class Faults {
public:
    /// The `n`th operation of `kind` from now on fails (1 = the next one); 0 disarms.
    void failAt(FaultKind kind, uint64_t n) {
        target_[index(kind)] = n == 0 ? 0 : seen_[index(kind)] + n;
        fired_[index(kind)] = false;
    }
    void clear() { target_.fill(0); }
    /// Operations of `kind` seen so far.
    uint64_t seen(FaultKind kind) const { return seen_[index(kind)]; }
    /// Whether the target operation of `kind` has been reached and failed.
    bool fired(FaultKind kind) const { return fired_[index(kind)]; }

    /// Called by each operation; true when this one must fail.
    bool hit(FaultKind kind) {
        std::size_t i = index(kind);
        ++seen_[i];
        if (target_[i] != 0 && seen_[i] == target_[i]) {
            fired_[i] = true;
            return true;
        }
        return false;
    }

private:
    static std::size_t index(FaultKind kind) { return static_cast<std::size_t>(kind); }
    static constexpr std::size_t kKinds = static_cast<std::size_t>(FaultKind::Count);
    std::array<uint64_t, kKinds> seen_{};
    std::array<uint64_t, kKinds> target_{};
    std::array<bool, kKinds> fired_{};
};

}  // namespace zelhost
