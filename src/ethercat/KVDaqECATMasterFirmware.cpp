// Firmware upload over FoE: the package's images under the device's upload names, each followed by
// the slave's restart and the chain's return to PreOp, then the ESI image of the package into the
// EEPROM; the progress hook of the transfers and the fan-control settings.
#include "ethercat/KVDaqECATMasterModule.h"

#include "ethercat/SIIDefinitionParserUnit.h"

#include "core/i18n/GNUGetText.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <QFile>

#include <map>

namespace velmora::ethercat {

namespace {

// Brings a firmware package onto one slave: images are uploaded over FoE in the slave's boot
// state, then the matching ESI file is written to its EEPROM. A table keyed by device id supplies
// the names for the extra images, and these are paired with the package's files purely by
// position. After each upload the code waits for the slave to restart and for the whole chain to
// answer, then returns the chain to PreOp before judging the transfer. Transfer progress reaches
// the slave objects through a static hook that is handed the detected slave list. Slaves on the
// second bus get the EEPROM part only.
const QString EcfSource = QStringLiteral("TEthercatMaster.WriteFirmware");

// The table is built on the first call and kept until the program ends, so returned references
// stay valid. The order of names within an entry matters, because WriteFirmware pairs them with
// the image files by position.
const std::map<int, QStringList>& EcfUFWNames()
{
    static const std::map<int, QStringList> table = [] {
        std::map<int, QStringList> t;
        // Gives several device ids the same list of names; an id added twice would keep the later
        // list.
        auto add = [&t](std::initializer_list<int> AIds, QStringList ANames) {
            for (int id : AIds)
                t[id] = ANames;
        };
        add({104}, {QStringLiteral("STGFWUP.fwu"), QStringLiteral("STGFWU4.fwu")});
        add({107, 159}, {QStringLiteral("CNTFWUP.fwu")});
        add({108}, {QStringLiteral("ACCFWUP.fwu")});
        add({109}, {QStringLiteral("UFWFBGLM.fwu")});
        add({112, 113}, {QStringLiteral("UFWUPD.fwu")});
        add({157, 158, 161, 169}, {QStringLiteral("STGFWUP.fwu")});
        add({226}, {QStringLiteral("PLMR4LVBANuFW.fwu"), QStringLiteral("PLMR4LVBANcuFW.fwu")});
        add({227}, {QStringLiteral("PLMR6UNIuFW.fwu"), QStringLiteral("PLMR6UNIcuFW.fwu")});
        add({229}, {QStringLiteral("PLMR8UNIuFW.fwu"), QStringLiteral("PLMR8UNIcuFW.fwu")});
        add({230, 242}, {QStringLiteral("PLMRRTDuFW.fwu")});
        add({231}, {QStringLiteral("PLMR4UNIuFW.fwu"), QStringLiteral("PLMR4UNIcuFW.fwu")});
        add({232}, {QStringLiteral("PLMR4LVpuFW.fwu"), QStringLiteral("PLMR4LVpeuFW.fwu")});
        add({233}, {QStringLiteral("PLMRLAuFW.fwu")});
        add({234}, {QStringLiteral("PLMRCFBuFW.fwu")});
        add({235}, {QStringLiteral("PLMRTHVuFW.fwu"), QStringLiteral("PLMRTHVcuFW.fwu")});
        add({236}, {QStringLiteral("PLMRCANuFW.fwu")});
        add({239}, {QStringLiteral("PLMR8LVuFW.fwu"), QStringLiteral("PLMR8LVeuFW.fwu")});
        add({240}, {QStringLiteral("PLMRHVuFW.fwu")});
        add({241}, {QStringLiteral("PLMR8ACCuFW.fwu")});
        add({243}, {QStringLiteral("PLMRTHuFW.fwu")});
        add({244}, {QStringLiteral("PLMRSTGSuFW.fwu")});
        add({246}, {QStringLiteral("PLMRCNTuFW.fwu")});
        add({247}, {QStringLiteral("PLMRAOuFW.fwu")});
        add({248}, {QStringLiteral("PLMRLVuFW.fwu")});
        add({252}, {QStringLiteral("PLMRSTGuFW.fwu")});
        return t;
    }();
    return table;
}

// Throws EStreamError when the file cannot be opened, while an empty file simply gives an empty
// array.
QByteArray EcfReadImage(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw core::EStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    return file.readAll();
}

} // namespace

// Throws for an id without an entry, so ask SlaveHasUFW first, as FirmwareUploadNames does.
QStringList TEthercatMaster::UFWUploadNames(int ADeviceId)
{
    const auto it = EcfUFWNames().find(ADeviceId);
    if (it == EcfUFWNames().end())
        throw core::Exception(QStringLiteral("uFW filename not defined!"));
    return it->second;
}

bool TEthercatMaster::SlaveHasUFW(const TSlave& ASlave) { return EcfUFWNames().count(static_cast<int>(ASlave.SlaveId)) != 0; }

// The common image comes first and the device's own ones follow. Device 104 gives Tavren.fwu,
// STGFWUP.fwu and STGFWU4.fwu; a device without a table entry gets only the first.
QStringList TEthercatMaster::FirmwareUploadNames(const TSlave& ASlave)
{
    QStringList names{QStringLiteral("Tavren.fwu")};
    if (SlaveHasUFW(ASlave))
        names += UFWUploadNames(static_cast<int>(ASlave.SlaveId));
    return names;
}

// Mirrors the bit order within each byte and leaves the byte order alone. 0x16 has bits 1, 2 and 4
// set, which become 0x40, 0x20 and 0x08, together 0x68. Applying it twice restores the image.
QByteArray TEthercatMaster::ReverseBitsOfBytes(const QByteArray& AImage)
{
    QByteArray result = AImage;
    for (char& c : result) {
        auto b = static_cast<std::uint8_t>(c);
        std::uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((b >> bit) & 1)
                r = static_cast<std::uint8_t>(r | (0x80 >> bit));
        c = static_cast<char>(r);
    }
    return result;
}

// Takes two or more .sii files, in any letter case, as the sign that the package also serves the
// second bus.
bool TEthercatMaster::ContainsBUS2_ESIUpgradeFile(const QStringList& AFullFileNames)
{
    int count = 0;
    for (const QString& name : AFullFileNames)
        if (name.toLower().endsWith(QLatin1String(".sii")))
            ++count;
    return count >= 2;
}

// Runs as the FoE progress hook. AObject is the address of FDetectedSlaves registered in
// WriteFirmware, and it must be a TSlaveList because the cast is unchecked.
std::int32_t TEthercatMaster::FirmwareStatus(void* AObject, void*, std::uint16_t ASlave, std::uint32_t APacketNumber,
                                             std::uint32_t ADataSize, std::uint32_t ATotalSize)
{
    auto status = std::make_unique<TFirmwareUploadStatus>();
    status->Slave = ASlave;
    status->PacketNumber = static_cast<int>(APacketNumber);
    status->DataSize = static_cast<int>(ADataSize);
    status->TotalSize = static_cast<int>(ATotalSize);
    auto* list = static_cast<TSlaveList*>(AObject);
    // Slave numbers start at 1 here, so 3 selects list entry 2. Number 0, which names no single
    // slave, and numbers past the list are ignored.
    if (list != nullptr && ASlave >= 1 && ASlave <= list->size()) {
        TSlave& slave = *(*list)[ASlave - 1u];
        if (slave.OnFirmwareStatusUpdate)
            slave.OnFirmwareStatusUpdate(std::move(status));
    }
    return 0;
}

// Returns true only when each attempted image passed or was skipped and the ESI step succeeded or
// had no file to write. A failure after the first image leaves the earlier images on the slave.
bool TEthercatMaster::WriteFirmware(const QStringList& AFullFileNames, TSlave& ASlave, const TKVDaqFWUpdaterStatusEvent& AOnUpdateStatus,
                                    const TKVDaqFWUpdaterActionEvent& AOnUpdateAction, bool ASwapBits, bool AIsConnectedToBus2,
                                    const QString& ADeviceType, const QString& ASlaveFullName)
{
    QStringList esiFiles;
    QStringList images;
    for (const QString& name : AFullFileNames) {
        const QString lower = name.toLower();
        // The order of the incoming list is kept, since it decides which upload name an image
        // gets. Files ending in usb.bin and those with other extensions are dropped.
        if (lower.endsWith(QLatin1String(".sii")))
            esiFiles.append(name);
        else if (lower.endsWith(QLatin1String(".fwu")) || (lower.endsWith(QLatin1String(".bin")) && !lower.endsWith(QLatin1String("usb.bin"))))
            images.append(name);
    }
    const int index = ASlave.Index;
    const auto position = static_cast<std::uint16_t>(index + 1);
    const QString prefix = QStringLiteral("Slave Idx: %1").arg(index);
    const int bus = AIsConnectedToBus2 ? 2 : 1;

    if (!AIsConnectedToBus2) {
        const QStringList uploadNames = FirmwareUploadNames(ASlave);
        // Stops at the shorter list: three names and two images give two uploads, and surplus
        // images are not sent.
        for (int i = 0; i < uploadNames.size() && i < images.size(); ++i) {
            const QString& uploadName = uploadNames[i];
            if (i > 0 && AOnUpdateStatus)
                AOnUpdateStatus(this, FWStatusNextImage, 0);
            // State 1 is Init and state 3 is Boot. EtherCAT allows Boot to be entered only from
            // Init, so the order is fixed.
            if (!TryChangeState(&ecx_context, position, 1) || !TryChangeState(&ecx_context, position, 3))
                return false;
            core::EventLogDebug(core::eg_ECAT, EcfSource,
                                prefix + QStringLiteral(" Upload name: ") + uploadName + QStringLiteral(" FWU File: ") + images[i]);
            QByteArray image = EcfReadImage(images[i]);
            if (ASwapBits)
                image = ReverseBitsOfBytes(image);
            ecx_FOEdefinehook(&ecx_context, {&TEthercatMaster::FirmwareStatus, &FDetectedSlaves});
            // The converted name needs its own variable, because constData points into it and must
            // stay valid during the transfer.
            const QByteArray latinName = uploadName.toLatin1();
            const std::int32_t r = ecx_FOEwrite(&ecx_context, position, latinName.constData(), 0, static_cast<std::int32_t>(image.size()),
                                                image.constData(), FFoeTimeout);
            // Applies only to the second image of device 104 and depends on its firmware version;
            // it adds three seconds before the restart polling begins.
            if (i == 1 && ASlave.SlaveId == 104 && Supports(QStringLiteral("1.52"), ASlave.FWVersion))
                FSleepMs(3000);
            // Polls up to 20 times for the restart. Init alone is not enough: the number of slaves
            // found must equal the stored count again, as a restarting slave can also cut off
            // those behind it. Running out of rounds is not an error here; the state check below
            // decides.
            for (int round = 0; round < 20; ++round) {
                FSleepMs(FRestartPauseMs);
                if (TryChangeState(&ecx_context, position, 1) && CheckSlavesNumber() == SlaveCount(&ecx_context))
                    break;
            }
            bool passed = false;
            // Code -116 is treated as a skipped image and lets the sequence go on. Zero and other
            // negative codes count as failures, and only a positive result means that the transfer
            // was done.
            if (r == -116) {
                core::EventLogInfo(core::eg_ECAT, EcfSource,
                                   prefix + QStringLiteral(" WriteFirmware File %1 skipped, code: %2").arg(uploadName).arg(r));
                passed = true;
            } else if (r == 0) {
                core::EventLogWarning(core::eg_ECAT, EcfSource, prefix + QStringLiteral(" WriteFirmware timed out, code: %1").arg(r));
            } else if (r < 0) {
                core::EventLogWarning(core::eg_ECAT, EcfSource, prefix + QStringLiteral(" WriteFirmware failed, code: %1").arg(r));
            } else {
                passed = true;
            }
            // Waits up to 2000000 µs, two seconds, for Init; if it is not reached, the method ends
            // without bringing the chain to PreOp.
            if (ecx_statecheck(&ecx_context, position, 1, 2000000) != 1)
                return false;
            // The stored count may be cleared only now, because the polling above compares against
            // it. Every detected slave gets one entry of 100 in the list for PreOp.
            SetSlaveCount(&ecx_context, 0);
            std::vector<int> rates(FDetectedSlaves.size(), 100);
            PreOp(rates);
            // The failure is acted on only after PreOp, so a refused image still leaves the chain
            // restarted.
            if (!passed)
                return false;
        }
    }

    if (AOnUpdateStatus)
        AOnUpdateStatus(this, FWStatusEEPROM, 0);
    const QString named = prefix + QStringLiteral(" Slave name: ") + ASlaveFullName;
    // A package without ESI files is complete after the images, so this counts as success. ESI
    // files of which none matches the slave's name, bus and type are a failure, even though the
    // images are already written.
    if (esiFiles.isEmpty()) {
        core::EventLogDebug(core::eg_ECAT, EcfSource, named + QStringLiteral(" ESI File not defined in XML..."));
        return true;
    }
    const QString esi = TSIIFileDescription::GetMatchedEsiFilename(esiFiles, ASlaveFullName, bus, ADeviceType);
    if (esi.isEmpty()) {
        core::EventLogDebug(core::eg_ECAT, EcfSource, named + QStringLiteral(" ESI File NOT FOUND!"));
        return false;
    }
    core::EventLogDebug(core::eg_ECAT, EcfSource, named + QStringLiteral(" ESI File: ") + esi);
    if (WriteEEPROMFile(ASlave, esi, AOnUpdateStatus, AOnUpdateAction))
        return true;
    core::EventLogWarning(core::eg_ECAT, EcfSource,
                          core::Translate(QStringLiteral("Slave Idx: ")) + QString::number(index)
                              + core::Translate(QStringLiteral(" WriteFirmware EEPROM failed!")));
    return false;
}

// Turns a fan mode into a speed value: 0 gives 10, 2 gives 100, 255 takes ASpeed, and the other
// modes give 50. ASpeed is checked and used only for mode 255.
void TEthercatMaster::WriteFanControlSettings(int ASlaveNo, std::uint8_t AFanMode, int ASpeed)
{
    int speed = 50;
    switch (AFanMode) {
    case 255:
        if (ASpeed < 0 || ASpeed > 0xFFFF)
            throw core::ERangeError(QStringLiteral("Range check error"));
        // Values from 1 to 9 are raised to 10, so 7 becomes 10, while 0 stays 0 and larger values
        // pass unchanged.
        speed = ASpeed >= 1 && ASpeed <= 9 ? 10 : ASpeed;
        break;
    case 0:
        speed = 10;
        break;
    case 2:
        speed = 100;
        break;
    default:
        break;
    }
    const auto position = static_cast<std::uint16_t>(ASlaveNo + 1);
    const std::uint16_t mode = 0; // fixed speed
    const auto value = static_cast<std::uint16_t>(speed);
    // The entries are two bytes each, so both values are held in 16-bit variables; the mode is
    // sent before the speed.
    SDOWrite(&ecx_context, position, 0x9020, 1, false, 2, &mode, SdoTimeout, true);
    SDOWrite(&ecx_context, position, 0x9020, 2, false, 2, &value, SdoTimeout, true);
}

} // namespace velmora::ethercat
