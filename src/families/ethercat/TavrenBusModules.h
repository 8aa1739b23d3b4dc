// The output, bus and counter modules of the first EtherCAT family: one analog output (measured
// with the reference multimeter), one CAN and one CAN-FD port (their sensor supply in the 5 V and
// 12 V settings, the CAN module also its communication) and one and four counter inputs (their
// sensor supply and the counter test). Only the analog output has coefficients; the others store
// dates. Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::families::ethercat {

class TTavrenAO1TestModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    // The analog outputs the stored coefficients report.
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

// The CAN port's supply references and their tolerance: 0 % + 0.2 V from 4 to 6 V, 10 % + 0 from
// 11 to 13 V, none elsewhere.
class TTavrenCAN1TestModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    void PrepareCheck() override;
    void GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const override;
    void GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // Only the adjustment date.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

class TTavrenCANFD1TestModule : public TTavrenCAN1TestModule {
public:
    using TTavrenCAN1TestModule::TTavrenCAN1TestModule;

    void PrepareCheck() override;
    // Nothing: the module keeps its adjustment date.
    void AdjustModule() override;
    QString ClassName() const override;
};

class TTavrenCNT1TestModule : public TTavrenTestModule {
public:
    using TTavrenTestModule::TTavrenTestModule;

    // The counter inputs the stored coefficients report.
    void InitModuleChannels() override;
    // Channel 0 only, whatever the count.
    void PrepareCheck() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
};

class TTavrenCNT4TestModule : public TTavrenCNT1TestModule {
public:
    using TTavrenCNT1TestModule::TTavrenCNT1TestModule;

    void PrepareCheck() override;
    void GetCounterExcitationReferences(double& AFirst, double& ASecond) const override;
    // Nothing: the module keeps its adjustment date.
    void AdjustModule() override;
    QString ClassName() const override;
};

} // namespace velmora::families::ethercat
