// The TEDS memory access: byte transports, chip procedures, adapter commands and block operations.
#include "amplifiers/KVTEDSModule.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Clock.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/Utils.h"
#include "devices/HighPerfTimer.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDaqConst.h"
#include "devices/KVDaqUtils.h"
#include "devices/layer/KVDaqEthercatMaster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace velmora::amplifiers {

namespace {

// Command number for byte-level access through an amplifier module. The first data byte selects
// the operation: 1 reset, 2 write, 3 read, 4 finalize. EcatExchange sends the same number and the
// same operation codes in its own frame.
constexpr std::uint8_t TedsAmplCmd = 209;
constexpr float TedsFpgaTimeOut = 0.5f;
// The chip procedures below also return this code for an unsupported chip family, a missing secret
// or a failed read-back, so on its own it does not prove that no transport was found.
constexpr std::int32_t TedsResultNoRoute = 1;
constexpr std::int32_t TedsResultMalformed = 13;
constexpr std::int32_t TedsResultWrongLength = 29;

// Takes ints so that expressions such as addr & 0xFF need no cast inside the braces. Each value is
// cut to its low eight bits, so 0x1F3 would be stored as 0xF3.
QByteArray TedsBytes(std::initializer_list<int> AValues)
{
    QByteArray result;
    for (int v : AValues)
        result.append(static_cast<char>(v));
    return result;
}

// The cast matters where char is signed: a stored 0xFC would otherwise come out as -4 and fail
// comparisons or spoil shifts. AIndex must lie within AData, so callers test the size first.
std::uint8_t TedsByteAt(const QByteArray& AData, qsizetype AIndex)
{
    return static_cast<std::uint8_t>(AData.at(AIndex));
}

// The 1-Wire CRC-16 of AData, started at 0, every bit inverted.
std::uint16_t TedsInvertedCrc16(const QByteArray& AData)
{
    std::uint16_t crc = 0;
    for (char c : AData)
        teds::OneWireCrc16Update(crc, static_cast<std::uint8_t>(c));
    return static_cast<std::uint16_t>(~crc);
}

// Always two digits, so 0x0A gives "0A". The fixed width matters because WriteSHA1_Adv cuts serial
// bytes out of such strings by character position.
QString TedsHexByte(std::uint8_t AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 16, QLatin1Char('0')).toUpper();
}

// The four bytes of AWord, most significant first.
void TedsPutWordMsbFirst(QByteArray& AData, qsizetype AOffset, std::uint32_t AWord)
{
    // Swapping first and then emitting the low byte first gives the wanted order: 0x11223344
    // becomes 0x44332211 and is stored as 11 22 33 44. AData must already hold AOffset + 4 bytes.
    std::uint32_t swapped = AWord;
    core::SwapEndian32(swapped);
    for (int k = 0; k < 4; ++k)
        AData[AOffset + k] = static_cast<char>((swapped >> (8 * k)) & 0xFF);
}

// Channels are passed as int but sent as one byte in the EtherCAT frame, so a value such as 256
// would otherwise address channel 0.
void TedsCheckChannel(std::int32_t AChIdx)
{
    if (AChIdx < 0 || AChIdx > 255)
        core::RangeError();
}

// The adapter controller's ROM code as Match ROM sends it.
const QByteArray& TedsAdapterRom()
{
    static const QByteArray rom = TedsBytes({0xFF, 'K', 'V', 'I', 'A', 'C', 'C', 0x9B});
    return rom;
}

} // namespace

// ---- chip secret -------------------------------------------------------------------------------

std::optional<std::array<std::uint8_t, 8>> ReadTedsChipSecret(const QString& ASecretFile)
{
    // Every refusal gives the same empty result: no path, a wrong owner or mode, an unreadable
    // file or malformed text. The caller cannot tell them apart.
    if (ASecretFile.isEmpty())
        return std::nullopt;
    const QFileInfo info(ASecretFile);
    constexpr QFileDevice::Permissions shared = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The file must belong to the effective user and grant nothing to group or others: mode 0600
    // is accepted, 0640 is not.
    if (!info.isFile() || info.ownerId() != ::geteuid() || (info.permissions() & shared) != 0)
        return std::nullopt;
    QFile file(ASecretFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 64 bytes are read, and trimming lets a final newline pass. What remains must be
    // exactly 16 hexadecimal digits.
    QByteArray text = file.read(64).trimmed();
    std::optional<std::array<std::uint8_t, 8>> result;
    const bool hex = text.size() == 16
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (hex) {
        std::array<std::uint8_t, 8> secret{};
        // Two digits make one byte in file order, so text starting "0A1B" gives 0x0A, 0x1B. The
        // digits were checked above, so the conversion cannot fail.
        for (int i = 0; i < 8; ++i)
            secret[std::size_t(i)] = static_cast<std::uint8_t>(text.mid(2 * i, 2).toUInt(nullptr, 16));
        result = secret;
        secret.fill(0);
    }
    // Runs for malformed text too, since a mistyped secret is still mostly the secret. The
    // returned copy is left for the caller to clear.
    text.fill('\0');
    return result;
}

// Builds the path without creating or checking anything. While no acceptable file is there, SHA-1
// writes are refused and the other chip types are unaffected.
QString DefaultTedsChipSecretFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("TedsChipSecret"));
}

// ---- module ------------------------------------------------------------------------------------

TKVTEDSModule::TKVTEDSModule() : FChipSecretFile(DefaultTedsChipSecretFile()) {}

TKVTEDSModule::~TKVTEDSModule() = default;

// Makes the EtherCAT route available to RouteFor. The master is used by later exchanges, so it
// must stay valid until ECATDeInit.
void TKVTEDSModule::ECATInit(devices::IEthercatMaster* AECATMaster, std::int32_t AECATSlaveNo)
{
    FECATMaster = AECATMaster;
    FECATSlaveNo = AECATSlaveNo;
}

// From here on RouteFor passes over EtherCAT and goes on to the proxy, or to no route at all.
void TKVTEDSModule::ECATDeInit()
{
    FECATMaster = nullptr;
    FECATSlaveNo = -1;
}

// The path has a lock of its own, apart from FTedsSync, so reading or changing it does not wait
// for a long chip operation.
QString TKVTEDSModule::ChipSecretFile() const
{
    std::lock_guard<std::mutex> lock(FSecretFileLock);
    return FChipSecretFile;
}

// Takes effect at the next WriteSHA1_Adv, which reads the file afresh on each call. A write
// already past that point keeps the secret it has.
void TKVTEDSModule::SetChipSecretFile(const QString& AValue)
{
    std::lock_guard<std::mutex> lock(FSecretFileLock);
    FChipSecretFile = AValue;
}

// Null when there is no module list or when it is of another class; AmplEntry turns both into a
// range error.
TKVAmplModule* TKVTEDSModule::AmplBus() const
{
    return dynamic_cast<TKVAmplModule*>(Modules());
}

// The channel index is the position in the bus's module list. The bus is tested first because the
// size test dereferences it, and the code after the check relies on RangeError not returning.
TKVAmplStatus& TKVTEDSModule::AmplEntry(std::int32_t AChIdx) const
{
    TKVAmplModule* bus = AmplBus();
    if (!bus || AChIdx < 0 || std::size_t(AChIdx) >= bus->AmplList().size())
        core::RangeError();
    return *bus->AmplList()[std::size_t(AChIdx)];
}

