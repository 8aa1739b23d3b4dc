// The laboratory multimeter as a unit under test: every answer comes from the borrowed driver or
// is fixed.
#include "families/adapters/DMMUnitUnderTestUnit.h"

#include "instruments/multimeters/Multimeter.h"

namespace velmora::families::adapters {

TDMMUnitUnderTest::TDMMUnitUnderTest() = default;

TDMMUnitUnderTest::~TDMMUnitUnderTest() = default;

QString TDMMUnitUnderTest::DeviceName() { return Multimeter() != nullptr ? Multimeter()->Model() : QString(); }

std::int32_t TDMMUnitUnderTest::DeviceId() { return 0; }

QString TDMMUnitUnderTest::SerialNumber() { return Multimeter() != nullptr ? Multimeter()->SerialNumber() : QString(); }

QString TDMMUnitUnderTest::SystemSerialNumber() { return QString(); }

QString TDMMUnitUnderTest::HWVersion() { return QString(); }

QString TDMMUnitUnderTest::FWVersion() { return QString(); }

core::TDateTime TDMMUnitUnderTest::AdjustmentDate() { return 0; }

core::TDateTime TDMMUnitUnderTest::CalibrationDate() { return FMultimeterCalDate; }

devices::TUnitUnderTestType TDMMUnitUnderTest::UnitUnderTestType() { return devices::ddtDMM; }

std::int32_t TDMMUnitUnderTest::MaxModulesCount() { return 0; }

bool TDMMUnitUnderTest::Connect() { return Multimeter() != nullptr && Multimeter()->Connect(); }

bool TDMMUnitUnderTest::ListCalibrationData(QStringList&) { return true; }

bool TDMMUnitUnderTest::IsReady() { return Multimeter() != nullptr && Multimeter()->IsConnected(); }

} // namespace velmora::families::adapters
