// The station's laboratory multimeter as a unit under test (type ddtDMM): its identity is the
// multimeter's model and serial number, its calibration date the one the caller hands over; it
// has no modules, no versions and no adjustment date. The multimeter driver is borrowed (the
// instrument set owns it): either a driver that outlives the unit, or a source that finds the
// set's driver at each use. Threads: as every unit; the driver is used by
// one thread at a time.
#pragma once

#include "families/adapters/SpecialUnitUnderTestUnit.h"

#include <functional>

namespace velmora::instruments {
class TMultimeter;
}

namespace velmora::families::adapters {

class TDMMUnitUnderTest : public TSpecialUnitUnderTest {
public:
    TDMMUnitUnderTest();
    ~TDMMUnitUnderTest() override;

    // The multimeter's model; empty without a multimeter.
    QString DeviceName() override;
    // 0.
    std::int32_t DeviceId() override;
    // The multimeter's serial number; empty without a multimeter.
    QString SerialNumber() override;
    // Empty, as the hardware and firmware versions.
    QString SystemSerialNumber() override;
    QString HWVersion() override;
    QString FWVersion() override;
    // 0: no date.
    core::TDateTime AdjustmentDate() override;
    // MultimeterCalDate.
    core::TDateTime CalibrationDate() override;
    devices::TUnitUnderTestType UnitUnderTestType() override;
    // 0.
    std::int32_t MaxModulesCount() override;
    // The multimeter's Connect; false without a multimeter.
    bool Connect() override;
    // Lists nothing and answers true.
    bool ListCalibrationData(QStringList& AList) override;
    // The multimeter's connection state; false without a multimeter.
    bool IsReady() override;

    // The multimeter source's answer when one is set, else the multimeter set.
    instruments::TMultimeter* Multimeter() const { return FMultimeterSource ? FMultimeterSource() : FMultimeter; }
    void SetMultimeter(instruments::TMultimeter* AValue) { FMultimeter = AValue; }
    // Where the multimeter is found at each use: the instrument set makes its drivers anew when
    // its settings are applied (as every procedure start does), so a unit that borrowed the
    // set's driver would keep a freed one.
    void SetMultimeterSource(std::function<instruments::TMultimeter*()> ASource) { FMultimeterSource = std::move(ASource); }
    // The multimeter's last calibration date.
    core::TDateTime MultimeterCalDate() const { return FMultimeterCalDate; }
    void SetMultimeterCalDate(core::TDateTime AValue) { FMultimeterCalDate = AValue; }

private:
    instruments::TMultimeter* FMultimeter = nullptr;
    std::function<instruments::TMultimeter*()> FMultimeterSource;
    core::TDateTime FMultimeterCalDate = 0;
};

} // namespace velmora::families::adapters
