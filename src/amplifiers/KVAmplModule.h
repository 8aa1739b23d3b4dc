// The amplifier bus of a device with plug-in amplifier modules: the command frames on the FPGA's
// UART and their replies, the lists of module entries and their build at connect, the commands
// to all modules at once, and the queue thread that sends commands in the background.
#pragma once

#include "devices/KVAmplBus.h"
#include "devices/KVAmplTypes.h"
#include "devices/KVDaqThread.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::amplifiers {

class TKVAmplModule;
class TKVAmplStatus;

// The UART address that reaches every module at once.
constexpr std::int32_t AmplBroadcastChannel = 255;
// The UART address of the analogue-output module.
constexpr std::int32_t AmplOutChannel = 8;
// The most data bytes one frame carries.
constexpr int AmplMaxFrameData = 28;
// The most commands the queue holds.
constexpr int AmplAsyncQueueLimit = 20;

// One queued command: for the module of Ampl (not owned), or for all modules when Ampl is nullptr.
class TAsyncAmplCmd {
public:
    TKVAmplStatus* Ampl = nullptr;
    std::uint8_t Cmd = 0;
    QByteArray Data;
};

// The queue thread of one bus. AddCmd and ClearCmdList come from any thread, GetCmd from the
// worker. SyncThread guards the list only. The worker takes each command and sends it while it
// holds the bus lock, so that whoever frees entries under the bus lock (the bus does, after
// emptying the queue) never frees one that a command in flight still uses.
class TAsyncAmplSendThread : public devices::TKVDaqThread {
public:
    TAsyncAmplSendThread();
    // Signals the stop, waits until the worker has ended and drops what is still queued.
    ~TAsyncAmplSendThread() override;

    void SetModules(TKVAmplModule* AValue) { FModules = AValue; }
    // Queues a command; a waiting one for the same entry and code takes the new data in its place.
    // EAssertionFailed when a new command finds 20 waiting. 0 once queued.
    std::int32_t AddCmd(TKVAmplStatus* AAmpl, std::uint8_t ACmd, const QByteArray& AData);
    // The oldest command, taken off the queue; 18 when the queue is empty.
    std::int32_t GetCmd(TKVAmplStatus*& AAmpl, std::uint8_t& ACmd, QByteArray& AData);
    void ClearCmdList();
    int QueuedCount();

protected:
    void Execute() override;

private:
    // Sends the waiting commands until the queue is empty; a failed one is reported and dropped.
    void SendQueued();

    TKVAmplModule* FModules = nullptr;
    std::deque<std::unique_ptr<TAsyncAmplCmd>> FAsyncCmdList; // oldest first, under SyncThread
    // The two auto-reset events, as flags under FEventLock; execute is served before stop.
    std::mutex FEventLock;
    std::condition_variable FEventSignal;
    bool FExecuteHandle = false;
    bool FStopHandle = false;
};

// Threads: every exchange runs under the bus lock AmplSync (re-entrant), a complete module read
// holds it from the first command to the last; lock order: an entry's build lock, the bus lock,
// the FPGA module's command lock. The lists change only in InitConnection, DeinitConnection,
// SetMaxAmplCnt and the destructor; those free entries only after the queue is emptied and
// while they hold the bus lock, so no command still running uses a freed entry. Waits go through
// the core clock.
class TKVAmplModule : public devices::TKVAmplBus {
public:
    TKVAmplModule();
    ~TKVAmplModule() override;

    // The FPGA module's answers; false without one.
    bool IsConnected() override;
    bool IsReady() override;
    std::recursive_mutex& AmplSync() { return SyncModule(); }

    // ---- transport -------------------------------------------------------------------------
    // One command to the module at AChInd (255: all, always without reply); checks its status
    // reply unless ANoReply. 0, 1 (refused), 29 (no start byte) or the FPGA's result.
    // EAssertionFailed for more than 28 data bytes, before anything is written.
    std::int32_t SendAmplCmd(std::int32_t AChInd, std::uint8_t ACmd, const QByteArray& AData, std::int32_t AWaitMs,
                             bool ANoReply);
    // One command with request data AWriteStr; the reply's data into AData (empty on failure).
    // 0, 9 (status 9, data kept), 13 (malformed), 1460 (endless reply) or the FPGA's result.
    // EAssertionFailed for more than 28 request bytes, before anything is written.
    std::int32_t SendReadAmplCmd(std::int32_t AChInd, std::uint8_t ACmd, QByteArray& AData, const QByteArray& AWriteStr,
                                 std::int32_t AWaitMs, bool AIgnoreDebugMsgs);

