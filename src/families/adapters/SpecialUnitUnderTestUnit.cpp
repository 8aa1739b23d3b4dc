// The base of the units under test that are not the maker's devices.
#include "families/adapters/SpecialUnitUnderTestUnit.h"

namespace velmora::families::adapters {

TSpecialUnitUnderTest::TSpecialUnitUnderTest() = default;

TSpecialUnitUnderTest::~TSpecialUnitUnderTest() = default;

} // namespace velmora::families::adapters
