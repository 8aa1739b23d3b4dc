// The amplifier-module upgrade: Intel-HEX files checked and read, the bootloader entered by its
// variant, the image sent in groups of eight blocks with the group check, the new firmware started.
#include "amplifiers/KVDaqAmplFWUpdater.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/i18n/ResourceStrings.h"
#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace velmora::amplifiers {

namespace {

struct TAmplFWType {
    std::uint8_t ModuleType;
    const char* FirmwareType;
    std::int64_t ImageSize;
};

// The firmware type names as the package's items name them, with the size of the module's image.
constexpr std::array<TAmplFWType, 26> AmplFWTypes = {{
    {1, "ORBEN-MODULE-IEPE", 16384},
    {2, "ORBEN-MODULE-MULTI", 16384},
    {3, "ORBEN-MODULE-HV", 16384},
    {4, "ORBEN-MODULE-STG", 32768},
    {5, "ORBEN-MODULE-IEPE-CNT", 16384},
    {6, "ORBEN-MODULE-LV", 16384},
    {7, "ORBEN-MODULE-AO", 16384},
    {8, "ORBEN-MODULE-STGS", 16384},
    {9, "ORBEN-MODULE-HD-STGS", 32768},
    {10, "ORBEN-MODULE-HS-IEPE", 16384},
    {11, "ORBEN-MODULE-HS-IEPE-CNT", 16384},
    {12, "ORBEN-MODULE-CHG", 32768},
    {13, "ORBEN-MODULE-HD-LV", 32768},
    {14, "ORBEN-MODULE-HS-STG", 32768},
    {15, "ORBEN-MODULE-HS-HV", 16384},
    {16, "ORBEN-MODULE-STGv2", 32768},
    {17, "ORBEN-MODULE-HS-LV", 16384},
    {18, "ORBEN-MODULE-LVv2", 16384},
    {19, "ORBEN-MODULE-HS-CHG", 32768},
    {20, "ORBEN-MODULE-HD-IEPE", 32768},
    {21, "ORBEN-MODULE-STGMv3", 32768},
    {22, "ORBEN-MODULE-IEPEv2", 32768},
    {23, "ORBEN-MODULE-IEPEv2-CNT", 32768},
    {38, "ORBEN-MODULE-ZED200", 16384},
    {40, "ORBEN-MODULE-AO1", 16384},
    {42, "ORBEN-MODULE-UNI", 32768},
}};

const TAmplFWType* FindAmplFWType(std::uint8_t AModuleType)
{
    for (const TAmplFWType& type : AmplFWTypes)
        if (type.ModuleType == AModuleType)
            return &type;
    return nullptr;
}

// The bootloader entry commands of the hardware variants 0 to 3.
constexpr std::array<std::uint8_t, 4> AmplFWEnterCommands = {84, 87, 88, 89};
constexpr std::uint8_t AmplFWWriteBlock = 80;
constexpr std::uint8_t AmplFWStart = 83;

// Serialises the reading of HEX files by parallel upgrade threads.
std::mutex& AmplFWHexFileLock()
{
    static std::mutex lock;
    return lock;
}

// Reads a HEX file record by record: AOnRecord gets each decoded record (count, address, type,
// data..., checksum) until it answers false. A line without a leading ":" ends the reading; an
// empty line raises.
template <typename TOnRecord>
void ReadAmplHexRecords(const QString& AFileName, TOnRecord AOnRecord)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw core::EStreamError(core::TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2"))
                                     .arg(AFileName, file.errorString()));
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            throw core::EConvertError(QStringLiteral("Empty line in Intel HEX file \"%1\"").arg(AFileName));
        if (line[0] != ':')
            return;
        if (!AOnRecord(line.mid(1)))
            return;
    }
}

// The record's bytes, or empty when the text is no whole number of hexadecimal pairs.
QByteArray DecodeAmplHexRecord(const QByteArray& AText)
{
    if (AText.size() % 2 != 0)
        return {};
    for (char c : AText)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(AText);
}

} // namespace

