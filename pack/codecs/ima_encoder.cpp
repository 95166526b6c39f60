/*
 * Quantises one sample at a time against an adaptive step, and picks a starting step by
 * trial-encoding the whole run from candidate indexes.
 */
#include "codecs/ima_encoder.h"

namespace zel::pack::imaenc {

uint32_t encodeCode(ima::Channel& channel, int32_t sample) {
    const int32_t step = ima::kStepTable[channel.index];
    int32_t diff = sample - channel.predictor;
    uint32_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // With step 16, a difference of -21 gives 8, then 12 leaving 5; 5 is below 8 but reaches 4, so
    // the code is 13.
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    if (diff >= step >> 1) {
        code |= 2;
        diff -= step >> 1;
    }
    if (diff >= step >> 2) code |= 1;
    (void)ima::decodeCode(channel, code);
    return code;
}

int32_t bestStepIndex(int32_t predictor, const int16_t* samples, uint32_t count, uint32_t stride, int32_t preferred) {
    auto cost = [&](int32_t index) {
        // A fresh copy per candidate, so trials leave the caller's state alone.
        ima::Channel trial{predictor, index};
        uint64_t sum = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const int32_t s = samples[size_t{k} * stride];
            (void)encodeCode(trial, s);
            const int64_t e = int64_t{s} - trial.predictor;
            sum += uint64_t(e * e);
        }
        return sum;
    };
    int32_t best = preferred;
    uint64_t bestCost = cost(preferred);
    // A zero cost cannot be beaten, so the search stops there; among equal non-preferred indexes
    // the lowest stays.
    for (int32_t index = 0; index <= ima::kMaxStepIndex && bestCost > 0; ++index) {
        if (index == preferred) continue;
        const uint64_t c = cost(index);
        if (c < bestCost) {
            best = index;
            bestCost = c;
        }
    }
    return best;
}

}  // namespace zel::pack::imaenc
