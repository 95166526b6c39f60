// The host's millisecond clock; tests replace its source to control time.
#pragma once

#include <functional>

#include "host/host_object.h"

namespace zelhost {

class Clock final : public HostObject<IZelClock> {
public:
    using Source = std::function<uint32_t()>;
    explicit Clock(LiveCounts& counts);
    uint32_t ZEL_CALL Milliseconds() override { return source_(); }
    /// Replaces the source of readings; an empty function restores the steady clock.
    void setSource(Source source);

private:
    Source source_;
};

}  // namespace zelhost
