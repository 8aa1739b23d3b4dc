// The measurement routines of the DAQ-application module that the dispatch and the families call.
// None can measure yet: each one finishes the tests of its step as failed with the message
// "<routine> is not available", which goes to the procedure log, so that a run ends instead of
// waiting on them. Their measuring bodies replace these, with the signatures kept.
#include "procedure/MarokinTestModuleUnit.h"

namespace velmora::procedure {

// ---- Analog input, output and TEDS

bool TMarokinTestModule::PerformAOTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformAOTest"));
}

bool TMarokinTestModule::PerformRatiometricSupplyTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformRatiometricSupplyTest"));
}

bool TMarokinTestModule::PerformInputTypeTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformInputTypeTest"));
}

void TMarokinTestModule::PrepareInternalShuntCurrentTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareInternalShuntCurrentTest"));
}

bool TMarokinTestModule::PerformInternalShuntCurrentTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformInternalShuntCurrentTest"));
}

void TMarokinTestModule::FinishInternalShuntCurrentTest()
{
    RoutineNotAvailable(QStringLiteral("FinishInternalShuntCurrentTest"));
}

bool TMarokinTestModule::PerformCurrentClampIndicationTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCurrentClampIndicationTest"));
}

bool TMarokinTestModule::PerformTEDSTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformTEDSTest"));
}

// ---- Filters

void TMarokinTestModule::PrepareLPFilterTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareLPFilterTest"));
}

bool TMarokinTestModule::PerformLPFilterTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformLPFilterTest"));
}

void TMarokinTestModule::PrepareHPFilterTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareHPFilterTest"));
}

bool TMarokinTestModule::PerformHPFilterTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformHPFilterTest"));
}

// ---- Common-mode rejection, CAN and counters

void TMarokinTestModule::PrepareCMRCheckTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareCMRCheckTest"));
}

bool TMarokinTestModule::PerformCMRCheckTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCMRCheckTest"));
}

void TMarokinTestModule::PrepareCMRSetTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareCMRSetTest"));
}

bool TMarokinTestModule::PerformCMRSetTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCMRSetTest"));
}

void TMarokinTestModule::PreparePolynomialCMRSetTest()
{
    RoutineNotAvailable(QStringLiteral("PreparePolynomialCMRSetTest"));
}

bool TMarokinTestModule::PerformPolynomialCMRSetTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformPolynomialCMRSetTest"));
}

bool TMarokinTestModule::PerformCANTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCANTest"));
}

bool TMarokinTestModule::PerformCANExcitationTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCANExcitationTest"));
}

void TMarokinTestModule::PrepareCounterExcTest()
{
    RoutineNotAvailable(QStringLiteral("PrepareCounterExcTest"));
}

bool TMarokinTestModule::PerformCounterExcTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformCounterExcTest"));
}

bool TMarokinTestModule::PerformStandardCounterTest()
{
    return RoutineNotAvailable(QStringLiteral("PerformStandardCounterTest"));
}

} // namespace velmora::procedure