// The first match wins: FPGA for device 2, then the listed device ids over the amplifier bus, then
// EtherCAT, then the proxy. Finalize on device 2 is let through to the later tests. A read needs
// just a master, while the other operations also need it connected. The route is worked out anew
// for each operation.
TKVTEDSModule::TTedsRoute TKVTEDSModule::RouteFor(TTedsByteOp AOp) const
{
    const std::int32_t id = DeviceID();
    if (id == 2 && AOp != TTedsByteOp::Finalize)
        return TTedsRoute::Fpga;
    static const devices::TDeviceIdArray amplRouteIds = {4, 7, 102, 110, 200, 202};
    if (devices::IsDeviceIdInArray(id, amplRouteIds))
        return TTedsRoute::Ampl;
    if (FECATMaster && (AOp == TTedsByteOp::Read || FECATMaster->FConnected()))
        return TTedsRoute::Ecat;
    if (FTedsCommandsProxy)
        return TTedsRoute::Proxy;
    return TTedsRoute::None;
}

// One exchange of at most one piece.
std::int32_t TKVTEDSModule::Exchange(TTedsRoute ARoute, TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData,
                                     std::int32_t ALen, QByteArray& AReply)
{
    // Proxy is not handled here because the byte-level methods call its functions themselves, with
    // the whole data instead of pieces. Reaching this switch with it yields the no-route code.
    switch (ARoute) {
    case TTedsRoute::Ampl: return AmplExchange(AOp, AChIdx, AData, ALen, AReply);
    case TTedsRoute::Ecat: return EcatExchange(AOp, AChIdx, AData, ALen, AReply);
    case TTedsRoute::Fpga: return FpgaExchange(AOp, AChIdx, AData, ALen, AReply);
    default: return TedsResultNoRoute;
    }
}

// Sends the operation code and its data as one command to the module at AChIdx. The waits grow
// with the number of bytes, because the module has to clock each byte over the sensor line before
// it can answer.
std::int32_t TKVTEDSModule::AmplExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData,
                                         std::int32_t ALen, QByteArray& AReply)
{
    TKVAmplStatus& entry = AmplEntry(AChIdx);
    // This flag is refreshed by TedsReadBasics_Adv. With a coarse timer a configured wait of 1
    // becomes 2, while longer settings are taken to have enough margin already.
    const bool low = FModuleTedsLowTimerRes.load();
    std::int32_t initWait = FModuleTEDSInitTimeout;
    if (low && FModuleTEDSInitTimeout <= 1)
        initWait *= 2;
    switch (AOp) {
    case TTedsByteOp::Reset: return entry.SendCmd(TedsAmplCmd, TedsBytes({1}), initWait, false);
    case TTedsByteOp::Finalize: return entry.SendCmd(TedsAmplCmd, TedsBytes({4}), initWait, false);
    case TTedsByteOp::Write:
    case TTedsByteOp::WriteSTP: {
        const std::int32_t n = std::int32_t(AData.size());
        // One unit per byte on top of the base: with a base of 2, 16 bytes wait 18, or 34 on a
        // coarse timer. A base above 2 gets no second share.
        std::int32_t wait = FModuleTEDSWriteTimeout + n;
        if (low && FModuleTEDSWriteTimeout <= 2)
            wait += n;
        return entry.SendCmd(TedsAmplCmd, TedsBytes({2}) + AData, wait, false);
    }
    case TTedsByteOp::Read: {
        // Same rule as for writing: 11 bytes on a base of 2 wait 13, or 24 on a coarse timer.
        std::int32_t wait = FModuleTEDSReadTimeout + ALen;
        if (low && FModuleTEDSReadTimeout <= 2)
            wait += ALen;
        QByteArray reply;
        const std::int32_t result = entry.SendReadCmd(TedsAmplCmd, reply, TedsBytes({3, ALen}), wait, false);
        // The length is tested before the result, so a failed command that brought too few bytes
        // is reported as malformed. A longer reply is cut to what was asked for.
        if (reply.size() < ALen)
            return TedsResultMalformed;
        AReply = reply.left(ALen);
        return result;
    }
    }
    return TedsResultNoRoute;
}

// Packs one operation into a 12-byte frame: data length, operation code, command number, channel,
// then up to 8 data bytes. Writing CC F0 00 to channel 5 gives 03 02 D1 05 CC F0 00 followed by
// zeros. Reply data also starts at byte 4.
std::int32_t TKVTEDSModule::EcatExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData,
                                         std::int32_t ALen, QByteArray& AReply)
{
    std::uint8_t command[12] = {};
    std::uint8_t reply[12] = {};
    // These starting values are those of a reset, which is why its case below has nothing to set.
    std::uint8_t sub = 1;
    const char* what = "Reset";
    switch (AOp) {
    case TTedsByteOp::Reset: break;
    case TTedsByteOp::Write:
    case TTedsByteOp::WriteSTP:
        // The frame has room for 8 bytes after its 4-byte head; more would run past the end of
        // command in the copy below.
        if (AData.size() > 8)
            return TedsResultMalformed;
        sub = 2;
        what = "Write";
        command[0] = static_cast<std::uint8_t>(AData.size());
        std::copy(AData.begin(), AData.end(), command + 4);
        break;
    case TTedsByteOp::Read:
        sub = 3;
        what = "Read";
        command[0] = static_cast<std::uint8_t>(ALen);
        break;
    case TTedsByteOp::Finalize:
        sub = 4;
        what = "Finalize";
        break;
    }
    command[1] = sub;
    command[2] = TedsAmplCmd;
    command[3] = static_cast<std::uint8_t>(AChIdx);
    std::uint32_t replySize = sizeof(reply);
    const std::int32_t result = FECATMaster->EthercatSendCommand(FECATSlaveNo, command, sizeof(command), reply,
                                                                 replySize, AOp == TTedsByteOp::Reset ? 3000 : 1000);
    if (result != devices::DaqResultOk) {
        devices::OutputDebugText(QStringLiteral("TEDS %1 Error: %2").arg(QLatin1String(what)).arg(result));
        return result;
    }
    // The command may have been carried over correctly while the reset itself failed; a nonzero
    // first reply byte reports that and becomes -1.
    if (AOp == TTedsByteOp::Reset && reply[0] != 0)
        return -1;
    // ALen may be at most 8 here, the room left in reply after its head. TedsCustomReadByte keeps
    // to this by its piece size.
    if (AOp == TTedsByteOp::Read)
        AReply = QByteArray(reinterpret_cast<const char*>(reply + 4), ALen);
    return devices::DaqResultOk;
}

