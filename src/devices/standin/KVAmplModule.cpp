// The placeholder TEDS-memory module.
#include "devices/standin/KVAmplModule.h"

namespace velmora::devices {

TKVTEDSModule::TKVTEDSModule() = default;

TKVTEDSModule::~TKVTEDSModule() = default;

} // namespace velmora::devices
