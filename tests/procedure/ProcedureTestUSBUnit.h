// The USB unit under test of the procedure engine's tests: the families recognise a USB device by
// this class (the program's USB unit belongs to the amplifier library, which these tests do not
// link). It has the device layer's identity, is ready while its slave is, has no modules and
// options that read nothing.
#pragma once

#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

namespace velmora::procedure::proceduretests {

class TProcedureTestUSBUnit : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    devices::TUnitUnderTestPropertiesClass GetPropertiesClass() const override
    {
        return &devices::PropertiesClassOf<devices::TPlainUnitUnderTestProperties>;
    }
    core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return FInterfaceSlave && FInterfaceSlave->IsReady(); }
};

} // namespace velmora::procedure::proceduretests