// Uses FPGA commands 116 for reset, 117 for write and 118 for read. Only the reset passes AChIdx,
// so writes and reads depend on the reset sent before them and must stay under the same hold of
// FTedsSync.
std::int32_t TKVTEDSModule::FpgaExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData,
                                         std::int32_t ALen, QByteArray& AReply)
{
    devices::TKVDadezFpgaModule* fpga = FPGA();
    if (!fpga)
        return devices::DaqResultNotConnected;
    std::uint32_t out0 = 0;
    switch (AOp) {
    case TTedsByteOp::Reset: {
        const std::int32_t result = fpga->SendFPGACmdOut(116, out0, std::uint32_t(AChIdx), 0, TedsFpgaTimeOut);
        if (result != devices::DaqResultOk)
            return result;
        // The FPGA carried out the command but reports a failed reset by a nonzero word.
        return out0 != 0 ? TedsResultNoRoute : devices::DaqResultOk;
    }
    case TTedsByteOp::Write:
    case TTedsByteOp::WriteSTP: {
        const qsizetype n = AData.size();
        // Two registers hold 8 bytes, one of which is the count, so 7 remain for data. The STP
        // form takes exactly one byte.
        if (n < 1 || n > 7 || (AOp == TTedsByteOp::WriteSTP && n != 1))
            return TedsResultMalformed;
        std::uint8_t bytes[8] = {};
        // The count goes into the lowest byte, with 128 added for STP. Writing CC F0 00 gives the
        // bytes 03 CC F0 00, hence reg1 = 0x00F0CC03 and reg2 = 0.
        bytes[0] = static_cast<std::uint8_t>(n + (AOp == TTedsByteOp::WriteSTP ? 128 : 0));
        std::copy(AData.begin(), AData.end(), bytes + 1);
        const std::uint32_t reg1 = devices::GetUInt32LE(bytes);
        const std::uint32_t reg2 = devices::GetUInt32LE(bytes + 4);
        const std::int32_t result = fpga->SendFPGACmdOut(117, out0, reg1, reg2, TedsFpgaTimeOut);
        if (result != devices::DaqResultOk)
            return result;
        // The two highest values are the FPGA's failure marks for a write; other values count as
        // success.
        return (out0 == 0xFFFFFFFEu || out0 == 0xFFFFFFFFu) ? TedsResultWrongLength : devices::DaqResultOk;
    }
    case TTedsByteOp::Read: {
        // Three words bring 12 bytes, the first of which is a status, so one exchange can deliver
        // at most 11.
        if (ALen < 1 || ALen > 11)
            return TedsResultMalformed;
        std::uint32_t w[3] = {};
        const std::int32_t result = fpga->SendFPGACmdOut2(118, w[0], w[1], w[2], std::uint32_t(ALen), 0);
        if (result != devices::DaqResultOk)
            return result;
        // Unpacks the words low byte first: w[0] = 0x33221100 gives 00 11 22 33. Byte 0 is the
        // status, here zero for success, and the data starts with 11.
        QByteArray bytes(12, '\0');
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] = static_cast<char>((w[i] >> (8 * k)) & 0xFF);
        if (bytes[0] != 0)
            return TedsResultMalformed;
        AReply = bytes.mid(1, ALen);
        return devices::DaqResultOk;
    }
    case TTedsByteOp::Finalize: break;
    }
    return devices::DaqResultOk;
}

// ---- byte level --------------------------------------------------------------------------------

std::int32_t TKVTEDSModule::TedsCustomReset(std::int32_t AChIdx)
{
    TedsCheckChannel(AChIdx);
    // The lock is recursive, so a chip procedure can hold it across a whole sequence and still
    // call these methods. Without that outer hold, another thread could reset the line in the
    // middle of a command.
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const TTedsRoute route = RouteFor(TTedsByteOp::Reset);
    // Each proxy function may be unset, which counts as having no route. The proxy is not told the
    // channel.
    if (route == TTedsRoute::Proxy)
        return FTedsCommandsProxy->ResetTedsCustom ? FTedsCommandsProxy->ResetTedsCustom() : TedsResultNoRoute;
    QByteArray unused;
    return Exchange(route, TTedsByteOp::Reset, AChIdx, {}, 0, unused);
}

std::int32_t TKVTEDSModule::TedsCustomWriteByte(std::int32_t AChIdx, const QByteArray& AData)
{
    TedsCheckChannel(AChIdx);
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const TTedsRoute route = RouteFor(TTedsByteOp::Write);
    if (route == TTedsRoute::Proxy)
        return FTedsCommandsProxy->WriteTedsCustom ? FTedsCommandsProxy->WriteTedsCustom(AData) : TedsResultNoRoute;
    // Empty data is an error, not a no-op. Callers that cut data into pieces must therefore not
    // run past its end.
    if (route == TTedsRoute::None || AData.isEmpty())
        return TedsResultNoRoute;
    // The largest write each transport takes at once: 20 bytes go out as 7+7+6 over the FPGA, 16+4
    // over the amplifier bus and 8+8+4 over EtherCAT. No reset comes between pieces, so the chip
    // sees one stream.
    const qsizetype piece = route == TTedsRoute::Fpga ? 7 : route == TTedsRoute::Ampl ? 16 : 8;
    QByteArray unused;
    for (qsizetype at = 0; at < AData.size(); at += piece) {
        const std::int32_t result = Exchange(route, TTedsByteOp::Write, AChIdx, AData.mid(at, piece), 0, unused);
        // The pieces before the failed one have already reached the chip, so the caller has to
        // start again from a reset.
        if (result != devices::DaqResultOk)
            return result;
    }
    return devices::DaqResultOk;
}

// Sends AData in a single exchange, never split, because the STP treatment belongs to the end of a
// command. On the FPGA route AData must be one byte; the other transports send it as an ordinary
// write.
std::int32_t TKVTEDSModule::TedsCustomWriteByteSTP(std::int32_t AChIdx, const QByteArray& AData)
{
    TedsCheckChannel(AChIdx);
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const TTedsRoute route = RouteFor(TTedsByteOp::WriteSTP);
    if (route == TTedsRoute::Proxy)
        return FTedsCommandsProxy->WriteTedsCustom ? FTedsCommandsProxy->WriteTedsCustom(AData) : TedsResultNoRoute;
    if (route == TTedsRoute::None || AData.isEmpty())
        return TedsResultNoRoute;
    QByteArray unused;
    return Exchange(route, TTedsByteOp::WriteSTP, AChIdx, AData, 0, unused);
}

// Reads on from where the chip stands, without a reset. On failure AData keeps the bytes received
// so far, so its content counts only when the result is good.
std::int32_t TKVTEDSModule::TedsCustomReadByte(std::int32_t AChIdx, std::int32_t ALen, QByteArray& AData)
{
    TedsCheckChannel(AChIdx);
    AData.clear();
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const TTedsRoute route = RouteFor(TTedsByteOp::Read);
    if (route == TTedsRoute::Proxy)
        return FTedsCommandsProxy->ReadTedsCustom ? FTedsCommandsProxy->ReadTedsCustom(ALen, AData) : TedsResultNoRoute;
    if (route == TTedsRoute::None || ALen <= 0)
        return TedsResultNoRoute;
    // The piece is 8 bytes for EtherCAT and 11 otherwise: 32 bytes come as 8+8+8+8 or as 11+11+10.
    const std::int32_t piece = route == TTedsRoute::Ecat ? 8 : 11;
    for (std::int32_t at = 0; at < ALen; at += piece) {
        QByteArray part;
        const std::int32_t result = Exchange(route, TTedsByteOp::Read, AChIdx, {}, std::min(piece, ALen - at), part);
        AData += part;
        if (result != devices::DaqResultOk)
            return result;
    }
    return devices::DaqResultOk;
}

// Having nothing to finalize is a success: unlike the other operations, a missing route or an
// unset proxy function returns DaqResultOk. The byte-sized channel needs no range check.
std::int32_t TKVTEDSModule::TedsFinalize_Adv(std::uint8_t AChIdx)
{
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const TTedsRoute route = RouteFor(TTedsByteOp::Finalize);
    if (route == TTedsRoute::Proxy)
        return FTedsCommandsProxy->FinalizeTedsCustom ? FTedsCommandsProxy->FinalizeTedsCustom() : devices::DaqResultOk;
    if (route == TTedsRoute::None)
        return devices::DaqResultOk;
    QByteArray unused;
    return Exchange(route, TTedsByteOp::Finalize, AChIdx, {}, 0, unused);
}

// Starts a command: 1-Wire chips take a ROM command only right after a reset. Holding the lock
// over both steps keeps them together.
std::int32_t TKVTEDSModule::TedsCustomSendCmd_Adv(std::int32_t AChIdx, const QByteArray& ACmd)
{
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const std::int32_t result = TedsCustomReset(AChIdx);
    if (result != devices::DaqResultOk)
        return result;
    return TedsCustomWriteByte(AChIdx, ACmd);
}

