// The coded filter value test.
#include "teds/AmplConstUnit.h"

namespace velmora::teds {

bool IsCodedFilterValue(double AValue) { return AValue > -9999.0 && AValue < 0.0; }

} // namespace velmora::teds
