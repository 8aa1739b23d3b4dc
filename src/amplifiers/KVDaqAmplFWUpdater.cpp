// The amplifier-module upgrade: Intel-HEX files checked and read, the bootloader entered by its
// variant, the image sent in groups of eight blocks with the group check, the new firmware started.
#include "amplifiers/KVDaqAmplFWUpdater.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/i18n/ResourceStrings.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <vector>

namespace velmora::amplifiers {

namespace {

// Upgrades the firmware of an amplifier module from a list of Intel HEX files, one for each
// bootloader variant. UpgradeFirmware checks the files and has TKVAmplHexFile::Load build an image
// from each before any entry command is sent, so an unsuitable file is refused while the module
// still runs its firmware. A file's position in the list ties together its entry command, start
// address and image. UploadImage then sends the chosen image from FBinData, and a last command
// starts it. The table below gives the package name and image size for a module type.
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

// Gives nullptr for a type without an entry, such as 24, which callers must test. The pointer
// leads into the constant table and stays valid.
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
    // A local static is created once, on first use, even when several threads arrive together.
    static std::mutex lock;
    return lock;
}

// One data record of a HEX file: its absolute address and its bytes.
struct TAmplHexData {
    // Base plus record offset, so it can exceed the 16 bits of a record's own address field.
    std::uint32_t Address;
    QByteArray Bytes;
};

// Reads a HEX file as the tools write it: an optional UTF-8 byte order mark, records with LF or
// CR LF ends, extended segment (2) and linear (4) address records, start records (3, 5) passed
// over, and the end record (1), after which nothing is read. The data records go to AData with
// their absolute addresses. Empty when the file is sound, else the reason; raises when the file
// cannot be read.
QString ReadAmplHexFile(const QString& AFileName, std::vector<TAmplHexData>* AData)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw core::EStreamError(core::TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2"))
                                     .arg(AFileName, file.errorString()));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw core::EStreamError(core::TranslateResourceText(QStringLiteral("Cannot open file \"%1\". %2"))
                                     .arg(AFileName, file.errorString()));
    qsizetype pos = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Holds for all following data records until the next address record; a file without address
    // records is read from base 0.
    std::uint32_t base = 0;
    int line = 0;
    while (pos < text.size()) {
        qsizetype next = text.indexOf('\n', pos);
        if (next < 0)
            next = text.size();
        QByteArray record = text.mid(pos, next - pos);
        // For a last line without LF this passes the end of the text and stops the loop. An LF
        // after the last record adds no empty line, since pos then equals the size.
        pos = next + 1;
        ++line;
        while (record.endsWith('\r'))
            record.chop(1);
        if (record.isEmpty())
            return QStringLiteral("line %1 is empty").arg(line);
        if (record[0] != ':')
            return QStringLiteral("line %1 is not a HEX record").arg(line);
        const QByteArray digits = record.mid(1);
        bool hex = digits.size() % 2 == 0;
        // fromHex skips characters that are not hex digits, so they have to be found beforehand.
        // Such a line gives empty bytes and fails the length test below.
        for (char c : digits)
            hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        const QByteArray bytes = hex ? QByteArray::fromHex(digits) : QByteArray();
        // The shortest record has five bytes: count, two address bytes, type and checksum.
        if (bytes.size() < 5)
            return QStringLiteral("line %1 is not a HEX record").arg(line);
        const auto count = static_cast<std::uint8_t>(bytes[0]);
        if (bytes.size() != 5 + count)
            return QStringLiteral("record %1 has the wrong length").arg(line);
        std::uint8_t sum = 0;
        // The sum includes the checksum byte, which brings a sound record to 0 in eight bits: for
        // 00 00 00 01 FF, 0x01 + 0xFF is 0x100, cut to 0x00.
        for (char c : bytes)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
        if (sum != 0)
            return QStringLiteral("record %1 has a wrong checksum").arg(line);
        const std::uint32_t offset = (std::uint32_t(std::uint8_t(bytes[1])) << 8) | std::uint8_t(bytes[2]);
        const auto type = static_cast<std::uint8_t>(bytes[3]);
        const QByteArray data = bytes.mid(4, count);
        // Reads two data bytes, so it may be called only after count was found to be 2.
        const auto word = [&data] { return (std::uint32_t(std::uint8_t(data[0])) << 8) | std::uint8_t(data[1]); };
        switch (type) {
        case 0:
            // Check passes no vector, so its records are tested but not kept.
            if (AData != nullptr && count > 0)
                AData->push_back({base + offset, data});
            break;
        case 1:
            // The only return that calls a file sound. A file cut off between two records
            // therefore still fails, at the return after the loop.
            return count == 0 ? QString() : QStringLiteral("record %1 is a wrong end record").arg(line);
        case 2:
        case 4:
            if (count != 2)
                return QStringLiteral("record %1 is a wrong address record").arg(line);
            // Each address record replaces the base and does not add to it. 0x1000 in type 2 gives
            // 0x10000, as 0x0001 does in type 4.
            base = type == 2 ? word() << 4 : word() << 16;
            break;
        case 3:
        case 5:
            if (count != 4)
                return QStringLiteral("record %1 is a wrong start record").arg(line);
            break;
        default:
            break; // types the module's files never need
        }
    }
    return QStringLiteral("the end record is missing (the file is cut short)");
}

} // namespace

