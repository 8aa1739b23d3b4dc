// The base board of the modular USB amplifier rack as one test module: its CAN supply and CAN
// communication tests, the VCXO adjustment and check, the sync connector test, the sync junction
// of an EtherCAT rack among the run's instruments and its calibration warnings, the write-back of
// the VCXO pulse width and the calibration date into the rack's ADC4 or ADC7 descriptor record,
// the module's header in the result file and the rack's temperature readouts.
//
// Threads: the procedure thread only, one step at a time under the test device's step lock; the
// write-backs run at the end of a run on the same thread. The module keeps no state between runs.
#pragma once

#include "families/usb/OrbenTestDeviceUnit.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TKVDadezMemoryModule;
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::families::usb {

class TOrbenMotherboard : public TKVUSBDeviceModule {
public:
    // The unit is not owned. Report template "TemplateOrben1.xlsx", procedure version "4.2"; the
    // rate and filter lists stay empty.
    explicit TOrbenMotherboard(devices::TUnitUnderTest* AUUT);

    // ---- What the motherboard answers
    bool GetNeedsCalibrator() const override;
    bool GetNeedsTimingSource() const override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    QString ClassName() const override;

    // The inherited preparation, then on an EtherCAT rack with a sync junction the junction among
    // the module's instruments.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // One VCXO adjustment test (-20 .. 20 ppm) when the frequency tests can run; else nothing.
    void PrepareAdjustment() override;
    // CAN 5 V, CAN 12 V and CAN communication (not on a mini rack or with CAN off), the VCXO check
    // when the frequency tests can run, the sync test when the rack has a sync connector.
    void PrepareCheck() override;
    // The inherited warnings, then with frequency tests on an EtherCAT rack of FPGA firmware
    // 7.3.26.75 or later: a missing sync junction, or one whose calibration is more than 12
    // months old.
    void GetUserWarnings(QStringList& ALines) const override;
    // The unit's temperature readouts (index, valid flag, value) into AList.
    void UpdateTemperatureList(procedure::TTemperatureType AType, std::vector<procedure::TTemperature>& AList) override;
    // The engine's header, then SN, SystemSN, HWVersion, FWVersion, LastAdjustmentDate,
    // LastCalibrationDate ("dd.mm.yyyy", empty for none) and DeviceID (the serial's device type).
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Today as the calibration date of the rack's ADC4 (device ids 4 and 200) or ADC7 (7 and 202)
    // record; other racks get nothing.
    void WriteCalCheckDate() override;

    // ---- Write-back after an adjustment run
    // The pulse width of the last passed VCXO adjustment test and today's date into the rack's
    // ADC4 or ADC7 record. Without such a test, or on another rack, nothing is written. A pulse
    // width outside 0 .. 65535 raises core::ERangeError before anything is written.
    void AdjustMotherboard();

    // ---- Fields the factory fills
    const QString& SystemSN() const { return FSystemSN; }
    void SetSystemSN(const QString& AValue) { FSystemSN = AValue; }
    const QString& MotherboardSN() const { return FMotherboardSN; }
    void SetMotherboardSN(const QString& AValue) { FMotherboardSN = AValue; }
    // From the amplifier bus; not read by the motherboard.
    bool IsHDSlice = false;
    // The sync junction of the rack's EtherCAT chain (not owned); nullptr without one.
    devices::TKVDaqInterfaceSlave* SyncJunctionSlave = nullptr;

private:
    devices::TKVDadezMemoryModule* MotherboardMemory() const;
    bool CanRunCANTests() const;
    bool CanRunFrequencyTests() const;
    QString GetVCXOProjectFile() const;
    // The rack is an EtherCAT rack whose FPGA firmware is at least 7.3.26.75.
    bool IsEtherCATWithSyncJunctionSupport() const;
    void AddSyncJunctionDevice();
    // Steps 3 to 5 of the write-back: the rack's record with today's date (and the pulse width
    // when APulseWidth is 0 or more) stored again.
    void StoreDescriptorDate(std::int32_t APulseWidth);

    QString FSystemSN;
    QString FMotherboardSN;
};

} // namespace velmora::families::usb