// The answer is read straight after the command, as another reset would end it. A proxy decides
// for itself how many bytes it returns, so callers check the size of AResp.
std::int32_t TKVTEDSModule::TedsCustomSendCmdRead_Adv(std::int32_t AChIdx, const QByteArray& ACmd, QByteArray& AResp,
                                                      std::uint8_t ARespSize)
{
    AResp.clear();
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, ACmd);
    if (result != devices::DaqResultOk)
        return result;
    return TedsCustomReadByte(AChIdx, ARespSize, AResp);
}

// ---- memory chips ------------------------------------------------------------------------------

void TKVTEDSModule::SleepWriteTime(std::int32_t AWriteTOms)
{
    // Called after a copy command, while the chip is programming its cells and must not be
    // disturbed. On a coarse timer the wait is taken twice, so 10 becomes 20.
    core::SleepMs(AWriteTOms);
    if (FModuleTedsLowTimerRes.load())
        core::SleepMs(AWriteTOms);
}

// Sends Read ROM (0x33), which presumes a single chip on the line, and accepts the eight bytes
// only if their CRC-8 fits. Until then the family stays -1 and the serial number empty.
std::int32_t TKVTEDSModule::TedsReadBasics_Adv(std::uint8_t AChIdx, std::int16_t& AFamCode, QString& AUniqueSN)
{
    AUniqueSN.clear();
    AFamCode = -1;
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    // Refreshes the flag that stretches waits in AmplExchange and SleepWriteTime. This is its one
    // update here, so the basics should be read before other chip operations.
    FModuleTedsLowTimerRes = devices::GetTimerResolution() > 1.0001f;
    QByteArray rom;
    const std::int32_t result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0x33}), rom, 8);
    if (result != devices::DaqResultOk)
        return result;
    if (rom.size() < 8)
        return TedsResultMalformed;
    // The eighth ROM byte is the CRC-8 of the seven before it.
    std::uint8_t crc = 0;
    for (int i = 0; i < 7; ++i)
        teds::OneWireCrc8Update(crc, TedsByteAt(rom, i));
    if (crc != TedsByteAt(rom, 7))
        return TedsResultMalformed;
    AFamCode = TedsByteAt(rom, 0);
    // Written from the last byte to the first: 23 A1 B2 C3 D4 E5 F6 with check byte XX gives
    // "XXF6E5D4C3B2A123". WriteSHA1_Adv depends on this order when it takes the serial bytes back
    // out.
    for (int i = 7; i >= 0; --i)
        AUniqueSN += TedsHexByte(TedsByteAt(rom, i));
    return devices::DaqResultOk;
}

// Reads one page and splits off its first byte as the checksum, which is handed out but not
// verified here. Page numbers from AProps.Pages on stand for the OTP area.
std::int32_t TKVTEDSModule::TedsReadData_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                             QByteArray& AData, QByteArray& AChkSum)
{
    AData.clear();
    AChkSum.clear();
    const std::int32_t pageBytes = AProps.Page_Bits / 8;
    const std::int32_t addr = APageNr * pageBytes;
    if (addr >= 65536)
        core::RangeError();
    const bool otp = APageNr >= AProps.Pages;
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    // An address is sent just for page 0, the OTP area and page 2 of an adapter with sensor data.
    // Other pages continue where the chip's read pointer stands, so they must directly follow the
    // page before, with no reset in between.
    if (otp || APageNr == 0 || (AProps.IsKVIWithSensorData && APageNr == 2)) {
        QByteArray cmd = TedsBytes({0xCC, 0xF0, addr & 0xFF});
        // Chips with one page take a single address byte, larger ones two, low byte first. Page 2
        // of 32-byte pages lies at 64 and is requested as CC F0 40 00.
        if (AProps.Pages > 1)
            cmd.append(static_cast<char>(addr >> 8));
        const std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, cmd);
        if (result != devices::DaqResultOk)
            return result;
    }
    QByteArray bytes;
    const std::int32_t result = TedsCustomReadByte(AChIdx, otp ? AProps.OTP_Bits / 8 : pageBytes, bytes);
    if (result != devices::DaqResultOk)
        return result;
    // A 32-byte page gives 1 checksum byte and 31 data bytes; an 8-byte OTP area gives 1 and 7.
    AChkSum = bytes.left(1);
    AData = bytes.mid(1, 31);
    return devices::DaqResultOk;
}

// For family 0x14 alone: reads the status (0x66) and then the 8-byte application register (0xC3),
// each in a command of its own. For other families ALocked and APageOffset are left as they were.
std::int32_t TKVTEDSModule::TedsReadOTP_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, bool& ALocked,
                                            QByteArray& AData, std::int32_t& APageOffset)
{
    AData.clear();
    if (AProps.FamilyCode != 0x14)
        return TedsResultNoRoute;
    APageOffset = 0;
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    QByteArray status;
    std::int32_t result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0x66, 0x00}), status, 1);
    if (result != devices::DaqResultOk)
        return result;
    // 0xFC is the status of a locked register; an empty answer counts as unlocked.
    ALocked = !status.isEmpty() && TedsByteAt(status, 0) == 0xFC;
    result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xC3, 0x00}), AData, 8);
    return result;
}

// Writes the bytes with 0x99 and reads the register back. The 0x5A command with its key byte 0xA5,
// which copies and locks the register for good, is sent only when ALockit is set.
std::int32_t TKVTEDSModule::TedsWriteOTP_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, bool ALockit,
                                             const QByteArray& AData)
{
    if (AProps.FamilyCode != 0x14)
        return TedsResultNoRoute;
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0x99, 0x00}));
    if (result == devices::DaqResultOk)
        result = TedsCustomWriteByte(AChIdx, AData);
    if (result != devices::DaqResultOk)
        return result;
    QByteArray readBack;
    result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xC3, 0x00}), readBack, 8);
    if (result != devices::DaqResultOk || !ALockit)
        return result;
    result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0x5A, 0xA5}));
    SleepWriteTime(AProps.WriteTOms);
    return result;
}

std::int32_t TKVTEDSModule::TedsWriteData_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx,
                                              std::uint8_t APageNr, const QByteArray& AData)
{
    // Chips that need a programming voltage are refused before anything is sent. Family 0x14 is
    // tested before SHA because it has a procedure of its own; whatever is left takes the general
    // scratchpad path.
    if (AProps.NeedsProgVoltage)
        return TedsResultNoRoute;
    if (AProps.FamilyCode == 0x14)
        return WriteDS2430_Adv(AProps, AChIdx, APageNr, AData);
    if (AProps.SHA == 1)
        return WriteSHA1_Adv(AProps, AChIdx, APageNr, AData);
    return GeneralScratchpadWrite(AProps, AChIdx, APageNr, AData);
}

