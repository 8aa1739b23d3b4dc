// The TEDS memory access of one device: the five byte-level operations on the 1-Wire line of a
// channel (reset, write, write with strong pull-up, read, release) over the route the device's
// identifier chooses (the plug-in amplifier module's command 209, the FPGA's TEDS commands, an
// EtherCAT slave's device command channel or a caller's own functions), the memory chips' own
// procedures on top of them (identify, page read and write, the DS2430A's OTP register, the
// SHA-1 EEPROM's authenticated write), the sensor-interface adapter's commands, and the block
// operations by which amplifier modules and the FPGA move whole pages themselves.
#pragma once

#include "devices/layer/KVAmplModule.h"
#include "teds/TedsConstUnit.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora::devices {
class IEthercatMaster;
}

namespace velmora::amplifiers {

class TKVAmplModule;
class TKVAmplStatus;

// A caller's own transport for one channel (none of its functions takes a channel index).
class TKVTedsCommandsProxy {
public:
    std::function<std::int32_t(QByteArray& AData)> ReadTeds; // not used by the module
    std::function<std::int32_t()> ResetTedsCustom;
    std::function<std::int32_t(const QByteArray& AData)> WriteTedsCustom;
    std::function<std::int32_t(std::int32_t ALen, QByteArray& AData)> ReadTedsCustom;
    std::function<std::int32_t()> FinalizeTedsCustom;
};

// The chip secret that every SHA-1 memory written here carries: read at each authenticated write
// from ASecretFile, a file of 16 hexadecimal digits (blanks around them allowed) that belongs to
// the current user and that only its owner may read or write; nullopt for a missing, unreadable,
// shared or malformed file. The value is never logged.
std::optional<std::array<std::uint8_t, 8>> ReadTedsChipSecret(const QString& ASecretFile);
// The file in the program's data folder that holds it.
QString DefaultTedsChipSecretFile();

// Threads: any thread. Every operation that talks to a chip holds the TEDS lock TedsSync
// (re-entrant) from its first exchange to its last, so a conversation of several exchanges is
// never interleaved with another on the same device (the FPGA route acts on the channel last
// reset). Lock order: the TEDS lock, then the bus lock, then the FPGA module's command lock; a
// caller that holds the bus lock does not call in here. Waits go through the core clock.
class TKVTEDSModule : public devices::TKVTEDSModule {
public:
    TKVTEDSModule();
    ~TKVTEDSModule() override;

    std::recursive_mutex& TedsSync() { return FTedsSync; }

    void ECATInit(devices::IEthercatMaster* AECATMaster, std::int32_t AECATSlaveNo);
    void ECATDeInit();
    TKVTedsCommandsProxy* TedsCommandsProxy() const { return FTedsCommandsProxy; }
    void SetTedsCommandsProxy(TKVTedsCommandsProxy* AValue) { FTedsCommandsProxy = AValue; }
    bool ModuleTedsLowTimerRes() const { return FModuleTedsLowTimerRes; }
    // Where the chip secret is read from (DefaultTedsChipSecretFile after creation).
    QString ChipSecretFile() const;
    void SetChipSecretFile(const QString& AValue);

    // ---- byte level (channel index 0 to 255, else ERangeError) --------------------------
    // 0 when a device answered the reset; 1 without a route (finalize: 0).
    std::int32_t TedsCustomReset(std::int32_t AChIdx);
    std::int32_t TedsCustomWriteByte(std::int32_t AChIdx, const QByteArray& AData);
    std::int32_t TedsCustomWriteByteSTP(std::int32_t AChIdx, const QByteArray& AData);
    std::int32_t TedsCustomReadByte(std::int32_t AChIdx, std::int32_t ALen, QByteArray& AData);
    std::int32_t TedsFinalize_Adv(std::uint8_t AChIdx);
    std::int32_t TedsCustomSendCmd_Adv(std::int32_t AChIdx, const QByteArray& ACmd);
    std::int32_t TedsCustomSendCmdRead_Adv(std::int32_t AChIdx, const QByteArray& ACmd, QByteArray& AResp,
                                           std::uint8_t ARespSize);

