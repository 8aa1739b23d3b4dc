// The charge calibration adapter: a calibration capacitor with its own TEDS memory. Its capacitance
// is measured by the carrier's charge amplifier against a reference capacitor of the station
// (adjustment) or against the value in its TEDS (check); the measured capacitance, a new
// certificate number, the calibration date and the adapter revision go into its TEDS model.
// Threads: as TKVIModule.
#pragma once

#include "families/adapters/KVIModuleUnit.h"
#include "core/runtime/DateTime.h"

#include <memory>

namespace velmora::instruments {
class TChargeAdapterProps;
} // namespace velmora::instruments

namespace velmora::families::adapters {

// The certificate number of a capacitor calibrated on ADate: serial + "-" + "DDMMYY".
QString KVIChargeAdapterCertificate(const QString& ASerialNumber, core::TDateTime ADate);
// The adapter revision the station setting names: 1, 2; "Unsupported revision" for any other.
std::int32_t KVIChargeAdapterRevision(instruments::TChargeAdapterType AType);

class TChargeCalibrationAdapterModule : public TKVIModule {
public:
    explicit TChargeCalibrationAdapterModule(devices::TUnitUnderTest* AUUT);
    ~TChargeCalibrationAdapterModule() override;

    // The station's test-board setting.
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override;
    void GetUserWarnings(QStringList& ALines) const override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // The serial number of the calibration-capacitor record in the TEDS.
    QString GetSerialNumber() const override;
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The base step, then for the capacitance test the board in charge-adapter mode on this input
    // alone and the DAQ channel set up as the test asks.
    void PrepareCurrentTest() override;
    void AdjustModule() override;
    // Replaces the base stamp: the capacitor record's certificate, date, initials and 365 days,
    // then the revision as the header's model number.
    void FixCalibrationDate() override;
    QString ClassName() const override;

    // nF.
    double GetRefCapacitorCapacitance() const;
    double GetNominalCapacitance() const;
    bool IsNominalCapacitance(double ACapacitance) const;
    bool IsAdapterRevisionMatching() const;
    void ReadAdapterProps();
    void SelectReferenceCapacitor();

    instruments::TChargeAdapterProps& RefCapacitor() const { return *FRefCapacitor; }

private:
    // The record stamped with today's certificate and date, written into the capacitor template of
    // the TEDS model; false when there is no such template.
    bool StampCapacitorRecord(const double* AMeasuredCapacitance);

    std::unique_ptr<instruments::TChargeAdapterProps> FRefCapacitor;
};

} // namespace velmora::families::adapters