// Writes a page in scratchpad-sized pieces. Each is written to the scratchpad (0x0F), read back
// for its address and end offset (0xAA), copied to memory (0x55) and checked through the status
// flags. A failure leaves the pieces before it already programmed.
std::int32_t TKVTEDSModule::GeneralScratchpadWrite(const teds::TTedsProps& AProps, std::uint8_t AChIdx,
                                                   std::uint8_t APageNr, const QByteArray& AData)
{
    // Rules out a division by zero below, and a page smaller than the scratchpad, which would give
    // no pieces and look like success.
    if (AProps.Scratchpad_Bits <= 0 || AProps.Page_Bits < AProps.Scratchpad_Bits)
        return TedsResultNoRoute;
    const std::int32_t sp = AProps.Scratchpad_Bits / 8;
    const bool twoAddressBytes = AProps.Pages > 1;
    const bool crcCheck = (AProps.CRC_Type % 2) == 1 && AProps.CRC_Bits == 16;
    const std::int32_t pieces = AProps.Page_Bits / AProps.Scratchpad_Bits;
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    for (std::int32_t k = 0; k < pieces; ++k) {
        // With a 256-bit page and a 64-bit scratchpad there are four pieces of 8 bytes; on page 2
        // they start at 64, 72, 80 and 88.
        const std::int32_t ta = k * sp + APageNr * (AProps.Page_Bits / 8);
        if (ta >= 65536)
            core::RangeError();
        const int ta1 = ta & 0xFF, ta2 = ta >> 8;
        QByteArray cmd = TedsBytes({0xCC, 0x0F, ta1});
        if (twoAddressBytes)
            cmd.append(static_cast<char>(ta2));
        // AData has to reach into the last piece: a piece beyond its end is empty, and
        // TedsCustomWriteByte refuses that.
        const QByteArray piece = AData.mid(k * sp, sp);
        const std::int32_t i = std::int32_t(piece.size());
        std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, cmd);
        if (result == devices::DaqResultOk)
            result = TedsCustomWriteByte(AChIdx, piece);
        if (result != devices::DaqResultOk)
            return result;
        if (crcCheck) {
            QByteArray crc;
            result = TedsCustomReadByte(AChIdx, 2, crc);
            if (result != devices::DaqResultOk)
                return result;
            // The chip's CRC covers the write command, the address and the data, but not the Skip
            // ROM byte 0xCC, hence mid(1). It arrives low byte first.
            const std::uint16_t expected = TedsInvertedCrc16(cmd.mid(1) + piece);
            if (crc.size() < 2 || (TedsByteAt(crc, 0) | (TedsByteAt(crc, 1) << 8)) != expected)
                return TedsResultNoRoute;
        }
        const int answerLen = twoAddressBytes ? 3 : 2;
        QByteArray answer;
        result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xAA}), answer, std::uint8_t(answerLen));
        if (result != devices::DaqResultOk)
            return result;
        // The last answer byte must equal the offset of the last byte received, 7 after 8 bytes.
        // Comparing the whole byte also fails the write if a flag is set in its upper bits.
        if (answer.size() < answerLen || TedsByteAt(answer, 0) != ta1 || (twoAddressBytes && TedsByteAt(answer, 1) != ta2)
            || TedsByteAt(answer, answerLen - 1) != std::uint8_t(i - 1))
            return TedsResultNoRoute;
        // The copy must repeat the address and the status byte just read, or the chip ignores it.
        // That last byte goes out through the STP write, since programming starts right after it.
        QByteArray copy = TedsBytes({0xCC, 0x55, ta1});
        if (twoAddressBytes)
            copy.append(static_cast<char>(ta2));
        result = TedsCustomSendCmd_Adv(AChIdx, copy);
        if (result == devices::DaqResultOk)
            result = TedsCustomWriteByteSTP(AChIdx, answer.right(1));
        if (result != devices::DaqResultOk)
            return result;
        SleepWriteTime(AProps.WriteTOms);
        result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xAA}), answer, std::uint8_t(answerLen));
        if (result != devices::DaqResultOk)
            return result;
        // Of the status byte, bit 7 must be set (copy accepted) and bit 5 clear (no partial byte):
        // 0x87 passes, 0x07 and 0xA7 do not.
        if (answer.size() < answerLen || TedsByteAt(answer, 0) != ta1 || (twoAddressBytes && TedsByteAt(answer, 1) != ta2)
            || (TedsByteAt(answer, answerLen - 1) & 0xA0) != 0x80)
            return TedsResultNoRoute;
    }
    return devices::DaqResultOk;
}

// The page number is ignored and address 0 is always used. The data is compared twice, in the
// scratchpad before the copy and in memory after it.
std::int32_t TKVTEDSModule::WriteDS2430_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t,
                                            const QByteArray& AData)
{
    if (AProps.FamilyCode != 0x14)
        return TedsResultNoRoute;
    // Shorter data is compared over its own length, so 20 bytes compare 20. A read-back that is
    // too short then counts as a mismatch.
    const qsizetype compared = std::min<qsizetype>(AData.size(), 32);
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0x0F, 0x00}));
    if (result == devices::DaqResultOk)
        result = TedsCustomWriteByte(AChIdx, AData);
    if (result != devices::DaqResultOk)
        return result;
    QByteArray scratch;
    result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xAA, 0x00}), scratch, 32);
    if (result != devices::DaqResultOk)
        return result;
    // Checked before the copy, so a transmission error leaves the memory cells unchanged.
    if (scratch.left(compared) != AData.left(compared))
        return TedsResultNoRoute;
    result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0x55, 0xA5}));
    if (result != devices::DaqResultOk)
        return result;
    SleepWriteTime(AProps.WriteTOms);
    QByteArray memory;
    result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xF0, 0x00}), memory, 32);
    if (result != devices::DaqResultOk)
        return result;
    return memory.left(compared) == AData.left(compared) ? devices::DaqResultOk : TedsResultNoRoute;
}

