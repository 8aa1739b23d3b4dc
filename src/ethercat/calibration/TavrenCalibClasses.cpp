#include "ethercat/calibration/TavrenCalibClasses.h"

#include "ethercat/calibration/BridgeCalib.h"
#include "ethercat/calibration/FastRtdNtcCalib.h"
#include "ethercat/calibration/PelmirCFB4Calib.h"
#include "ethercat/calibration/PelmirCurrentCalib.h"
#include "ethercat/calibration/PelmirUniversalCalib.h"
#include "ethercat/calibration/RtdCalib.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "ethercat/calibration/ThermocoupleCalib.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Exception.h"

#include <array>
#include <cstring>

namespace velmora::ethercat::calibration {

namespace {

// How a row picks between its two classes.
enum TCalibClassChoice : std::uint8_t { ccFixed, ccCurrentSubType, ccInterfaceOne };

struct TCalibClassTableRow {
    std::array<std::int16_t, 3> DeviceIds; // unused places are 0
    const char* ClassName;
    TCalibClassChoice Choice = ccFixed;
    const char* ChosenClassName = nullptr; // when the choice holds
};

// One ordered table of rows, the first row naming the id wins.
const TCalibClassTableRow CalibClassTable[] = {
    {{100}, "TTavrenTHCalib"},
    {{101}, "TTavrenLVCalib"},
    {{103}, "TSyncJunctionCalib"},
    {{104}, "TTavrenSTGCalib"},
    {{105}, "TTavrenDIOCalib"},
    {{106}, "TTavrenRTDCalib"},
    {{107}, "TTavren4xCNTCalib"},
    {{108}, "TTavrenACCCalib"},
    {{109}, "TTavrenFBGCalib"},
    {{112}, "TTavrenTH_HSCalib"},
    {{113}, "TTavrenRTD_HSCalib"},
    {{152}, "TTavrenHV1Calib"},
    {{153}, "TTavrenAO1Calib"},
    {{154}, "TTavrenCAN1Calib"},
    {{155, 156}, "TTavrenDIOCalib"},
    {{157}, "TTavrenACC1Calib"},
    {{158}, "TTavrenSTG1Calib"},
    {{159}, "TTavrenCNT1Calib"},
    {{160}, "TTavrenTH1_HVCalib"},
    {{161}, "TTavrenLV1_BNCCalib"},
    {{162, 170, 171}, "TTavrenMEMSCalib"},
    {{163}, "TTavrenCANFD1Calib"},
    {{164}, "TTavrenRPTCalib"},
    {{165}, "TTavrenT_1Calib"},
    {{166}, "TTavrenQUAVEL_10KCalib"},
    {{167}, "TTavrenLENCCalib"},
    {{168}, "TTavrenTILTCalib"},
    {{169}, "TTavrenSTGFB_1Calib"},
    {{172, 173}, "TTavrenINCCalib"},
    {{174, 175}, "TTavrenMEMS_1Calib"},
    {{226}, "TPelmir4xLVBANCalib"},
    {{227}, "TPelmirUNI6Calib"},
    {{229}, "TPelmirUNI8Calib"},
    {{230}, "TPelmir8xRTD_HS_NTCp"},
    {{231}, "TPelmirUNI4Calib"},
    {{232}, "TPelmir4xLVpCalib"},
    {{233}, "TPelmirLA16Calib"},
    {{234}, "TPelmirCFB4Calib"},
    {{235}, "TPelmirTH_HVCalib"},
    {{236}, "TPelmirCANFD4Calib"},
    {{239}, "TPelmir8xLVeCalib"},
    {{240}, "TPelmir4xHVCalib"},
    {{241}, "TPelmir8xACCCalib"},
    {{242}, "TPelmirRTD_HSCalib"},
    {{243}, "TPelmirTH_HSCalib"},
    {{244}, "TPelmirSTGS8Calib"},
    {{245}, "TPelmirGateLXCalib"},
    {{246}, "TPelmir4xCNTCalib"},
    {{247}, "TPelmirAO16Calib"},
    {{248}, "TPelmirLV16Calib"},
    {{249}, "TPelmirLV8Calib", ccCurrentSubType, "TPelmirLACalib"},
    {{250}, "TPelmirGateCalib"},
    {{251}, "TPelmirDIOCalib"},
    {{252}, "TPelmirSTGCalib"},
    {{253}, "TPelmirTHCalib"},
    {{254}, "TPelmirRTDCalib", ccInterfaceOne, "TPelmirRTDpCalib"},
};

// The coefficient classes that are built; every other name of the table gets the base.
TTavrenCalibClass CalibClassBuilt(const char* AClassName)
{
    const TTavrenCalibClass built[] = {
        TTavrenCalib::Class(),
        // sync junctions and gates
        TSyncJunctionCalib::Class(), TPelmirGateCalib::Class(), TPelmirGateLXCalib::Class(),
        // thermocouple
        TTavrenTHCalib::Class(), TPelmirTHCalib::Class(), TTavrenTH1_HVCalib::Class(), TPelmirTH_HVCalib::Class(),
        TTavrenTH_HSCalib::Class(), TPelmirTH_HSCalib::Class(),
        // RTD
        TTavrenRTDCalib::Class(), TPelmirRTDCalib::Class(), TPelmirRTDpCalib::Class(), TPelmirRTD_HSCalib::Class(),
        TTavrenRTD_HSCalib::Class(),
        // bridge
        TTavrenSTGCalib::Class(), TTavrenSTG1Calib::Class(), TTavrenSTGFB_1Calib::Class(), TPelmirSTGCalib::Class(),
        TPelmirSTGS8Calib::Class(),
        // fast RTD and NTC
        TPelmir8xRTD_HS_NTCp::Class(),
        // voltage and high voltage
        TTavrenLVCalib::Class(), TTavrenLV1_BNCCalib::Class(), TPelmirLV8Calib::Class(), TPelmirLACalib::Class(), TPelmirLV16Calib::Class(),
        TTavrenHV1Calib::Class(), TPelmir4xHVCalib::Class(), TPelmir8xLVeCalib::Class(), TTavrenQUAVEL_10KCalib::Class(),
        // accelerometer, output, digital, counter, motion and dates-only
        TTavrenACCCalib::Class(), TTavrenACC1Calib::Class(), TPelmir8xACCCalib::Class(), TTavrenAO1Calib::Class(), TPelmirAO16Calib::Class(),
        TTavrenDIOCalib::Class(), TPelmirDIOCalib::Class(), TTavrenCNT1Calib::Class(), TTavren4xCNTCalib::Class(), TPelmir4xCNTCalib::Class(),
        TTavrenCAN1Calib::Class(), TTavrenCANFD1Calib::Class(), TTavrenMEMSCalib::Class(), TTavrenINCCalib::Class(),
        TTavrenMEMS_1Calib::Class(), TTavrenLENCCalib::Class(), TTavrenTILTCalib::Class(), TTavrenFBGCalib::Class(),
        TTavrenRPTCalib::Class(), TTavrenHUB6Calib::Class(), TPelmir4xLVpCalib::Class(),
        // universal, CFB, current and coefficient-free
        TPelmirUNI4Calib::Class(), TPelmirUNI6Calib::Class(), TPelmirUNI8Calib::Class(), TPelmir4xLVBANCalib::Class(),
        TPelmirCFB4Calib::Class(), TPelmirLA16Calib::Class(), TPelmirCANFD4Calib::Class(), TTavrenT_1Calib::Class(),
    };
    for (const TTavrenCalibClass& c : built)
        if (std::strcmp(c.ClassName, AClassName) == 0)
            return c;
    return {};
}

bool CalibClassChoiceHolds(const TCalibClassTableRow& ARow, TEthercatMaster& AMaster, std::int32_t ASlaveNo)
{
    switch (ARow.Choice) {
    case ccCurrentSubType: {
        const std::uint16_t subType = AMaster.ReadEEPROMDeviceSubType(ASlaveNo);
        return subType == 2 || subType == 3;
    }
    case ccInterfaceOne:
        return ASlaveNo >= 0 && ASlaveNo < static_cast<std::int32_t>(AMaster.FDetectedSlaves.size())
               && AMaster.FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->DeviceInterface == 1;
    case ccFixed:
        break;
    }
    return false;
}

} // namespace

const char* TavrenCalibClassNameFor(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceId)
{
    for (const TCalibClassTableRow& row : CalibClassTable)
        for (const std::int16_t id : row.DeviceIds)
            if (id != 0 && id == ADeviceId)
                return CalibClassChoiceHolds(row, AMaster, ASlaveNo) ? row.ChosenClassName : row.ClassName;
    throw core::EAssertionFailed(QStringLiteral("Unknown EtherCAT type"));
}

TTavrenCalibClass TavrenCalibClassByName(const char* AClassName)
{
    const TTavrenCalibClass built = CalibClassBuilt(AClassName);
    return built.IsAssigned() ? built : TTavrenCalib::Class();
}

TTavrenCalibClass TavrenCalibClassFor(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceId)
{
    return TavrenCalibClassByName(TavrenCalibClassNameFor(AMaster, ASlaveNo, ADeviceId));
}

} // namespace velmora::ethercat::calibration