    // ---- memory chips -------------------------------------------------------------------
    // Family code and ROM text (CRC first, serial number from its most significant byte, family
    // code last); 13 for a ROM code whose CRC-8 is wrong (FamCode -1, text empty).
    std::int32_t TedsReadBasics_Adv(std::uint8_t AChIdx, std::int16_t& AFamCode, QString& AUniqueSN);
    // A page as checksum byte and data bytes. Pages after a starting page (0, an OTP page, page 2
    // of an adapter memory with sensor data) continue the previous call's read stream.
    std::int32_t TedsReadData_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                  QByteArray& AData, QByteArray& AChkSum);
    // DS2430A only (else 1).
    std::int32_t TedsReadOTP_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, bool& ALocked, QByteArray& AData,
                                 std::int32_t& APageOffset);
    std::int32_t TedsWriteOTP_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, bool ALockit,
                                  const QByteArray& AData);
    // AData: the page image, checksum byte first. 1 for a chip that needs a programming voltage.
    std::int32_t TedsWriteData_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                   const QByteArray& AData);
    std::int32_t WriteDS2430_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                 const QByteArray& AData);
    // The SHA-1 EEPROM's page write; AProps.SN the chip's ROM text. 1 (with the warning "TEDS chip
    // secret not configured", nothing sent) without a valid chip secret.
    std::int32_t WriteSHA1_Adv(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                               const QByteArray& AData);

    // ---- sensor-interface adapter -------------------------------------------------------
    std::int32_t KVITedsInit_Adv(std::int32_t AChIdx);
    std::int32_t KVITedsGetStatus_Adv(std::int32_t AChIdx, std::uint8_t& AStatus);
    std::int32_t KVITedsGetBiasVoltage_Adv(std::int32_t AChIdx, std::uint16_t& ABiasVoltage);
    std::int32_t KVITedsFinalize_Adv(std::int32_t AChIdx);

    // ---- block level --------------------------------------------------------------------
    std::int32_t AMPL_ReadTEDS(std::uint8_t AChannelIndex, std::uint8_t APage, bool& AFound, QByteArray& AData);
    std::int32_t AMPL_TedsReadData(std::uint8_t AChIdx, std::uint8_t APageNr, QByteArray& AData, QByteArray& AChkSum);
    // 0 with Locked false unless the register read succeeded; otherwise the transport's code.
    std::int32_t AMPL_TedsReadOTP(std::uint8_t AChIdx, bool& ALocked, QByteArray& AData, std::int32_t& APageOffset);
    std::int32_t AMPL_TedsReadBasics(std::uint8_t AChIdx, std::int16_t& AFamCode, QString& AUniqueSN);
    std::int32_t AMPL_TedsWriteData(std::uint8_t AChIdx, std::uint8_t APageNr, const QByteArray& AData);
    std::int32_t AMPL_TedsWriteOTP(std::uint8_t AChIdx, bool ALockit, const QByteArray& AData);
    std::int32_t TEDS_ADCReadTEDS(std::uint8_t AChannelIndex, bool& AFound, QByteArray& AData);
    std::int32_t TEDS_ADCReadTEDSEx(std::uint8_t AChannelIndex, std::uint16_t AAddress, bool& AFound, QByteArray& AData);
    std::int32_t TEDS_ADCWriteTEDS(std::uint8_t AChannelIndex, std::uint16_t APage, const QByteArray& AData);

    static bool AMPL_TedsSupportsAdv(TKVAmplStatus& AAmpl);
    static bool AMPL_TedsSupportsNew(TKVAmplStatus& AAmpl);
    static bool AMPL_TedsNeedsFinalizeAdv(TKVAmplStatus& AAmpl);
    bool ADC_TedsSupportAdv() const;

private:
    enum class TTedsRoute { None, Fpga, Ampl, Ecat, Proxy };
    enum class TTedsByteOp { Reset, Write, WriteSTP, Read, Finalize };
    TTedsRoute RouteFor(TTedsByteOp AOp) const;
    TKVAmplStatus& AmplEntry(std::int32_t AChIdx) const;
    std::int32_t AmplExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData, std::int32_t ALen,
                              QByteArray& AReply);
    std::int32_t EcatExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData, std::int32_t ALen,
                              QByteArray& AReply);
    std::int32_t FpgaExchange(TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData, std::int32_t ALen,
                              QByteArray& AReply);
    std::int32_t Exchange(TTedsRoute ARoute, TTedsByteOp AOp, std::int32_t AChIdx, const QByteArray& AData,
                          std::int32_t ALen, QByteArray& AReply);
    std::int32_t GeneralScratchpadWrite(const teds::TTedsProps& AProps, std::uint8_t AChIdx, std::uint8_t APageNr,
                                        const QByteArray& AData);
    std::int32_t KVICommand(std::int32_t AChIdx, std::uint8_t ACmd, std::int32_t AAnswerLen, QByteArray& AAnswer,
                            bool AIgnoreReset);
    void SleepWriteTime(std::int32_t AWriteTOms);
    TKVAmplModule* AmplBus() const;

    std::recursive_mutex FTedsSync;
    mutable std::mutex FSecretFileLock;
    QString FChipSecretFile;
    std::int32_t FModuleTEDSInitTimeout = 2;
    std::int32_t FModuleTEDSReadTimeout = 2;
    std::int32_t FModuleTEDSWriteTimeout = 2;
    std::atomic<bool> FModuleTedsLowTimerRes{false};
    devices::IEthercatMaster* FECATMaster = nullptr;
    std::int32_t FECATSlaveNo = -1;
    TKVTedsCommandsProxy* FTedsCommandsProxy = nullptr;
};

} // namespace velmora::amplifiers