// Writes a page of a chip that accepts a copy only with a SHA-1 MAC made from the shared secret.
// Page 0 first loads the secret into the chip. Each piece then goes to the scratchpad, is read
// back, hashed with the current page content and the chip's serial number, and copied with the
// MAC.
std::int32_t TKVTEDSModule::WriteSHA1_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                          const QByteArray& AData)
{
    // The secret is fetched before the TEDS lock is taken, so file access does not hold up other
    // TEDS work, and a missing secret ends the call before the chip is touched.
    std::optional<std::array<std::uint8_t, 8>> secretRead = ReadTedsChipSecret(ChipSecretFile());
    if (!secretRead) {
        ReportWarning(QStringLiteral("TKVTEDSModule.WriteSHA1_Adv"), QStringLiteral("TEDS chip secret not configured"));
        return TedsResultNoRoute;
    }
    const std::array<std::uint8_t, 8> s = *secretRead;
    secretRead->fill(0);
    // The message, its MAC and the scratchpad image hold the secret or what it yields: wiped on
    // every way out.
    std::array<std::uint8_t, 64> m{};
    std::array<std::uint8_t, 20> mac{};
    QByteArray secretLoad;
    // Its object is declared after the buffers it refers to, so its destructor runs while they
    // still exist. Keep that order when adding buffers.
    struct TWipe {
        std::array<std::uint8_t, 8> Secret;
        std::array<std::uint8_t, 64>& M;
        std::array<std::uint8_t, 20>& Mac;
        QByteArray& Load;
        ~TWipe()
        {
            Secret.fill(0);
            M.fill(0);
            Mac.fill(0);
            Load.fill('\0');
        }
    } wipe{s, m, mac, secretLoad};

    // Needs AProps.SN in the character order that TedsReadBasics_Adv produces; AMPL_TedsReadBasics
    // orders the middle six bytes the other way round.
    std::uint8_t rom[7] = {static_cast<std::uint8_t>(AProps.FamilyCode)};
    for (int j = 1; j <= 6; ++j) // R1 at characters 13-14 ... R6 at characters 3-4 (1-based)
        rom[j] = static_cast<std::uint8_t>(AProps.SN.mid(14 - 2 * j, 2).toUInt(nullptr, 16));

    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    const auto memoryRead = [&](std::int32_t AAddr, int ACount, QByteArray& AInto) {
        const std::int32_t result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0xF0, AAddr & 0xFF, AAddr >> 8}));
        if (result != devices::DaqResultOk)
            return result;
        return TedsCustomReadByte(AChIdx, ACount, AInto);
    };
    std::int32_t result = TedsResultNoRoute;
    // Only a write of page 0 loads the secret. Writes to later pages rely on the chip already
    // holding it, so a new chip has to start with page 0.
    if (APageNr == 0) {
        secretLoad = TedsBytes({0xCC, 0x0F, 0x80, 0x00});
        secretLoad.append(reinterpret_cast<const char*>(s.data()), 8);
        QByteArray unused;
        result = TedsCustomSendCmdRead_Adv(AChIdx, secretLoad, unused, 2);
        if (result != devices::DaqResultOk)
            return result;
        QByteArray spi;
        result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xAA}), spi, 11);
        // The scratchpad answer is two address bytes, the status byte and 8 data bytes. The status
        // byte must be repeated in the 0x5A command below; the data is the secret itself, so the
        // buffer is overwritten at once.
        const char es = spi.size() > 2 ? spi[2] : '\0';
        spi.fill('\0');
        if (result != devices::DaqResultOk)
            return result;
        QByteArray loadFirstSecret = TedsBytes({0xCC, 0x5A, 0x80, 0x00});
        loadFirstSecret.append(es);
        result = TedsCustomSendCmd_Adv(AChIdx, loadFirstSecret);
        if (result != devices::DaqResultOk)
            return result;
        core::SleepMs(10);
        result = TedsResultNoRoute; // a page without pieces is not written
    }
    const std::int32_t sp = AProps.Scratchpad_Bits / 8;
    const std::int32_t pieces = AProps.Scratchpad_Bits > 0 ? AProps.Page_Bits / AProps.Scratchpad_Bits : 0;
    for (std::int32_t k = 0; k < pieces; ++k) {
        const std::int32_t f = k * sp;
        const std::int32_t ta = f + APageNr * (AProps.Page_Bits / 8);
        // Start of the 32-byte page that contains ta: 0x48 gives 0x40.
        const std::int32_t p = ta & 0xE0;
        // The scratchpad write below sends 0x00 as the high address byte, so ta has to fit into
        // one byte.
        if (ta >= 8192 || ta > 255)
            core::RangeError();
        // Data that ends early is filled up with zeros to a full 8-byte piece.
        QByteArray n = AData.mid(f, 8);
        n.append(QByteArray(8 - n.size(), '\0'));
        m.fill(0);
        mac.fill(0);
        // Starts the 64-byte SHA-1 block: bytes 0-3 first half of the secret, 4-31 page content,
        // 32-39 scratchpad, 40 page number, 41-47 family and serial number, 48-51 second half of
        // the secret, 52-63 closing bytes.
        std::copy(s.begin(), s.begin() + 4, m.begin());
        QByteArray page;
        if (p == 0x80) {
            // On this page the first eight bytes come from the secret in hand instead of from the
            // chip. The fill with 0xFF must follow the copy, since it replaces the last four of
            // the 20 bytes read.
            std::copy(s.begin(), s.end(), m.begin() + 4);
            result = memoryRead(0x88, 20, page);
            std::copy(page.begin(), page.begin() + std::min<qsizetype>(page.size(), 20), m.begin() + 12);
            std::fill(m.begin() + 28, m.begin() + 32, 0xFF);
        } else {
            // 28 of the page's 32 bytes enter the hash, filling places 4 to 31.
            result = memoryRead(p, 28, page);
            std::copy(page.begin(), page.begin() + std::min<qsizetype>(page.size(), 28), m.begin() + 4);
        }
        if (result != devices::DaqResultOk)
            return result;
        // Scratchpad write of the 8 bytes at TA over the block image they replace.
        const std::int32_t b = ta & 0xF8;
        QByteArray image;
        result = memoryRead(b, 8, image);
        if (result != devices::DaqResultOk)
            return result;
        image = (image + QByteArray(8, '\0')).left(8);
        // With 8-byte pieces ta equals b, so the new data replaces the whole image.
        image.replace(ta - b, 8 - (ta - b), n.left(8 - (ta - b)));
        const QByteArray write = TedsBytes({0xCC, 0x0F, ta, 0x00}) + image;
        QByteArray crc;
        result = TedsCustomSendCmdRead_Adv(AChIdx, write, crc, 2);
        if (result != devices::DaqResultOk)
            return result;
        if (crc.size() < 2 || (TedsByteAt(crc, 0) | (TedsByteAt(crc, 1) << 8)) != TedsInvertedCrc16(write.mid(1)))
            return TedsResultNoRoute;
        // Scratchpad read.
        QByteArray spiRead;
        result = TedsCustomSendCmdRead_Adv(AChIdx, TedsBytes({0xCC, 0xAA}), spiRead, 13);
        if (result != devices::DaqResultOk)
            return result;
        // This CRC covers the read command 0xAA and the 11 bytes before it: two address bytes, the
        // status byte and 8 data bytes.
        if (spiRead.size() < 13
            || (TedsByteAt(spiRead, 11) | (TedsByteAt(spiRead, 12) << 8))
                != TedsInvertedCrc16(TedsBytes({0xAA}) + spiRead.left(11)))
            return TedsResultNoRoute;
        // Takes the bytes the chip returned, not the ones sent, because the chip builds its own
        // MAC from what its scratchpad holds.
        for (int j = 0; j < 8; ++j)
            m[std::size_t(32 + j)] = TedsByteAt(spiRead, 3 + j);
        m[40] = static_cast<std::uint8_t>(ta >> 5);
        m[41] = static_cast<std::uint8_t>(AProps.FamilyCode);
        for (int j = 0; j < 6; ++j)
            m[std::size_t(42 + j)] = rom[j + 1];
        std::copy(s.begin() + 4, s.end(), m.begin() + 48);
        // Three 0xFF bytes end the 55-byte message; the rest is SHA-1 padding: 0x80, zeros and the
        // length in bits, 55 * 8 = 440 = 0x01B8.
        const std::uint8_t tail[12] = {0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0xB8};
        std::copy(std::begin(tail), std::end(tail), m.begin() + 52);
        teds::TedsSha1Block(m, mac);
        // Copy command, then address and status byte as read back, then the MAC. No reset may come
        // between them, since the chip takes them as one sequence.
        result = TedsCustomSendCmd_Adv(AChIdx, TedsBytes({0xCC, 0x55}));
        if (result == devices::DaqResultOk)
            result = TedsCustomWriteByte(AChIdx, spiRead.left(3));
        if (result == devices::DaqResultOk)
            result = TedsCustomWriteByte(AChIdx, QByteArray(reinterpret_cast<const char*>(mac.data()), 20));
        if (result != devices::DaqResultOk)
            return result;
        // Gives the chip time to compare the MAC and program the piece before its answer is read,
        // again without a reset.
        core::SleepMs(20);
        QByteArray answer;
        result = TedsCustomReadByte(AChIdx, 1, answer);
        if (result != devices::DaqResultOk)
            return result;
        // 0x00 and 0xFF both mean the copy did not succeed, 0xFF being what an undriven line reads
        // as. Any other byte, such as 0xAA, is accepted.
        if (answer.isEmpty() || TedsByteAt(answer, 0) == 0x00 || TedsByteAt(answer, 0) == 0xFF)
            return TedsResultNoRoute;
        result = devices::DaqResultOk;
    }
    return result;
}

// ---- sensor-interface adapter ------------------------------------------------------------------

std::int32_t TKVTEDSModule::KVICommand(std::int32_t AChIdx, std::uint8_t ACmd, std::int32_t AAnswerLen,
                                       QByteArray& AAnswer, bool AIgnoreReset)
{
    // Addresses the adapter by Match ROM (0x55), its 8-byte ROM code and the command byte, 10
    // bytes in all, then reads the answer. With AIgnoreReset the command is sent even if the reset
    // failed.
    std::lock_guard<std::recursive_mutex> lock(FTedsSync);
    std::int32_t result = TedsCustomReset(AChIdx);
    if (result != devices::DaqResultOk && !AIgnoreReset)
        return result;
    QByteArray frame = TedsBytes({0x55}) + TedsAdapterRom();
    frame.append(static_cast<char>(ACmd));
    result = TedsCustomWriteByte(AChIdx, frame);
    if (result != devices::DaqResultOk)
        return result;
    return TedsCustomReadByte(AChIdx, AAnswerLen, AAnswer);
}

