// The OrbenVOV system itself as a module of its test device: the 150 MHz sampling clock's VCXO,
// searched and stored in an adjustment and read back in a check through the DAQ application
// restarted with its VCXO calibration mode, the system's adjustment and calibration dates and the
// system part of the result file.
//
// Threads: the procedure thread only; dialogs wait for the operator.
#pragma once

#include "families/network/MarokinRTTestDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::families::network {

class TOrbenVovMotherboard : public TRTLinuxTestModule {
public:
    static constexpr double TargetFrequency = 150000000.0;
    static constexpr std::uint32_t LowestValue = 1500000;
    static constexpr std::uint32_t HighestValue = 4000000;
    static constexpr std::uint32_t NotFoundValue = 3355442;
    static constexpr std::int32_t SettlingTimeMs = 5000;
    static constexpr double MeasuringTime = 0.5;
    static constexpr double Tolerance = 1.0;
    static constexpr int MaxRounds = 10;

    explicit TOrbenVovMotherboard(devices::TUnitUnderTest* AUUT);

    bool GetNeedsCalibrator() const override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    QString GetSerialNumber() const override;
    QString GetSystemSN() const override;
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    bool PerformVCXOTest() override;
    // The found value stored and read back, then the device's adjustment date; a failure is
    // shown to the operator. Nothing without a found value.
    void AdjustModule() override;
    // The device's calibration date; a refusal raises ERTRecordError.
    void FixCalibrationDate() override;
    QString ClassName() const override;

    QString GetVCXOProjectName() const;
    bool SupportsVCXOTest() const;
    bool SetVolatileVCXOAndWait(std::uint32_t AValue);
    // The adjustment search and the check reading; true with a value and its deviation in ppm.
    bool FindVCXO(std::uint32_t& AValue, double& APPM);

    // The search of FindVCXO over ASetAndMeasure (sets the volatile value, waits and answers the
    // clock's mean frequency): two calibration points at the lowest and highest value, then at
    // most ten corrections; no trial outside the two values.
    struct TVCXOSearch {
        bool Found = false;
        std::uint32_t Value = NotFoundValue;
        double PPM = 0;
        std::vector<std::uint32_t> Trials;
    };
    static TVCXOSearch SearchVCXO(const std::function<double(std::uint32_t)>& ASetAndMeasure);
    bool ReadVCXO(std::uint32_t& AValue, double& APPM);

private:
    void PreparePlan(bool AAdjustment);
    // Restarts the DAQ application with AProject; false after the dialog when it cannot.
    bool RestartMarokin(const QString& AProject, bool AUncalibrated, bool AVCXOMode);
};

} // namespace velmora::families::network
