// Scripted pieces for the tests of the DAQ-application device and module: a unit under test whose
// modules record the trim settings written into them and which records its fan speeds, a module
// family with settable answers, and a device family that names its project and setup.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"
#include "procedure/BoardStatusTestsUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure::proceduretests {

// One module of the scripted unit: records "<channel>/<index>/<volatile>/<value>" per setting.
class TMarokinFakeUnitModule : public devices::TUnitUnderTestModule {
public:
    // The journal is kept by reference, so the list must outlive the module. TMarokinFakeUnit
    // passes its own Journal to each module it builds, which puts module and unit entries in one
    // list, in the order the calls were made.
    TMarokinFakeUnitModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner, QStringList& AJournal)
        : TUnitUnderTestModule(AIndex, AOwner), FJournal(AJournal)
    {
    }
    bool IsValid() override { return true; }
    // Derived from the module's index, so the modules of one unit can be told apart: index 0 gives
    // "M0" and serial number "S0", index 1 gives "M1" and "S1".
    QString ModuleId() override { return QStringLiteral("M%1").arg(Index()); }
    std::int32_t ModuleType() override { return 1; }
    QString ModuleName() override { return ModuleId(); }
    QString SerialNumber() override { return QStringLiteral("S%1").arg(Index()); }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    core::TDateTime CalDate() override { return 0; }
    std::int32_t HWCapabilities() override { return 0; }
    std::int32_t FWCapabilities() override { return 0; }
    std::int32_t ConnectorType() override { return 0; }
    QString ConnectorName() override { return {}; }
    std::int32_t HWMajorVersion() override { return 0; }
    std::int32_t PCBVersion() override { return 0; }
    std::int32_t HWAssemblyVersion() override { return 0; }
    std::int32_t HWFrontVersion() override { return 0; }
    void Initialize() override {}
    bool ListCalibrationData(QStringList&) override { return false; }
    // Volatile trim value 512 for channel 0, index 2 of module 1 is logged as "module 1:
    // 0/2/1/512"; the flag is written as 0 or 1. Returning true tells the caller that the write
    // succeeded, whatever the values are.
    bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override
    {
        FJournal << QStringLiteral("module %1: %2/%3/%4/%5").arg(Index()).arg(AChannel).arg(AIndex).arg(int(AVolatile)).arg(AValue);
        return true;
    }

private:
    QStringList& FJournal;
};

// A ready unit of family AType with AModules modules; its fan speeds and the trim settings written
// through it or its modules go to Journal.
class TMarokinFakeUnit : public devices::TUnitUnderTest {
public:
    TMarokinFakeUnit(devices::TUnitUnderTestType AType, std::int32_t AModules) : FType(AType), FModuleCount(AModules) {}
    // The modules are built here and not in the constructor, so a unit has none of these until
    // this has run. Clearing first means a repeated call ends with FModuleCount modules again
    // instead of adding to the old ones; a reference to an earlier module must not be kept across
    // it. Journal is not cleared, so entries from before the call remain.
    void Initialize() override
    {
        TUnitUnderTest::Initialize();
        Modules().Clear();
        // The loop counter becomes the module's index, so a count of 2 gives modules 0 and 1, and
        // a count of zero or less gives none.
        for (std::int32_t i = 0; i < FModuleCount; ++i)
            Modules().Add(std::make_unique<TMarokinFakeUnitModule>(i, this, Journal));
    }
    QString DeviceName() override { return QStringLiteral("Fake rack"); }
    std::int32_t DeviceId() override { return 4; }
    QString SerialNumber() override { return QStringLiteral("R1234"); }
    QString SystemSerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    core::TDateTime AdjustmentDate() override { return 0; }
    core::TDateTime CalibrationDate() override { return 0; }
    devices::TUnitUnderTestType UnitUnderTestType() override { return FType; }
    // Equal to the number of modules Initialize adds, so the unit has no empty slots afterwards.
    std::int32_t MaxModulesCount() override { return FModuleCount; }
    bool Connect() override { return true; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
    // The "unit:" prefix, with no module index, shows that the setting was written through the
    // unit and not through one of its modules: "unit: 0/2/1/512" against "module 1: 0/2/1/512".
    bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override
    {
        Journal << QStringLiteral("unit: %1/%2/%3/%4").arg(AChannel).arg(AIndex).arg(int(AVolatile)).arg(AValue);
        return true;
    }
    // The number is written in its short form, so 40 percent is logged as "fan 40" and 62.5
    // percent as "fan 62.5".
    void SetFanSpeed(float APercent) override { Journal << QStringLiteral("fan %1").arg(APercent); }

    // Public so that a test can compare it or clear it between steps; the modules hold a reference
    // to this very list.
    QStringList Journal;

private:
    devices::TUnitUnderTestType FType;
    std::int32_t FModuleCount;
};

inline std::unique_ptr<TMarokinFakeUnit> MakeMarokinFakeUnit(devices::TUnitUnderTestType AType = devices::ddtOrben,
                                                             std::int32_t AModules = 2)
{
    return devices::TUnitUnderTest::Create<TMarokinFakeUnit>(AType, AModules);
}

// A module family: ranges by index, a 24-bit converter, fixed tolerances, the channels it was
// built with and instrument needs the test sets.
class TFakeMarokinModule : public TMarokinTestModule {
public:
    // AName serves as both the module name and the long index. Board channels are assigned
    // consecutively from ATestBoardChannel: with two channels starting at 4, module channel 0 sits
    // on board channel 4 and channel 1 on 5.
    explicit TFakeMarokinModule(devices::TUnitUnderTest* AUUT, const QString& AName = QStringLiteral("M"),
                                std::int32_t AChannels = 1, std::int32_t ATestBoardChannel = 0)
        : TMarokinTestModule(AUUT)
    {
        SetModuleName(AName);
        SetLongIdx(AName);
        for (std::int32_t i = 0; i < AChannels; ++i) {
            auto channel = std::make_unique<TModuleChannel>(mctAI);
            channel->SetChannelIndex(i);
            // Both indexes are set before AddChannel, since the move leaves the local pointer
            // empty.
            channel->SetTestBoardChIdx(ATestBoardChannel + i);
            AddChannel(std::move(channel));
        }
    }

