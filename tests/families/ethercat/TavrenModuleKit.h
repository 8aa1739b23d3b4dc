// Pieces for the tests of the modules that keep their coefficients in the calibration subsystem's
// sets: a module of a class under test with a given channel count (its coefficient set is not
// read), tests finished as through a given gain and offset, and a fixture with the options, an
// empty standard instrument set and the dialogs recorded.
#pragma once

#include "TavrenFixtures.h"

#include "core/MessageDialogUnit.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ProcedureTestHelpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace velmora::families::ethercat::ethercattests {

template <class TModule>
class TPlanned : public TModule {
public:
    using TModule::TModule;
    void InitModuleChannels() override
    {
        procedure::TMarokinInterfaceSlaveTestModule::InitModuleChannels();
        this->FNumOfChannels = Channels;
        BuildTavrenAIChannels(*this, Channels, 1);
    }
    std::int32_t Channels = 1;
};

template <class TModule>
std::unique_ptr<TPlanned<TModule>> MakePlanned(devices::TUnitUnderTest* AUnit, std::int32_t AChannels,
                                               TTavrenSlave* ASlave = nullptr)
{
    auto module = std::make_unique<TPlanned<TModule>>(AUnit);
    module->Channels = AChannels;
    if (ASlave != nullptr)
        module->SetInterfaceSlave(ASlave->Slave);
    module->SetModuleName(QStringLiteral("M"));
    return module;
}

// Finishes ATest as if it had measured through gain AGain and offset AOffset: its group then gives
// the gain AGain and the offset -AOffset x 1000.
inline void FinishThrough(procedure::TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(points.size()); ++i)
        ATest.FinishMeasurement(i, points[static_cast<std::size_t>(i)].Reference / AGain + AOffset, -1);
    ATest.FinishTest(true);
}

// Finishes ATest as FinishThrough does, except that the reading of its point APoint got no samples:
// that point has no measured value and the test fails without one, as the DAQ application's step
// leaves it.
inline void FinishWithoutSamples(procedure::TAnalogMeasurementGroupTest& ATest, double AGain, std::size_t APoint)
{
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::size_t i = 0; i < points.size(); ++i)
        ATest.FinishMeasurement(static_cast<std::int32_t>(i),
                                i == APoint ? std::numeric_limits<double>::quiet_NaN() : points[i].Reference / AGain, -1);
    ATest.SetSamplesCount(-1);
    ATest.FinishTest(std::numeric_limits<double>::quiet_NaN());
}

template <class TKind>
std::vector<TKind*> KindsOf(const procedure::TDeviceModule& AModule)
{
    std::vector<TKind*> tests;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()))
            tests.push_back(kind);
    return tests;
}

inline std::vector<double> ReferencesOf(const procedure::TAnalogMeasurementGroupTest& ATest)
{
    std::vector<double> references;
    for (const auto& point : ATest.MeasGroup().SingleMeasurements)
        references.push_back(point.Reference);
    return references;
}

class TavrenModuleKit : public procedure::proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        instruments::SetStandardExternalDevices(&FDevices);
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault == core::mrNone ? core::mrOk : ADefault;
        });
    }
    void TearDown() override
    {
        core::SetMessageDialogHook(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<TTavrenFakeUnit> FUnit = MakeTavrenUnit();
    QStringList FDialogs;
};

} // namespace velmora::families::ethercat::ethercattests