std::int32_t TKVTEDSModule::KVITedsInit_Adv(std::int32_t AChIdx)
{
    // The answer byte is read to complete the exchange but not evaluated; the result tells only
    // whether the transport worked.
    QByteArray answer;
    return KVICommand(AChIdx, 0x45, 1, answer, false);
}

std::int32_t TKVTEDSModule::KVITedsGetStatus_Adv(std::int32_t AChIdx, std::uint8_t& AStatus)
{
    // 255 stands for an unknown status. It remains after a failure, and also when the exchange
    // succeeds without an answer byte.
    AStatus = 255;
    QByteArray answer;
    const std::int32_t result = KVICommand(AChIdx, 0x3F, 1, answer, false);
    if (result == devices::DaqResultOk && !answer.isEmpty())
        AStatus = TedsByteAt(answer, 0);
    return result;
}

std::int32_t TKVTEDSModule::KVITedsGetBiasVoltage_Adv(std::int32_t AChIdx, std::uint16_t& ABiasVoltage)
{
    ABiasVoltage = 0xFFFF;
    QByteArray answer;
    const std::int32_t result = KVICommand(AChIdx, 0x53, 2, answer, false);
    // High byte first: 01 2C gives 300. Without two answer bytes the preset 0xFFFF stays.
    if (result == devices::DaqResultOk && answer.size() >= 2)
        ABiasVoltage = static_cast<std::uint16_t>(TedsByteAt(answer, 0) * 256 + TedsByteAt(answer, 1));
    return result;
}

// Passes over a failed reset, so the adapter is still told to finish when the line no longer
// answers properly.
std::int32_t TKVTEDSModule::KVITedsFinalize_Adv(std::int32_t AChIdx)
{
    QByteArray answer;
    return KVICommand(AChIdx, 0x49, 1, answer, true);
}

// ---- block level -------------------------------------------------------------------------------

