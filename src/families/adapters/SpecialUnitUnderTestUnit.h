// The base of the units under test that are not the maker's devices: they are no device-layer
// slave and have no modules of their own; the station's own instruments taken as unit under test
// derive from it. Threads: as every unit (see devices::TUnitUnderTest).
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

namespace velmora::families::adapters {

class TSpecialUnitUnderTest : public devices::TUnitUnderTest {
public:
    TSpecialUnitUnderTest();
    ~TSpecialUnitUnderTest() override;
};

} // namespace velmora::families::adapters
