#include "ethercat/transport/EthercatDeviceName.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include <algorithm>

namespace velmora::ethercat::transport {

namespace {

bool DeviceNameInTavrenSet(std::int32_t AId)
{
    return AId == 100 || AId == 101 || (AId >= 104 && AId <= 109) || AId == 112 || AId == 113 || (AId >= 152 && AId <= 164)
           || (AId >= 166 && AId <= 175) || AId == 208 || AId == 209;
}

// Character APosition (1-based) of the hardware version text; false when the text is shorter.
bool DeviceNameHwCharIs(const TSlave& ASlave, int APosition, QChar AChar)
{
    return ASlave.HWVersion.size() >= APosition && ASlave.HWVersion.at(APosition - 1) == AChar;
}

// The bridge module with eight channels speaks four-wire sensing from sub-module firmware 1.5.0.0 on.
bool DeviceNameSupports4Wire(TEthercatMaster& AMaster, std::int32_t ASlaveNo)
{
    return TEthercatMaster::Supports(AMaster.GetModuleHW(ASlaveNo, 0), QStringLiteral("1.5.0.0"));
}

QString DeviceNameDioSuffix(TEthercatMaster& AMaster, std::int32_t ASlaveNo)
{
    int inputs = 0;
    int outputs = 0;
    for (const std::int32_t type : AMaster.DIOReadModuleType(ASlaveNo)) {
        if (type == 100)
            inputs += 8;
        else if (type == 200)
            outputs += 8;
        else if (type == 201)
            outputs += 4;
    }
    QString suffix;
    if (inputs > 0)
        suffix += QStringLiteral("-%1xDI").arg(inputs);
    if (outputs > 0)
        suffix += QStringLiteral("-%1xDO").arg(outputs);
    return suffix.isEmpty() ? QStringLiteral("-DIO") : suffix;
}

} // namespace

QString EthercatDeviceName(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceID)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<std::int32_t>(AMaster.FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    const TSlave& rec = *AMaster.FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    const TDeviceFlags& flags = rec.DeviceFlags;
    const std::int32_t id = ADeviceID;

    const auto channels = [&](int AMaximum) {
        const int count = AMaster.ReadEEPROMChNum(rec);
        if (count <= AMaximum)
            return count;
        core::EventLogDebug(core::eg_ECAT, QStringLiteral("TKVDaqEtherCATInterfaceSlave.GetDeviceName"),
                            QStringLiteral("  SlaveNo: %1  ChCount: %2").arg(ASlaveNo).arg(count));
        return AMaximum;
    };

    // 1. derived flags
    const bool distributed = TEthercatMaster::IsPelmirDistributedDevice(rec);
    const bool rackFamily = rec.PELMIRd || distributed || TEthercatMaster::IsPelmirDevice(id);
    const bool rackModule = TEthercatMaster::IsPelmirDevice(id) && !distributed;
    const bool rackWaterproof = rackModule && flags.IsWaterproof;
    const bool generic = devices::IsGenericDeviceId(id);

    // 2. family word
    QString name;
    if (rackFamily) {
        name = QStringLiteral("PELMIR");
    } else if (DeviceNameInTavrenSet(id)) {
        name = QStringLiteral("TAVREN");
    } else if (id == 102) {
        name = QStringLiteral("ORBEN-E");
    } else if (id == 110) {
        name = QStringLiteral("ORBEN-HS-E");
    } else if (id == 103) {
        switch (rec.SlaveSubId) {
        case 0: name = QStringLiteral("ECAT-SYNC-JUNCTION"); break;
        case 1: name = QStringLiteral("KELBO-SYNC-JUNCTION"); break;
        case 2: name = QStringLiteral("VEXLO-SYNC-JUNCTION"); break;
        default: break;
        }
    } else if (id == 250) {
        name = QStringLiteral("PELMIR") + (rec.DeviceSubType == 0 ? QStringLiteral("r") : QString()) + QStringLiteral("-GATE");
    } else if (id == 245) {
        name = QStringLiteral("PELMIR") + (rec.DeviceSubType == 1 ? QStringLiteral("r") : QString()) + QStringLiteral("-GATE")
               + (rec.ConnectorType == 1 ? QStringLiteral("-L") : QString());
    } else if (id == 111) {
        name = QStringLiteral("ECAT-Repeater");
    } else if (generic) {
        name = QStringLiteral("Generic Marokin device");
    } else {
        name = QStringLiteral("Unknown EtherCAT device");
    }

    // 3. brand words, the last set flag winning
    if (rec.Skelda)
        name = QStringLiteral("Skelda");
    if (rec.Drelka)
        name = QStringLiteral("DRELKA");
    if (rec.Ormith)
        name = QStringLiteral("ORMITH");

    // 4. option letters
    if (!generic && id != 102 && id != 110 && id != 111 && !rec.Skelda) {
        if (AMaster.IsPelmirHighIsolatedDevice(id, ASlaveNo))
            name += QLatin1Char('h');
        if (flags.IsIsolated)
            name += QLatin1Char('i');
        if (rackModule)
            name += QLatin1Char('r');
        if (rec.PELMIRc)
            name += QLatin1Char('c');
        if (rackWaterproof)
            name += QLatin1Char('w');
        if (rec.PELMIRd && (flags.IsWaterproof || flags.IsFanless))
            name += QLatin1Char('w');
    }

    // 5. time-base modules with a receiver
    if ((id == 103 || id == 245 || id == 250) && flags.HasGPS)
        name += QStringLiteral("-GPS");

    // 6. channel code
    const auto skelda = [&](const char* ASkelda, const char* AOther) {
        return QLatin1String(rec.Skelda ? ASkelda : AOther);
    };
    switch (id) {
    case 100: name += QStringLiteral("-%1xTH").arg(channels(16)); break;
    case 101: {
        const int n = channels(8);
        if (rec.DeviceSubType == 1)
            name += QStringLiteral("-%1xLA").arg(n);
        else if (rec.SupportsFilter)
            name += QStringLiteral("-%1xLVv2").arg(n);
        else
            name += QStringLiteral("-%1xLV").arg(n);
        break;
    }
    case 104:
        name += QStringLiteral("-%1xSTG").arg(channels(6));
        if (rec.SupportsFilter)
            name += QStringLiteral("v2");
        break;
    case 105:
    case 251: name += DeviceNameDioSuffix(AMaster, ASlaveNo); break;
    case 106: name += QStringLiteral("-8xRTD"); break;
    case 107:
    case 246: name += QStringLiteral("-4xCNT"); break;
    case 108: name += QStringLiteral("-%1xACC").arg(channels(8)); break;
    case 109: name += QStringLiteral("-1xFBG"); break;
    case 112: name += QStringLiteral("-%1xTH-HS").arg(channels(16)); break;
    case 113:
    case 242: name += QStringLiteral("-8xRTD-HS"); break;
    case 152: name += QStringLiteral("-1xHV"); break;
    case 153: name += skelda("-E-AO", "-1xAO"); break;
    case 154: name += QStringLiteral("-1xCAN"); break;
    case 155: name += skelda("-E-DI4", "-4xDI"); break;
    case 156: name += skelda("-E-DO4", "-4xDO"); break;
    case 157: name += skelda("-E-ACC", "-1xACC"); break;
    case 158: name += skelda("-E-STG", "-1xSTG"); break;
    case 159: name += QStringLiteral("-1xCNT"); break;
    case 160: name += QStringLiteral("-1xTH"); break;
    case 161: name += QStringLiteral("-1xLV"); break;
    case 162:
        if (rec.Skelda)
            name += QStringLiteral("-E-Quavel");
        else if (rec.Drelka)
            name += QStringLiteral("-Pravik\u00AE MD");
        else
            name += QStringLiteral("-3xMEMS-ACC");
        break;
    case 163: name += QStringLiteral("-1xCAN-FD"); break;
    case 164: name += QStringLiteral("-RPT"); break;
    case 165: name += QStringLiteral("-1xT"); break;
    case 166: name += skelda("-E-ASI-2-T", "-2xASI"); break;
    case 167: name += QStringLiteral("-E-LENC-A"); break;
    case 168: name += skelda("-E-Slantor-d", "-2xMEMS-INC"); break;
    case 169:
        if (rec.Ormith) {
            name += QStringLiteral(" TUNDRO");
        } else {
            name += skelda("-E-STG-FB", "-1xSTG-FB");
            if (DeviceNameHwCharIs(rec, 7, QLatin1Char('1')))
                name += QStringLiteral("-Welbrix");
            if (DeviceNameHwCharIs(rec, 7, QLatin1Char('4')))
                name += QStringLiteral("-TB");
        }
        break;
    case 170: name += QStringLiteral("-3xMEMS-ACC-S"); break;
    case 171: name += QStringLiteral("-3xMEMS-ACC-T"); break;
    case 172: name += QStringLiteral("-2xMEMS-INC"); break;
    case 173: name += QStringLiteral("-2xMEMS-INC-T"); break;
    case 174: name += QStringLiteral("-1xMEMS-ACC-Z"); break;
    case 175: name += QStringLiteral("-1xMEMS-ACC-Z-T"); break;
    case 208: name += QStringLiteral("-HUB6-IN-OUT-1+2"); break;
    case 209: name += QStringLiteral("-HUB6-OUT-3+4+5"); break;
    case 226: name += QStringLiteral("-4xLV-BAN"); break;
    case 227: name += QStringLiteral("-6xUNI"); break;
    case 228: name += QStringLiteral("-Blank"); break;
    case 229: name += QStringLiteral("-8xUNI"); break;
    case 230: name += QStringLiteral("-8xRTDv3"); break;
    case 231: name += QStringLiteral("-4xUNI"); break;
    case 232: name += QStringLiteral("-4xLVp"); break;
    case 233: name += QStringLiteral("-16xLA"); break;
    case 234: name += QStringLiteral("-4xCFB"); break;
    case 235: name += QStringLiteral("-4xTH"); break;
    case 236: name += QStringLiteral("-4xCAN-FD"); break;
    case 239: name += QStringLiteral("-8xLVe"); break;
    case 240: name += QStringLiteral("-4xHV"); break;
    case 241: name += QStringLiteral("-8xACC"); break;
    case 243: name += QStringLiteral("-8xTH-HS"); break;
    case 244: name += DeviceNameSupports4Wire(AMaster, ASlaveNo) ? QStringLiteral("-8xSTGSv2") : QStringLiteral("-8xSTGS"); break;
    case 247: name += QStringLiteral("-16xAO"); break;
    case 248: name += AMaster.GetLVHas10VRangeOnly(ASlaveNo) ? QStringLiteral("-16xLV-10V") : QStringLiteral("-16xLV"); break;
    case 249: name += (rec.DeviceSubType == 2 || rec.DeviceSubType == 3) ? QStringLiteral("-8xLA") : QStringLiteral("-8xLV"); break;
    case 252:
        name += QStringLiteral("-6xSTG");
        if (DeviceNameHwCharIs(rec, 1, QLatin1Char('3')))
            name += QStringLiteral("-O");
        break;
    case 253: name += QStringLiteral("-8xTH"); break;
    case 254: name += rec.DeviceInterface == 1 ? QStringLiteral("-8xRTDp") : QStringLiteral("-8xRTD"); break;
    default: break;
    }

    // 7. a waterproof module of the third brand
    if (rec.Skelda && flags.IsWaterproof)
        name += QStringLiteral("-w");

    // 8. motion-sensor variants
    if (id == 162 || id == 171) {
        if (DeviceNameHwCharIs(rec, 3, QLatin1Char('1')))
            name += QStringLiteral("-INC");
        if (DeviceNameHwCharIs(rec, 1, QLatin1Char('3')))
            name += rec.Drelka ? QStringLiteral("-10/20/40") : QStringLiteral("-40g");
        else if (rec.Drelka)
            name += QStringLiteral("-2/4/8");
    }
    return name;
}

} // namespace velmora::ethercat::transport