    // ---- lists -----------------------------------------------------------------------------
    const std::vector<std::unique_ptr<TKVAmplStatus>>& AmplList() const { return FAmplList; }
    const std::vector<TKVAmplStatus*>& MasterAmplList() const { return FMasterAmplList; }
    const std::vector<std::unique_ptr<TKVAmplStatus>>& AmplOutList() const { return FAmplOutList; }
    int AmplifierEntryCount() const override;
    int NoOfModules() const;
    int NoOfDOChannels() const;
    int NoOfAOChannels() const;
    int MaxAIModules() const { return FMaxAIModules; }
    bool PowerDetectedOnInitiate() const { return FPowerDetectedOnInitiate; }
    bool Reinit() const { return FReinit; }
    void SetReinit(bool AValue) { FReinit = AValue; }
    TAsyncAmplSendThread& AsyncAmplSendThread() { return *FAsyncAmplSendThread; }

    // ---- bus -------------------------------------------------------------------------------
    // Powers the slots and builds the lists from scratch; 0.
    std::int32_t InitConnection() override;
    void DeinitConnection();
    bool SupportsAmplifiers() override;
    bool SupportsAOAmplifiers();
    bool IsHD() const;
    bool HasAOExt() const;
    TKVAmplStatus* AOExt() const;
    int FindAO1() const;
    TKVAmplStatus* FindAmplStatus(std::int32_t AChannelIndex, std::int32_t ASubChannelIndex) const;
    void ClearCalFactors();
    void SetMaxAmplCnt(std::int32_t AMaxAmplCnt);
    std::int32_t SetADCMode(std::int32_t ASR, bool ABroadcast);
    std::int32_t SendBroadcastCmd(std::uint8_t ACmd, std::uint8_t AData, std::int32_t AWaitMs);
    std::int32_t SendAsyncBroadcastCmd(std::uint8_t ACmd, std::uint8_t AData);
    // Queued broadcasts; the Integer arguments must lie in 0 to 255 (ERangeError before queueing).
    std::int32_t SendAsyncBroadcast_SetShuntAll(std::int32_t AShunt);
    std::int32_t SendAsyncBroadcast_SetShortAll(std::int32_t AShort);
    std::int32_t SendAsyncBroadcast_SetChargeGeneratorAll(std::int32_t ADoSetGen);
    std::int32_t SendAsyncBroadcast_SetSelftestAll(std::int32_t ADoSelftest);
    std::int32_t SendAsyncBroadcast_DoChargeReset();
    std::int32_t SendAsyncBroadcast_SetExtCalRef(bool AExtCalRefOn);
    // A synchronous broadcast; on a two-channel bus to sub-channel 0 and then 1.
    std::int32_t SendBroadcastAmplCmd(std::uint8_t ACmd, const QByteArray& AData, std::int32_t AWaitMs);

private:
    std::int32_t WriteAmplFrame(std::int32_t AChInd, std::uint8_t ACmd, const QByteArray& AData);
    std::int32_t BuildAmplList(std::int32_t ACount);
    void BuildAmplOutList();
    std::int32_t SelectSubChannelAll(std::uint8_t ASubChannel, std::int32_t AWaitMs);
    // Empties the queue and, under the bus lock, frees the entries behind AFree.
    void FreeEntriesSafely(const std::function<void()>& AFree);
    std::int32_t SendAsyncBroadcastField(std::uint8_t ACmd, std::int32_t AValue,
                                         std::uint8_t devices::TKVAmplStatusStruc::*AField);

    std::vector<std::unique_ptr<TKVAmplStatus>> FAmplList;
    std::vector<TKVAmplStatus*> FMasterAmplList;
    std::vector<std::unique_ptr<TKVAmplStatus>> FAmplOutList;
    std::unique_ptr<TAsyncAmplSendThread> FAsyncAmplSendThread;
    std::int32_t FMaxAIModules = 8;
    bool FPowerDetectedOnInitiate = false;
    bool FReinit = false;
};

// The command's code as the messages show it: "$" and capital hexadecimal digits.
QString AmplCmdText(std::uint8_t ACmd);

// The reply bytes collected for one command, from the first start byte 0xA5 on (bytes before it
// are skipped): 0 for status 0 and 9 for status 9, with the reply's data in AData; 13 with AData
// empty when there is no start byte (ANoStart true: worth sending again) or when the reply after
// it is cut short or carries another status.
std::int32_t ParseAmplReply(const QByteArray& ACollected, QByteArray& AData, bool& ANoStart);

} // namespace velmora::amplifiers