// Tests the form of the records alone; whether their addresses fit the module's image is left to
// Load.
QString TKVAmplHexFile::Check(const QString& AFileName)
{
    return ReadAmplHexFile(AFileName, nullptr);
}

// AImage comes in at its final size and filled by the caller, and its first byte stands for
// address ASkip. With ASkip 1536 and 16384 bytes, address 1536 goes to place 0 and 17919 to place
// 16383. Places the file does not give keep their filler. When a problem is returned, AImage may
// be partly written and must not be used.
QString TKVAmplHexFile::Load(const QString& AFileName, std::int64_t ASkip, QByteArray& AImage)
{
    std::vector<TAmplHexData> records;
    if (QString problem = ReadAmplHexFile(AFileName, &records); !problem.isEmpty())
        return problem;
    const std::int64_t end = ASkip + AImage.size();
    // A byte in the file can equal the filler, so the image alone cannot show which places were
    // given. Records may overlap as long as their bytes agree.
    std::vector<bool> written(static_cast<std::size_t>(AImage.size()), false);
    bool any = false;
    for (const TAmplHexData& record : records)
        for (qsizetype i = 0; i < record.Bytes.size(); ++i) {
            const std::int64_t address = std::int64_t(record.Address) + i;
            if (address < ASkip)
                continue; // the bootloader's own area, which the module keeps
            if (address >= end)
                return QStringLiteral("data at address 0x%1 lies beyond the image (0x%2 to 0x%3)")
                    .arg(address, 0, 16)
                    .arg(ASkip, 0, 16)
                    .arg(end - 1, 0, 16);
            const auto place = static_cast<qsizetype>(address - ASkip);
            if (written[std::size_t(place)] && AImage[place] != record.Bytes[i])
                return QStringLiteral("address 0x%1 is given twice with different data").arg(address, 0, 16);
            written[std::size_t(place)] = true;
            AImage[place] = record.Bytes[i];
            any = true;
        }
    // Catches a file whose data all lies below ASkip, which would otherwise upload nothing but
    // filler.
    if (!any)
        return QStringLiteral("the file holds no data for the image (0x%1 to 0x%2)").arg(ASkip, 0, 16).arg(end - 1, 0, 16);
    return {};
}

// Used both to place the file's data in the image and to address the blocks sent. The two must
// agree, or the firmware would land at shifted addresses.
std::uint32_t TKVDaqAmplFWUpdater::StartAddressOf(int AVariant)
{
    return AVariant == 3 ? 2048 : 1536;
}

TKVDaqAmplFWUpdater::TKVDaqAmplFWUpdater(TKVAmplStatus* AAmpl) : FAmpl(AAmpl) {}

TKVDaqAmplFWUpdater::~TKVDaqAmplFWUpdater() = default;

QString TKVDaqAmplFWUpdater::FirmwareTypeOf(std::uint8_t AModuleType)
{
    const TAmplFWType* type = FindAmplFWType(AModuleType);
    return type ? QString::fromLatin1(type->FirmwareType) : QString();
}

// The 0 for an unknown type leads to an empty image, for which Load refuses every file: data from
// the start address on lies beyond the end, and data below it does not count.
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

// The package name is added only for a detected module whose type is in the table, so no empty
// name enters the list.
QStringList TKVDaqAmplFWUpdater::SupportsDeviceTypes()
{
    QStringList types = TKVDaqFWUpdater::SupportsDeviceTypes();
    if (FAmpl->IsDetected())
        if (const QString type = FirmwareTypeOf(FAmpl->ModuleType()); !type.isEmpty())
            types << type;
    return types;
}

