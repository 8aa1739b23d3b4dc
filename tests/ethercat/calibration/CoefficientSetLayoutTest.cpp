// The layout check of every coefficient set that has one; the tables are with the module groups'
// tests.
#include "CoefficientSetFixture.h"

namespace velmora::ethercat::calibration::settests {

TEST_P(TLayoutTest, ReadsListsAndWritesBackEveryValueWhereTheModuleKeepsIt) { CheckLayout(GetParam()); }

} // namespace velmora::ethercat::calibration::settests
