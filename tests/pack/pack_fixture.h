// A host with the main module and the codec pack loaded from their files, the registry built
// over both, and the leak checks of ModuleTest after each test.
#pragma once

#include "tests/support/fixture.h"

namespace zeltest {

class PackTest : public ModuleTest {
protected:
    bool loadsCodecPack() const override { return true; }
};

}  // namespace zeltest
