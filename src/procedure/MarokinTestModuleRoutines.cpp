// The measurement routines of the DAQ-application module that the dispatch and the families call.
// None can measure yet: each one finishes the tests of its step as failed with the message
// "<routine> is not available", which goes to the procedure log, so that a run ends instead of
// waiting on them. Their measuring bodies replace these, with the signatures kept.
#include "procedure/MarokinTestModuleUnit.h"

namespace velmora::procedure {

// ---- Excitation, IEPE and bridge

void TMarokinTestModule::PrepareExcitationVoltageTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareExcitationVoltageTest"));
}

bool TMarokinTestModule::PerformExcitationVoltageTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformExcitationVoltageTest"));
}

void TMarokinTestModule::PrepareExcitationCurrentTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareExcitationCurrentTest"));
}

bool TMarokinTestModule::PerformExcitationCurrentTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformExcitationCurrentTest"));
}

bool TMarokinTestModule::PerformExcitationStatusTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformExcitationStatusTest"));
}

void TMarokinTestModule::PrepareACExcitationCheckTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareACExcitationCheckTest"));
}

bool TMarokinTestModule::PerformACExcitationCheckTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformACExcitationCheckTest"));
}

bool TMarokinTestModule::PerformExcitationMonitoringTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformExcitationMonitoringTest"));
}

bool TMarokinTestModule::PerformIEPEVoltageTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformIEPEVoltageTest"));
}

bool TMarokinTestModule::PerformIEPECurrentTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformIEPECurrentTest"));
}

void TMarokinTestModule::PrepareBridgeTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareBridgeTest"));
}

bool TMarokinTestModule::PerformBridgeTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformBridgeTest"));
}

// ---- Charge

void TMarokinTestModule::PrepareChargeAdapterReadTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareChargeAdapterReadTest"));
}

bool TMarokinTestModule::PerformChargeAdapterReadTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformChargeAdapterReadTest"));
}

void TMarokinTestModule::PrepareChargeTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareChargeTest"));
}

bool TMarokinTestModule::PerformChargeTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformChargeTest"));
}

void TMarokinTestModule::PrepareChargeOffsetTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareChargeOffsetTest"));
}

bool TMarokinTestModule::PerformChargeOffsetTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformChargeOffsetTest"));
}

void TMarokinTestModule::PrepareChargeDriftTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareChargeDriftTest"));
}

bool TMarokinTestModule::PerformChargeDriftTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformChargeDriftTest"));
}

void TMarokinTestModule::PrepareChargeInjectionTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareChargeInjectionTest"));
}

bool TMarokinTestModule::PerformChargeInjectionTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformChargeInjectionTest"));
}

} // namespace velmora::procedure
