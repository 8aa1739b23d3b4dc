// The installed report phase.
#include "procedure/ReportPhase.h"

#include <atomic>

namespace velmora::procedure {
namespace {

// One process-wide atomic pointer holds the report phase; lookup loads it, install swaps it and
// hands back the old one, and nothing here deletes either.
std::atomic<IReportPhase*> InstalledReportPhaseObject{nullptr};

} // namespace

IReportPhase::~IReportPhase() = default;

IReportPhase* InstalledReportPhase() { return InstalledReportPhaseObject.load(); }

IReportPhase* InstallReportPhase(IReportPhase* APhase) { return InstalledReportPhaseObject.exchange(APhase); }

} // namespace velmora::procedure