QString TKVAmplHexFile::Check(const QString& AFileName)
{
    QString problem;
    int line = 0;
    ReadAmplHexRecords(AFileName, [&](const QByteArray& AText) {
        ++line;
        const QByteArray record = DecodeAmplHexRecord(AText);
        if (record.size() < 5) {
            problem = QStringLiteral("record %1 is not a HEX record").arg(line);
            return false;
        }
        if (record.size() != 5 + static_cast<std::uint8_t>(record[0])) {
            problem = QStringLiteral("record %1 has the wrong length").arg(line);
            return false;
        }
        std::uint8_t sum = 0;
        for (char c : record)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        if (sum != 0) {
            problem = QStringLiteral("record %1 has a wrong checksum").arg(line);
            return false;
        }
        const auto type = static_cast<std::uint8_t>(record[3]);
        return !(type >= 1 && type <= 3);
    });
    return problem;
}

void TKVAmplHexFile::Load(const QString& AFileName, std::int64_t ASkip, QByteArray& AImage)
{
    std::int64_t position = 0; // over the data bytes of every data record
    qsizetype place = 0;
    ReadAmplHexRecords(AFileName, [&](const QByteArray& AText) {
        const QByteArray record = QByteArray::fromHex(AText);
        if (record.size() < 4)
            throw core::EConvertError(QStringLiteral("Invalid Intel HEX record in \"%1\"").arg(AFileName));
        const auto count = static_cast<std::uint8_t>(record[0]);
        const auto type = static_cast<std::uint8_t>(record[3]);
        if (type >= 1 && type <= 3)
            return false;
        if (type != 0)
            return true; // extended addresses and the like: the stream ignores addresses
        const QByteArray data = record.mid(4, count);
        for (char byte : data) {
            if (position++ < ASkip)
                continue;
            if (place >= AImage.size())
                throw core::ERangeError(QStringLiteral("Intel HEX file \"%1\" is larger than the image").arg(AFileName));
            AImage[place++] = byte;
        }
        return true;
    });
}

TKVDaqAmplFWUpdater::TKVDaqAmplFWUpdater(TKVAmplStatus* AAmpl) : FAmpl(AAmpl) {}

TKVDaqAmplFWUpdater::~TKVDaqAmplFWUpdater() = default;

QString TKVDaqAmplFWUpdater::FirmwareTypeOf(std::uint8_t AModuleType)
{
    const TAmplFWType* type = FindAmplFWType(AModuleType);
    return type ? QString::fromLatin1(type->FirmwareType) : QString();
}

std::int64_t TKVDaqAmplFWUpdater::ImageSizeOf(std::uint8_t AModuleType)
{
    const TAmplFWType* type = FindAmplFWType(AModuleType);
    return type ? type->ImageSize : 0;
}

QString TKVDaqAmplFWUpdater::GetDeviceName()
{
    return FAmpl->IsDetected() ? FAmpl->GetDisplayName(false, false) : QString();
}

QString TKVDaqAmplFWUpdater::GetDeviceSN()
{
    return FAmpl->IsDetected() ? FAmpl->SerialNumber() : QString();
}

QString TKVDaqAmplFWUpdater::GetFWVersion()
{
    return FAmpl->IsDetected() ? FAmpl->FWVersion() : QString();
}

std::int32_t TKVDaqAmplFWUpdater::GetPriority()
{
    return 1;
}

QStringList TKVDaqAmplFWUpdater::SupportsDeviceTypes()
{
    QStringList types = TKVDaqFWUpdater::SupportsDeviceTypes();
    if (FAmpl->IsDetected())
        if (const QString type = FirmwareTypeOf(FAmpl->ModuleType()); !type.isEmpty())
            types << type;
    return types;
}

