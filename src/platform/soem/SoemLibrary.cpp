// The installed loader of the EtherCAT master library.
#include "platform/soem/SoemLibrary.h"

#include <atomic>

namespace velmora::platform::soem {

namespace {
std::atomic<ISoemLoader*> GInstalledSoemLoader{nullptr};
} // namespace

ISoemModule::~ISoemModule() = default;
ISoemLoader::~ISoemLoader() = default;

ISoemLoader* InstalledSoemLoader() { return GInstalledSoemLoader.load(); }

ISoemLoader* InstallSoemLoader(ISoemLoader* ALoader) { return GInstalledSoemLoader.exchange(ALoader); }

} // namespace velmora::platform::soem
