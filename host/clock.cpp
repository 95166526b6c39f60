/*
 * Supplies millisecond readings from the steady clock unless a caller substitutes another source.
 */
#include "host/clock.h"

#include <chrono>

namespace zelhost {

namespace {

uint32_t steadyMilliseconds() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so readings wrap about every 49.7 days.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Clock::Clock(LiveCounts& counts) : HostObject(counts, zel::kIidClock), source_(steadyMilliseconds) {}

void Clock::setSource(Source source) { source_ = source ? std::move(source) : Source(steadyMilliseconds); }

}  // namespace zelhost
