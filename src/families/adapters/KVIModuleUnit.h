// The test module of one sensor-interface adapter on one input of a USB carrier: it links the
// engine's module model with the adapter's TEDS model, decides whether the carrier can calibrate
// the adapter, derives the scaling of the readings from the TEDS, names the report folder and the
// result header after the adapter, and stamps the calibration date into the TEDS model (which the
// device then writes into the adapter). Each adapter kind derives from it and builds its plans and
// its adjustment (KVIVoltageCurrentModules.h, KVIChargeModules.h, KVITemperatureModules.h,
// KVIAccModule.h, ChargeCalibrationAdapterModule.h).
//
// Threads: the procedure thread. The plan builders also run without carrier, TEDS or instruments
// (the specifications generator); every builder that reads the TEDS then takes its default.
#pragma once

#include "families/usb/KVUSBSensorClasses.h"
#include "procedure/DeviceModuleUnit.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::instruments {
enum TFlukeSubType : std::uint8_t;
} // namespace velmora::instruments

namespace velmora::procedure {
class TAITest;
class TCMRCheckTest;
class TChargeAdapterTest;
class TChargeDriftTest;
class TChargeHPFilterTest;
class TChargeOffsetTest;
class TChargeTest;
class TExcitationStatusTest;
class THPFilterTest;
class TIEPECurrentTest;
class TIEPEVoltageTest;
class TKVIACCurrentTest;
class TKVIDCCurrentTest;
class TLPFilterTest;
class TResistanceTest;
class TShuntResistorTest;
} // namespace velmora::procedure

namespace velmora::families::adapters {

using usb::TModType;
using usb::mtJWQ;
using usb::mtKVI;

// The scaling of readings from an adapter's physical and electrical range:
// physical = reading x Factor + Offset. A zero span or a result that is not finite falls back to
// factor 1 and offset 0.
struct TKVIScaling {
    double Factor = 1.0;
    double Offset = 0.0;
};
TKVIScaling KVIScalingFromRanges(double APhysMin, double APhysMax, double AElecMin, double AElecMax);

// The adapter type table the modules read: the process-wide one, or the table set (a set table is
// kept until an empty one restores the process-wide table; for tools and tests that bring their
// own table file).
const std::vector<teds::TJWQType>& KVIAdapterTypes();
void SetKVIAdapterTypes(std::vector<teds::TJWQType> ATable);

class TKVIModule : public procedure::TDeviceModule, public usb::IKVUSBAdapterModule {
public:
    // The unit is the carrier (not owned).
    explicit TKVIModule(devices::TUnitUnderTest* AUUT);
    ~TKVIModule() override;

