// The base of every per-device module object (FPGA, bridge chip, descriptor memory, amplifier
// bus, TEDS, EtherCAT controller): its command, data and state calls go to callbacks that the
// owning device slave installs, so a module works unchanged over any transport.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::devices {

// A lock of the device layer, re-entrant for its owner thread: a port mutex, a slave's command
// mutex (named and shared between processes in the transports). Usable with std::lock_guard.
class IDaqMutex {
public:
    virtual ~IDaqMutex();
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// An in-process re-entrant mutex.
class TDaqLocalMutex final : public IDaqMutex {
public:
    void lock() override { FMutex.lock(); }
    void unlock() override { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

// Holds an IDaqMutex for a scope.
using TDaqLock = std::lock_guard<IDaqMutex>;

// Transport operations and reports installed by the owning slave. Lengths and time-outs as the
// device layer passes them: byte counts, time-outs in milliseconds; results are result codes.
// One command exchange: ACommandLength bytes out, the answer into AAnswer; AAnswerLength is the
// capacity on entry and the bytes received on return.
using TSendCommand = std::function<std::int32_t(const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                                std::uint8_t* AAnswer, std::uint32_t& AAnswerLength,
                                                std::uint32_t ATimeout)>;
// Reads a data pipe: AMaxDataLen is the capacity on entry and the bytes read on return.
using TGetData = std::function<std::int32_t(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                                            std::int32_t ATimeout)>;
using TSetData = std::function<std::int32_t(const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                                            std::int32_t ATimeout)>;
using TIsConnectedInterface = std::function<bool()>;
using TIsReadyInterface = std::function<bool()>;
// ASource names the reporting operation, e.g. "TKVDadezFpgaModule.SendFPGACommand".
using TReportEvent = std::function<void(const QString& ASource, const QString& AMsg)>;

// Threads: module calls come from the user-interface thread, the connect and initiate threads and
// the modules' queue threads. The callbacks, mutexes and the device id are set by the owning slave
// before the module is used; the module's own state is guarded by SyncModule; an exchange on the
// wire is serialised by the command mutex SyncCmd. Report events run on the reporting thread.
class TKVDaqModule {
public:
    TKVDaqModule();
    virtual ~TKVDaqModule();
    TKVDaqModule(const TKVDaqModule&) = delete;
    TKVDaqModule& operator=(const TKVDaqModule&) = delete;

    // The OnIsConnected / OnIsReady answer; false when not assigned.
    virtual bool IsConnected();
    virtual bool IsReady();
    // Pass the call to the installed callback; 1 when it is not assigned.
    virtual std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                                     std::uint32_t& AAnswerLength, std::uint32_t ATimeout);
    virtual std::int32_t GetData(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                                 std::int32_t ATimeout);
    virtual std::int32_t SetData(const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                                 std::int32_t ATimeout);

    // To the installed handler; unhandled errors and warnings go to the developer output as
    // "ReportError: " / "ReportWarning: " + source + "; " + message; unhandled developer reports
    // are dropped.
    void ReportError(const QString& ASource, const QString& AMsg);
    void ReportWarning(const QString& ASource, const QString& AMsg);
    void ReportDeveloper(const QString& ASource, const QString& AMsg);

    const TSendCommand& OnSendCommand() const { return FOnSendCommand; }
    void SetOnSendCommand(TSendCommand AValue) { FOnSendCommand = std::move(AValue); }
    const TGetData& OnGetData() const { return FOnGetData; }
    void SetOnGetData(TGetData AValue) { FOnGetData = std::move(AValue); }
    const TSetData& OnSetData() const { return FOnSetData; }
    void SetOnSetData(TSetData AValue) { FOnSetData = std::move(AValue); }
    const TIsConnectedInterface& OnIsConnected() const { return FOnIsConnected; }
    void SetOnIsConnected(TIsConnectedInterface AValue) { FOnIsConnected = std::move(AValue); }
    const TIsReadyInterface& OnIsReady() const { return FOnIsReady; }
    void SetOnIsReady(TIsReadyInterface AValue) { FOnIsReady = std::move(AValue); }
    const TReportEvent& OnReportError() const { return FOnReportError; }
    void SetOnReportError(TReportEvent AValue) { FOnReportError = std::move(AValue); }
    const TReportEvent& OnReportWarning() const { return FOnReportWarning; }
    void SetOnReportWarning(TReportEvent AValue) { FOnReportWarning = std::move(AValue); }
    const TReportEvent& OnReportDeveloper() const { return FOnReportDeveloper; }
    void SetOnReportDeveloper(TReportEvent AValue) { FOnReportDeveloper = std::move(AValue); }

    // 0 after creation; kept equal to the slave's device id by the slave.
    std::int32_t DeviceID() const { return FDeviceID.load(); }
    void SetDeviceID(std::int32_t AValue) { FDeviceID.store(AValue); }
    // The port mutex and the slave's command mutex; not owned, set by the transport slave.
    IDaqMutex* SyncPort() const { return FSyncPort; }
    void SetSyncPort(IDaqMutex* AValue) { FSyncPort = AValue; }
    IDaqMutex* SyncCmd() const { return FSyncCmd; }
    void SetSyncCmd(IDaqMutex* AValue) { FSyncCmd = AValue; }
    // The module's own lock, owned.
    std::recursive_mutex& SyncModule() { return FSyncModule; }

protected:
    // The mutex every command exchange holds: SyncCmd, or until the slave has set one a private
    // mutex of the module, so that the module's own exchanges are never interleaved.
    IDaqMutex& CommandMutex();

private:
    TSendCommand FOnSendCommand;
    TGetData FOnGetData;
    TSetData FOnSetData;
    TIsConnectedInterface FOnIsConnected;
    TIsReadyInterface FOnIsReady;
    TReportEvent FOnReportError;
    TReportEvent FOnReportWarning;
    TReportEvent FOnReportDeveloper;
    std::atomic<std::int32_t> FDeviceID{0};
    IDaqMutex* FSyncPort = nullptr;
    IDaqMutex* FSyncCmd = nullptr;
    std::recursive_mutex FSyncModule;
    TDaqLocalMutex FOwnSyncCmd;
};

} // namespace velmora::devices