std::int32_t TKVDaqAmplFWUpdater::UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                                  const QString& APackageVersion,
                                                  devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                                  devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction,
                                                  bool AIsConnectedToBus2)
{
    using namespace devices;
    TKVDaqFWUpdater::UpgradeFirmware(ADeviceType, AFileList, APackageVersion, std::move(AOnUpdateStatus),
                                     std::move(AOnUpdateAction), AIsConnectedToBus2);
    if (AFileList.isEmpty() || AFileList.size() > MaxFiles)
        return ur_FilesNotFound;
    // A corrupt file is refused before the module leaves its firmware: once in the bootloader it
    // keeps only what it is sent.
    for (const QString& fileName : AFileList) {
        std::lock_guard<std::mutex> lock(AmplFWHexFileLock());
        if (!TKVAmplHexFile::Check(fileName).isEmpty())
            return ur_InvalidFile;
    }
    if (!FAmpl->Modules() || !FAmpl->Modules()->IsConnected())
        return ur_ConnectionFailed;
    if (!FAmpl->IsDetected())
        FAmpl->QuickConnect();
    if (!FAmpl->IsDetected())
        return ur_ConnectionFailed;

    FFilesSize = ImageSizeOf(FAmpl->ModuleType());
    FBinData = QByteArray(static_cast<qsizetype>(FFilesSize), '\0');

    // The first variant whose entry the bootloader answers; a variant is tried only when the list
    // holds its file.
    int variant = -1;
    for (int i = 0; i < AFileList.size() && variant < 0; ++i)
        if (FAmpl->SendCmd(AmplFWEnterCommands[std::size_t(i)], QByteArray(), EnterWaitMs, false) == DaqResultOk)
            variant = i;
    if (variant < 0)
        return ur_ConnectionFailed;
    const std::uint32_t startAddress = variant == 3 ? 2048 : 1536;
    {
        std::lock_guard<std::mutex> lock(AmplFWHexFileLock());
        TKVAmplHexFile::Load(AFileList[variant], startAddress, FBinData);
    }
    if (const std::int32_t result = UploadImage(startAddress); result != ur_Success)
        return result;
    if (FAmpl->SendCmd(AmplFWStart, QByteArray(), EnterWaitMs, false) != DaqResultOk)
        return ur_ConnectionFailed;
    return ur_Success;
}

std::int32_t TKVDaqAmplFWUpdater::UploadImage(std::uint32_t AStartAddress)
{
    using namespace devices;
    std::uint32_t address = AStartAddress;
    for (;;) {
        std::uint8_t check = 0;
        bool shortBlock = false;
        for (int block = 0; block < GroupBlocks; ++block) {
            QByteArray data(2 + BlockSize, '\0');
            data[0] = static_cast<char>((address >> 8) & 0xFF);
            data[1] = static_cast<char>(address & 0xFF);
            const auto n = static_cast<qsizetype>(std::min<std::int64_t>(BlockSize, FFilesSize - FFilesPos));
            for (qsizetype i = 0; i < n; ++i)
                data[2 + i] = FBinData[static_cast<qsizetype>(FFilesPos) + i];
            AddProgress(n);
            for (qsizetype i = 2; i < data.size(); ++i)
                check ^= static_cast<std::uint8_t>(data[i]);
            if (block < GroupBlocks - 1) {
                if (FAmpl->SendCmd(AmplFWWriteBlock, data, 0, true) != DaqResultOk)
                    return ur_FlashWrite;
            } else {
                QByteArray reply;
                if (FAmpl->SendReadCmd(AmplFWWriteBlock, reply, data, GroupWaitMs, false) != DaqResultOk
                    || reply.size() != 1 || static_cast<std::uint8_t>(reply[0]) != check)
                    return ur_FlashWrite;
                shortBlock = n < BlockSize;
            }
            address += BlockSize;
        }
        if (shortBlock)
            return ur_Success;
    }
}

} // namespace velmora::amplifiers