    // ---- Links set by the module builder (none owned)
    void SetModType(TModType AValue) override { FModType = AValue; }
    void SetTeds(teds::TTeds* AValue) override { FTeds = AValue; }
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override { FInterfaceSlave = AValue; }
    void SetUnitUnderTest(devices::TUnitUnderTest* AValue) override { FUnitUnderTest = AValue; }
    TModType ModType() const { return FModType; }
    teds::TTeds* Teds() const { return FTeds; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    devices::TUnitUnderTest* UnitUnderTest() const { return FUnitUnderTest; }

    // ---- Module base
    // One analog channel: index = module index, offset 0, test-board channel = index modulo 8.
    void InitModuleChannels() override;
    // The carrier's place among the DAQ application's inputs (none without a unit controller).
    void UpdateChannelOffsets() override;
    // The adapter's serial number from its TEDS; empty without one.
    QString GetSerialNumber() const override;
    // Nothing when the carrier cannot calibrate the adapter (no channel, no tests); otherwise
    // PrepareAdapter, the base preparation and plan, then InitAIScaling.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The base header, then "SN", "HWVersion" and "LastCalibrationDate" ("dd.mm.yyyy", empty
    // without a date).
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // "KVI" or "JWQ", the adapter's model name and the serial number, one folder each.
    QString GetReportFolder() const override;
    QString ClassName() const override;
    // The procedure of the current test by its group and class (KVIModuleProcedures.cpp); false
    // for a test no procedure takes.
    bool PerformCurrentTest() override;

    // ---- Measurement procedures (true: the test needs no further step)
    virtual bool PerformHPFilterTest(procedure::THPFilterTest& ATest);
    virtual bool PerformChargeTest(procedure::TChargeTest& ATest);
    // "Not implemented." here.
    virtual bool PerformChargeDriftTest(procedure::TChargeDriftTest& ATest);
    bool PerformAIStep(procedure::TAITest& ATest);
    bool PerformDCCurrentTest(procedure::TKVIDCCurrentTest& ATest);
    bool PerformACCurrentTest(procedure::TKVIACCurrentTest& ATest);
    bool PerformCMRTest(procedure::TCMRCheckTest& ATest);
    bool PerformResistanceTest(procedure::TResistanceTest& ATest);
    bool PerformLPFilterTest(procedure::TLPFilterTest& ATest);
    bool PerformTEDSTest(procedure::TSingleTest& ATest);
    bool PerformIEPECurrentTest(procedure::TIEPECurrentTest& ATest);
    bool PerformIEPEVoltageTest(procedure::TIEPEVoltageTest& ATest);
    bool PerformExcitationStatusTest(procedure::TExcitationStatusTest& ATest);
    bool PerformShuntResistorTest(procedure::TShuntResistorTest& ATest);
    bool PerformChargeOffsetTest(procedure::TChargeOffsetTest& ATest);
    bool PerformChargeAdapterTest(procedure::TChargeAdapterTest& ATest);
    // Bits 2 and 3 of the adapter's status byte (0 to 3); -1 when the read fails.
    std::int32_t ReadExcitationStatus() const;
    // The TEDS test's verdict on the sensor-side text: the board's TEDS calibration pattern,
    // character for character.
    static bool IsTedsTestPattern(const QString& ASubTeds);
    // The charge calibration adapter's capacitance from the adjustment's two AC readings: the
    // reference capacitor's ACapacitance x AAdapterReading / AReferenceReading; 0 for a reference
    // reading of no more than 1e-12 or a result that is not finite.
    static double ChargeAdapterCapacitance(double ACapacitance, double AReferenceReading, double AAdapterReading);
    // The carrier (device id 4, 7, 200 or 202) reads this input through a module of type 4 or 16,
    // whose input impedance lowers a measured high-pass cut-off.
    bool HasImpedanceCorrectedInput() const;

    // ---- What an adapter kind answers
    // Factor 1 and offset 0 in an adjustment; otherwise from the adapter row's physical range and
    // the TEDS's electrical range (KVIScalingFromRanges).
    virtual void InitAIScaling(procedure::TCalibrationStep ACalibrationStep);
    // Reads adapter properties before the plan is built; empty here.
    virtual void PrepareAdapter();
    virtual instruments::TTestBoardMode TestBoardVoltageMode() const;
    // Changes the TEDS model from the finished adjustment tests.
    virtual void AdjustModule() = 0;
    // Calibration date today, initials "KV", period 730 days, into the TEDS model.
    virtual void FixCalibrationDate();

    // ---- Services of the adapter kinds
    // The adapter type row of the TEDS (the not-found row without one). Rows of the current line
    // leave their scaling to the adapter template's model data: their physical range, default
    // electrical range, default excitation and coupling are then those of a new TEDS of the model.
    teds::TJWQType GetAdapterType() const;
    // The model name of the adapter type row.
    QString ProductName() const;
    // The row's default excitation when above 0, else 0.
    float GetAdapterExcitation() const;
    // "<model number>-<version letter>-<version number>" of the TEDS header; empty without TEDS.
    QString GetHWVersion() const;
    // A charge high-pass test by its decay: filter index AHPFilterIndex, board mode tbmAI, expected
    // cut-off ACutOff with maximum error ACutOff x AMaxErrorFactor, decay delay from the decay
    // constant (at most 15 s). ACapacitance is not used.
    procedure::TChargeHPFilterTest& AddChargeHPFilterTest(std::int32_t AHPFilterIndex, double ACapacitance,
                                                          double ACutOff, double AMaxErrorFactor);

    double AIFactor() const { return FAIFactor; }
    double AIOffset() const { return FAIOffset; }

    // The tests of the plan that are finished, of class T.
    template <typename T>
    std::vector<T*> FinishedTests() const
    {
        std::vector<T*> result;
        for (const auto& test : Tests())
            if (test->TestStatus() == procedure::tsDone)
                if (auto* typed = dynamic_cast<T*>(test.get()))
                    result.push_back(typed);
        return result;
    }

protected:
    // The current points of a DC or AC current test, all in one step.
    bool PerformCurrentPoints(procedure::TKVIDCCurrentTest& ATest, bool AAC);

    double FAIFactor = 1.0;
    double FAIOffset = 0.0;

private:
    TModType FModType = mtKVI;
    teds::TTeds* FTeds = nullptr;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
    devices::TUnitUnderTest* FUnitUnderTest = nullptr;
};

// The operator's prompt when the calibrator's need for its high current output changed between
// two current settings (empty when it did not): the posts to use by calibrator sub type, or the
// output level alone for a calibrator without such posts.
QString KVICurrentConnectionPrompt(bool APreviousNeedsHigh, bool ANeedsHigh, instruments::TFlukeSubType ASubType);

// An electrical-range pair that only finite values reach: AMin and AMax when both are finite,
// else AFallbackMin and AFallbackMax.
void KVIFiniteRange(double& AMin, double& AMax, double AFallbackMin, double AFallbackMax);

} // namespace velmora::families::adapters
