// The placeholder firmware updater of an amplifier module.
#include "amplifiers/standin/KVDaqAmplFWUpdater.h"

namespace velmora::amplifiers {

TKVDaqAmplFWUpdater::~TKVDaqAmplFWUpdater() = default;

} // namespace velmora::amplifiers