// The file at index i belongs to bootloader variant i, so the order of AFileList matters.
// ur_Success comes only after the start command was accepted.
std::int32_t TKVDaqAmplFWUpdater::UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                                  const QString& APackageVersion,
                                                  devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                                  devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction,
                                                  bool AIsConnectedToBus2)
{
    using namespace devices;
    // Both callbacks are moved into the base class here, so the code below must not use them.
    TKVDaqFWUpdater::UpgradeFirmware(ADeviceType, AFileList, APackageVersion, std::move(AOnUpdateStatus),
                                     std::move(AOnUpdateAction), AIsConnectedToBus2);
    if (AFileList.isEmpty() || AFileList.size() > MaxFiles)
        return ur_FilesNotFound;
    // A file that is not sound is refused before the module leaves its firmware: once in the
    // bootloader it keeps only what it is sent.
    const auto refuse = [this](const QString& AFileName, const QString& AProblem) {
        core::EventLogError(core::eg_FWUPGRADE, QStringLiteral("TKVDaqAmplFWUpdater.UpgradeFirmware"),
                            QStringLiteral("%1: firmware file \"%2\" refused: %3")
                                .arg(FAmpl->IsDetected() ? FAmpl->GetDisplayName(false, false) : QStringLiteral("module"),
                                     AFileName, AProblem));
        return ur_InvalidFile;
    };
    // The lock is taken anew for each file, so upgrades running in parallel can read theirs in
    // between.
    for (const QString& fileName : AFileList) {
        std::lock_guard<std::mutex> lock(AmplFWHexFileLock());
        if (const QString problem = TKVAmplHexFile::Check(fileName); !problem.isEmpty())
            return refuse(fileName, problem);
    }
    if (!FAmpl->Modules() || !FAmpl->Modules()->IsConnected())
        return ur_ConnectionFailed;
    // The module type decides the image size, so an undetected module gets one QuickConnect before
    // the upgrade gives up.
    if (!FAmpl->IsDetected())
        FAmpl->QuickConnect();
    if (!FAmpl->IsDetected())
        return ur_ConnectionFailed;

    // Every file's image, each placed from its variant's start address, is built before the
    // bootloader is entered.
    FFilesSize = ImageSizeOf(FAmpl->ModuleType());
    std::vector<QByteArray> images;
    for (int i = 0; i < AFileList.size(); ++i) {
        // Zero is the filler, so gaps in the file reach the module as zero bytes.
        QByteArray image(static_cast<qsizetype>(FFilesSize), '\0');
        std::lock_guard<std::mutex> lock(AmplFWHexFileLock());
        if (const QString problem = TKVAmplHexFile::Load(AFileList[i], StartAddressOf(i), image); !problem.isEmpty())
            return refuse(AFileList[i], problem);
        images.push_back(std::move(image));
    }

    // The first variant whose entry the bootloader answers; a variant is tried only when the list
    // holds its file.
    int variant = -1;
    // Stops at the first command that succeeds. With two files only 84 and 87 are tried; if 87 is
    // the one answered, variant is 1 and the second file's image is sent.
    for (int i = 0; i < AFileList.size() && variant < 0; ++i)
        if (FAmpl->SendCmd(AmplFWEnterCommands[std::size_t(i)], QByteArray(), EnterWaitMs, false) == DaqResultOk)
            variant = i;
    if (variant < 0)
        return ur_ConnectionFailed;
    const std::uint32_t startAddress = StartAddressOf(variant);
    FBinData = images[std::size_t(variant)];
    // After a failed upload the start command is not sent, so an incomplete image is not started
    // from here.
    if (const std::int32_t result = UploadImage(startAddress); result != ur_Success)
        return result;
    if (FAmpl->SendCmd(AmplFWStart, QByteArray(), EnterWaitMs, false) != DaqResultOk)
        return ur_ConnectionFailed;
    return ur_Success;
}

// Sends the image in groups. All blocks but a group's last go out without reading data back; the
// last is answered by one byte that must equal the XOR of the group's data. A failed command or a
// mismatch ends the upload without a retry.
std::int32_t TKVDaqAmplFWUpdater::UploadImage(std::uint32_t AStartAddress)
{
    using namespace devices;
    std::uint32_t address = AStartAddress;
    for (;;) {
        std::uint8_t check = 0;
        bool shortBlock = false;
        for (int block = 0; block < GroupBlocks; ++block) {
            QByteArray data(2 + BlockSize, '\0');
            // The address goes high byte first: 1536 is 0x0600 and is sent as 06 00.
            data[0] = static_cast<char>((address >> 8) & 0xFF);
            data[1] = static_cast<char>(address & 0xFF);
            // Drops below BlockSize where the image ends and to 0 for the blocks after it. These
            // are still sent, filled with zeros, so that each group has its full number of blocks.
            const auto n = static_cast<qsizetype>(std::min<std::int64_t>(BlockSize, FFilesSize - FFilesPos));
            for (qsizetype i = 0; i < n; ++i)
                data[2 + i] = FBinData[static_cast<qsizetype>(FFilesPos) + i];
            // Must stay behind the copy, which reads from FFilesPos; the loop does not move that
            // position itself.
            AddProgress(n);
            // Starts at 2 to leave out the address. Zero padding does not change an XOR, so only
            // image bytes shape the check: 0x12 and 0x30 give 0x22.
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
                // Only the group's last block decides the end. When the image stops exactly at the
                // end of a group, one more group of zeros follows, and its n of 0 ends the loop.
                shortBlock = n < BlockSize;
            }
            address += BlockSize;
        }
        if (shortBlock)
            return ur_Success;
    }
}

} // namespace velmora::amplifiers