    QString GetSerialNumber() const override { return Serial; }
    void InitModuleChannels() override {} // the channels are the test's
    // An index outside the list gives 0.0 instead of reading past it. The test for a negative
    // index has to come before the cast, which would turn -1 into a huge unsigned number. With the
    // default list, index 2 gives 0.5, while 4 and -1 give 0.0.
    double GetRange(std::int32_t ARangeIndex) const override
    {
        return ARangeIndex >= 0 && ARangeIndex < static_cast<std::int32_t>(Ranges.size())
                   ? Ranges[static_cast<std::size_t>(ARangeIndex)]
                   : 0.0;
    }
    std::int32_t GetAIADCBitCount() const override { return ADCBits; }
    // The first two arguments are ignored, so one pair of tolerances applies to every combination
    // a caller asks for.
    void GetAITolerance(std::int32_t, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        ARelative = AIRelative;
        AAbsolute = AIAbsolute;
    }
    void GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const override
    {
        ARelative = ExcitationRelative;
        AAbsolute = ExcitationAbsolute;
    }
    TCounterDigitalOutPinTestType GetCounterDigitalOutPinTestType() const override { return PinTestType; }
    // This and the following answers read their public field at each call, so a test can change a
    // need after the module has been built.
    bool GetNeedsCalibrator() const override { return NeedsCalibrator; }
    bool GetNeedsDuvEzi() const override { return NeedsBoard; }
    bool GetNeedsGroundedCalibrator() const override { return Grounded; }
    bool GetNeedsTerminationForNoiseFloorTests() const override { return NoiseFloorTerminator; }
    bool GetNeedsTerminationForFilterTests() const override { return FilterTerminator; }
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override { return ChargeAdapter; }
    // Only the requested type is noted; the caller's list is left as it was passed in.
    void UpdateTemperatureList(TTemperatureType AType, std::vector<TTemperature>&) override
    {
        TemperatureReads.push_back(AType);
    }

    QString Serial = QStringLiteral("87654321");
    // The position in this list is the range index that GetRange looks up, so reordering the
    // entries changes what existing indexes mean.
    std::vector<double> Ranges{10.0, 1.0, 0.5, 1200.0};
    std::int32_t ADCBits = 24;
    double AIRelative = 0.02;
    double AIAbsolute = 0.001;
    double ExcitationRelative = 1.0;
    double ExcitationAbsolute = 0.0;
    TCounterDigitalOutPinTestType PinTestType = pttNone;
    // By default the calibrator, the board and the grounding are needed, while the terminators and
    // the charge adapter are not; a test sets only what differs.
    bool NeedsCalibrator = true;
    bool NeedsBoard = true;
    bool Grounded = true;
    bool NoiseFloorTerminator = false;
    bool FilterTerminator = false;
    instruments::TChargeAdapterType ChargeAdapter = instruments::catNone;
    std::vector<TTemperatureType> TemperatureReads;
};

// A device family measured with the project "Calibration.vzp" and the setup "Calibration".
class TFakeMarokinDevice : public TMarokinTestDevice {
public:
    using TMarokinTestDevice::TMarokinTestDevice;

    // The device takes ownership and the returned reference is for setting the module's fields, so
    // it must not be used after the device has let go of the module. The module gets the device's
    // own UUT(), so both work on the same unit. The downcast relies on AddModule returning the
    // object it was just given.
    TFakeMarokinModule& AddMarokinModule(const QString& AName = QStringLiteral("M"), std::int32_t AChannels = 1,
                                         std::int32_t ATestBoardChannel = 0)
    {
        return static_cast<TFakeMarokinModule&>(
            AddModule(std::make_unique<TFakeMarokinModule>(UUT(), AName, AChannels, ATestBoardChannel)));
    }
    QString GetDefaultProject() const override { return Project; }
    QString GetDefaultSetup() const override { return Setup; }
    bool AlwaysNeedsCalibratedDevice() const override { return AlwaysCalibrated; }
    // One entry per call holding the flag it received, so a test can check how often, in what
    // order and with which value the hook ran.
    void BeforePrepareProject(bool AUncalibrated) override { BeforePrepareProjectCalls << AUncalibrated; }
    // Differs from the fake unit's own answers, "R1234" and an empty system serial number, so a
    // result of "SYS-1" shows that the device family was asked.
    void GetDeviceSerialNumber(QString& ASerialNumber) override { ASerialNumber = QStringLiteral("SYS-1"); }

    QString Project = QStringLiteral("Calibration.vzp");
    QString Setup = QStringLiteral("Calibration");
    bool AlwaysCalibrated = false;
    QList<bool> BeforePrepareProjectCalls;
};

} // namespace velmora::procedure::proceduretests