std::int32_t TKVTEDSModule::AMPL_ReadTEDS(std::uint8_t AChannelIndex, std::uint8_t APage, bool& AFound,
                                          QByteArray& AData)
{
    // Lock order: FTedsSync first, then the bus lock. The other block methods that take both keep
    // to it, and reversing it in one place could deadlock. The bus lock spans all four blocks, so
    // no other command gets between them.
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    TKVAmplStatus& entry = AmplEntry(AChannelIndex);
    std::lock_guard<std::recursive_mutex> busLock(entry.Modules()->AmplSync());
    AFound = false;
    AData = QByteArray(32, '\0');
    for (int i = 0; i < 4; ++i) {
        QByteArray reply;
        // A page comes in four 8-byte blocks; the first request is given a wait of 200, the others
        // none.
        const std::int32_t result = entry.SendReadCmd(82, reply, TedsBytes({APage, i}), i == 0 ? 200 : 0, false);
        if (result == devices::DaqResultOk) {
            AFound = reply.size() == 8;
            if (AFound)
                AData.replace(i * 8, 8, reply);
        }
        // A good result with a reply of another size means no TEDS was found: AFound is false and
        // no error is reported. AData may then hold the blocks read before.
        if (!AFound || result != devices::DaqResultOk) {
            AFound = false;
            return result;
        }
    }
    // Drops the leading checksum byte, which AMPL_TedsReadData hands out separately, and leaves 31
    // data bytes.
    AData.remove(0, 1);
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::AMPL_TedsReadData(std::uint8_t AChIdx, std::uint8_t APageNr, QByteArray& AData,
                                              QByteArray& AChkSum)
{
    AData.clear();
    AChkSum.clear();
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    TKVAmplStatus& entry = AmplEntry(AChIdx);
    std::lock_guard<std::recursive_mutex> busLock(entry.Modules()->AmplSync());
    QByteArray page;
    for (int i = 0; i < 4; ++i) {
        QByteArray reply;
        const std::int32_t result = entry.SendReadCmd(82, reply, TedsBytes({APageNr, i}), i == 0 ? 200 : 0, false);
        // Stricter than AMPL_ReadTEDS: a wrong block size is a failure too, and every cause
        // becomes -1. The outputs are filled after the fourth block, so they stay empty on
        // failure.
        if (result != devices::DaqResultOk || reply.size() != 8)
            return -1;
        page += reply;
    }
    AChkSum = page.left(1);
    AData = page.mid(1);
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::AMPL_TedsReadOTP(std::uint8_t AChIdx, bool& ALocked, QByteArray& AData,
                                             std::int32_t& APageOffset)
{
    ALocked = false;
    APageOffset = 1;
    AData = QByteArray(8, '\0');
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    QByteArray reply;
    const std::int32_t result = AmplEntry(AChIdx).SendReadCmd(82, reply, TedsBytes({0, 0}), 200, false);
    // Status 9 is let through to be handled below; other errors end here with AData still eight
    // zeros.
    if (result != devices::DaqResultOk && result != 9)
        return result;
    if (reply.size() == 8)
        AData = reply;
    // Status 9: the register is not locked, which is no failure.
    if (result == 9)
        return devices::DaqResultOk;
    ALocked = true;
    // A locked register must come with all eight bytes. ALocked is already true even when the
    // reply turns out malformed.
    return reply.size() == 8 ? devices::DaqResultOk : TedsResultMalformed;
}

std::int32_t TKVTEDSModule::AMPL_TedsReadBasics(std::uint8_t AChIdx, std::int16_t& AFamCode, QString& AUniqueSN)
{
    AFamCode = -1;
    AUniqueSN.clear();
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    QByteArray reply;
    const std::int32_t result = AmplEntry(AChIdx).SendReadCmd(208, reply, {}, 200, false);
    if (result != devices::DaqResultOk)
        return result;
    if (reply.size() != 8)
        return TedsResultMalformed;
    AFamCode = TedsByteAt(reply, 0);
    // Bytes 1 to 6 are written in rising order: 23 A1 B2 C3 D4 E5 F6 XX gives "XXA1B2C3D4E5F623".
    // TedsReadBasics_Adv writes the same bytes in falling order, so the two strings are not
    // interchangeable.
    for (int i : {7, 1, 2, 3, 4, 5, 6, 0})
        AUniqueSN += TedsHexByte(TedsByteAt(reply, i));
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::AMPL_TedsWriteData(std::uint8_t AChIdx, std::uint8_t APageNr, const QByteArray& AData)
{
    // A whole page is required, its first byte being the checksum. The read methods strip or split
    // off that byte, so it has to be put back in front before writing.
    if (AData.size() != 32)
        return TedsResultWrongLength;
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    TKVAmplStatus& entry = AmplEntry(AChIdx);
    std::lock_guard<std::recursive_mutex> busLock(entry.Modules()->AmplSync());
    // Four blocks of 8 bytes, with the long wait of 1200 on the last one. If a block fails, those
    // before it have already been delivered to the module.
    for (int i = 0; i < 4; ++i) {
        const std::int32_t result =
            entry.SendCmd(87, TedsBytes({APageNr, i}) + AData.mid(i * 8, 8), i == 3 ? 1200 : 0, false);
        if (result != devices::DaqResultOk)
            return result;
    }
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::AMPL_TedsWriteOTP(std::uint8_t AChIdx, bool ALockit, const QByteArray& AData)
{
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    TKVAmplStatus& entry = AmplEntry(AChIdx);
    std::lock_guard<std::recursive_mutex> busLock(entry.Modules()->AmplSync());
    if (AData.size() != 8)
        return TedsResultWrongLength;
    // The register is sent as page 0 in the same four-block form: the 8 data bytes, a block whose
    // first byte is 0x5A to lock or 0 not to, and two blocks of zeros to complete the page.
    const QByteArray blocks[4] = {
        TedsBytes({0, 0}) + AData,
        TedsBytes({0, 1, ALockit ? 0x5A : 0x00}) + QByteArray(7, '\0'),
        TedsBytes({0, 2}) + QByteArray(8, '\0'),
        TedsBytes({0, 3}) + QByteArray(8, '\0'),
    };
    for (int i = 0; i < 4; ++i) {
        const std::int32_t result = entry.SendCmd(87, blocks[i], i == 3 ? 1200 : 0, false);
        if (result != devices::DaqResultOk)
            return result;
    }
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::TEDS_ADCReadTEDS(std::uint8_t AChannelIndex, bool& AFound, QByteArray& AData)
{
    AFound = false;
    AData = QByteArray(32, '\0');
    devices::TKVDadezFpgaModule* fpga = FPGA();
    if (!fpga)
        return devices::DaqResultNotConnected;
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    // Each read brings 12 bytes, so offsets 0, 12 and 24 cover 36. The third word of the last read
    // would land behind the 32-byte buffer and is skipped.
    for (std::uint32_t reg2 : {0u, 12u, 24u}) {
        std::uint32_t w[3] = {};
        const std::int32_t result = fpga->SendFPGACmdOut2(112, w[0], w[1], w[2], AChannelIndex, reg2);
        if (result != devices::DaqResultOk)
            return result;
        // All bits set in the first answer means no TEDS is present, which is a good result with
        // AFound left false.
        if (reg2 == 0 && w[0] == 0xFFFFFFFFu && w[1] == 0xFFFFFFFFu && w[2] == 0xFFFFFFFFu)
            return devices::DaqResultOk;
        TedsPutWordMsbFirst(AData, reg2, w[0]);
        TedsPutWordMsbFirst(AData, reg2 + 4, w[1]);
        if (reg2 != 24)
            TedsPutWordMsbFirst(AData, reg2 + 8, w[2]);
    }
    AData.truncate(31);
    AFound = true;
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::TEDS_ADCReadTEDSEx(std::uint8_t AChannelIndex, std::uint16_t AAddress, bool& AFound,
                                               QByteArray& AData)
{
    AFound = false;
    AData = QByteArray(32, '\0');
    // The channel sits in the top byte of the register, and this command accepts just 0 to 127.
    if (AChannelIndex >= 128)
        core::RangeError();
    devices::TKVDadezFpgaModule* fpga = FPGA();
    if (!fpga)
        return devices::DaqResultNotConnected;
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    std::uint32_t a = AAddress;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t w[3] = {};
        // Channel in bits 24 and up, address from bit 8: channel 3 at address 33 gives 0x03002100.
        const std::int32_t result =
            fpga->SendFPGACmdOut2(115, w[0], w[1], w[2], (std::uint32_t(AChannelIndex) << 24) + (a << 8), 0);
        if (result != devices::DaqResultOk)
            return result;
        // The first word is the FPGA's own status, 1 for success. Any other value is returned as
        // the result, with AFound still false.
        if (w[0] != 1)
            return std::int32_t(w[0]);
        // Eight zero bytes at address 0 make the read start over at address 33. The address is
        // then no longer 0, so this happens at most once. The nested call sets the outputs afresh
        // and can take the recursive lock again.
        if (a == 0 && w[1] == 0 && w[2] == 0)
            return TEDS_ADCReadTEDSEx(AChannelIndex, 33, AFound, AData);
        TedsPutWordMsbFirst(AData, i * 8, w[1]);
        TedsPutWordMsbFirst(AData, i * 8 + 4, w[2]);
        a += 8;
    }
    AData.truncate(31);
    AFound = true;
    return devices::DaqResultOk;
}

std::int32_t TKVTEDSModule::TEDS_ADCWriteTEDS(std::uint8_t AChannelIndex, std::uint16_t APage, const QByteArray& AData)
{
    if (AData.size() != 32)
        return TedsResultMalformed;
    if (AChannelIndex >= 128)
        core::RangeError();
    devices::TKVDadezFpgaModule* fpga = FPGA();
    if (!fpga)
        return devices::DaqResultNotConnected;
    std::lock_guard<std::recursive_mutex> tedsLock(FTedsSync);
    // The words go out from last to first, because the one for n = 0 carries the closing mark in
    // bit 0. For channel 3 and page 1, reg1 runs from 0x03003C00 down to 0x03002001.
    for (int n = 7; n >= 0; --n) {
        // Most significant byte first, the counterpart of TedsPutWordMsbFirst on the read side.
        const std::uint32_t word = (std::uint32_t(TedsByteAt(AData, n * 4)) << 24)
            | (std::uint32_t(TedsByteAt(AData, n * 4 + 1)) << 16) | (std::uint32_t(TedsByteAt(AData, n * 4 + 2)) << 8)
            | std::uint32_t(TedsByteAt(AData, n * 4 + 3));
        const std::uint32_t reg1 = (std::uint32_t(AChannelIndex) << 24) + ((std::uint32_t(APage) * 32 + n * 4) << 8)
            + (n == 0 ? 1u : 0u);
        std::uint32_t out0 = 0;
        const std::int32_t result = fpga->SendFPGACmdOut(113, out0, reg1, word, TedsFpgaTimeOut);
        if (result != devices::DaqResultOk)
            return result;
        // Each word must be confirmed with 1. After a failure the higher words have been sent but
        // the closing one has not.
        if (out0 != 1)
            return TedsResultWrongLength;
    }
    return devices::DaqResultOk;
}

// Types 2 and 4 qualify from a firmware version on, the other listed types with any firmware.
// Types not listed, such as 3 or 7, never do.
bool TKVTEDSModule::AMPL_TedsSupportsAdv(TKVAmplStatus& AAmpl)
{
    const std::uint8_t type = AAmpl.ModuleType();
    if (type == 2)
        return AAmpl.SupportsInFWVersion(QStringLiteral("1.7"));
    if (type == 4)
        return AAmpl.SupportsInFWVersion(QStringLiteral("1.4"));
    return type == 1 || type == 5 || type == 6 || (type >= 8 && type <= 14) || (type >= 16 && type <= 23) || type == 38
        || type == 42;
}

// Accepts the same module types as AMPL_TedsSupportsAdv with the firmware condition moved: here
// types 1 and 5 need a version, while 2 and 4 do not. A new module type has to be considered in
// both lists.
bool TKVTEDSModule::AMPL_TedsSupportsNew(TKVAmplStatus& AAmpl)
{
    const std::uint8_t type = AAmpl.ModuleType();
    if (type == 1 || type == 5)
        return AAmpl.SupportsInFWVersion(QStringLiteral("1.7"));
    return type == 2 || type == 4 || type == 6 || (type >= 8 && type <= 14) || (type >= 16 && type <= 23) || type == 38
        || type == 42;
}

// Depends on the type alone. The types listed are all ones that AMPL_TedsSupportsAdv accepts with
// any firmware.
bool TKVTEDSModule::AMPL_TedsNeedsFinalizeAdv(TKVAmplStatus& AAmpl)
{
    const std::uint8_t type = AAmpl.ModuleType();
    return type == 1 || type == 5 || type == 8 || type == 10 || type == 11 || type == 12 || (type >= 19 && type <= 23)
        || type == 42;
}

// Without an FPGA module the answer is false; the version is asked for only when there is one.
bool TKVTEDSModule::ADC_TedsSupportAdv() const
{
    devices::TKVDadezFpgaModule* fpga = FPGA();
    return fpga && fpga->SupportInVersion(QStringLiteral("5.5.3.16"));
}

} // namespace velmora::amplifiers
