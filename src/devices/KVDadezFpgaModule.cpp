// The FPGA command channel: the exchange over I2C or EtherCAT, the connect sequence, the
// firmware-version helpers and the queue thread.
#include "devices/KVDadezFpgaModule.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "devices/ET1100Module.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDaqConst.h"
#include "devices/KVDaqUtils.h"

#include <QStringList>

#include <cmath>

namespace velmora::devices {

namespace {

// Sends three-word register commands to the FPGA and hands back its three-word answers, over
// EtherCAT or the FX2's I2C depending on the device ID. The synchronous helpers all end in
// SendFPGACommand, which holds the command mutex for one whole exchange, so the shared transmit
// and receive buffers serve one command at a time. The asynchronous helpers only queue, and the
// worker thread sends the queue through the same path from oldest to newest. InitConnection has to
// succeed before version-dependent queries mean anything, because it reads and stores the firmware
// version they compare against.
const QString SourceSendFPGACommand = QStringLiteral("TKVDadezFpgaModule.SendFPGACommand");
const QString SourceGetI2CInterrupt = QStringLiteral("TKVDadezFx2Module.GetI2CInterrupt");
const QString SourceInitConnection = QStringLiteral("TKVDadezFpgaModule.InitConnection");
const QString SourceAsyncSend = QStringLiteral("TAsyncSendThread.Execute");

QString TimeoutWarning(std::uint32_t ATimeoutMs, std::uint32_t ACode)
{
    return QStringLiteral("FPGA timeout=%1ms; Cmd=%2").arg(ATimeoutMs).arg(ACode);
}

// The last group's suffix that names the FPGA family, with the least length of the whole text.
bool VersionEndsWith(const QString& AVersion, const char* ASuffix, int AMinLength)
{
    // The minimum length is one more than the suffix, so a bare "75" without preceding text does
    // not match.
    return AVersion.length() >= AMinLength && AVersion.endsWith(QLatin1String(ASuffix));
}

} // namespace

// ---- queue thread ------------------------------------------------------------------------------

TAsyncSendThread::TAsyncSendThread(TKVDadezFpgaModule* AFpga) : FFpga(AFpga) {}

// The stop flag is set under the event lock, so the worker cannot miss it between testing its
// condition and going to sleep. The queue is cleared only after the join, when the worker can no
// longer put a failed command back.
TAsyncSendThread::~TAsyncSendThread()
{
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        FStopHandle = true;
    }
    FEventSignal.notify_all();
    WaitFor();
    ClearCmdList();
}

// Queues a command or overwrites a waiting one that has the same leading words. ACmdLen says how
// many words identify a command: with length 1, adding (5, 2, 0) while (5, 1, 0) waits leaves one
// entry, (5, 2, 0), at the old position. AForceSend skips the search and appends.
std::int32_t TAsyncSendThread::AddCmd(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                      std::int32_t ACmdLen, bool AForceSend, std::int32_t ACheckDataLen)
{
    {
        std::lock_guard<std::recursive_mutex> lock(SyncThread());
        TAsyncFPGACmd* taken = nullptr;
        if (!AForceSend) {
            // Searching from the back finds the newest match, so an older entry never receives a
            // value later than the one queued after it.
            for (auto it = FAsyncCmdList.rbegin(); it != FAsyncCmdList.rend(); ++it) {
                TAsyncFPGACmd& queued = **it;
                bool match = false;
                switch (ACmdLen) {
                case 1: match = queued.Reg0 == AReg0; break;
                case 2: match = queued.Reg0 == AReg0 && queued.Reg1 == AReg1; break;
                case 3: match = queued.Reg0 == AReg0 && queued.Reg1 == AReg1 && queued.Reg2 == AReg2; break;
                // Any other length matches nothing, so the command is appended.
                default: break;
                }
                if (!match)
                    continue;
                // The search ends at the newest match; with CheckDataLen the word after the
                // compared ones must be equal too, else the command is appended.
                if (ACheckDataLen == 0 || (ACmdLen == 1 && queued.Reg1 == AReg1) || (ACmdLen == 2 && queued.Reg2 == AReg2)
                    || ACmdLen == 3)
                    taken = &queued;
                break;
            }
        }
        if (!taken) {
            FAsyncCmdList.push_back(std::make_unique<TAsyncFPGACmd>());
            taken = FAsyncCmdList.back().get();
        }
        taken->Reg0 = AReg0;
        taken->Reg1 = AReg1;
        taken->Reg2 = AReg2;
    }
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        // Set after the queue lock is released, when the command is already visible to the worker.
        FExecuteHandle = true;
    }
    FEventSignal.notify_all();

    const std::int64_t start = core::NowMs();
    // Throttles the producer while the queue is over its limit, polling every 10 ms without
    // holding the queue lock so the worker can drain. The command is already queued when the
    // exception is thrown after 500 ms, so a caller that repeats a forced add queues it twice.
    while (QueuedCount() > AsyncQueueLimit) {
        if (core::NowMs() - start >= 500)
            throw core::EAssertionFailed(QStringLiteral("TAsyncSendThread TimeOut"));
        core::SleepMs(10);
    }
    return DaqResultOk;
}

// Takes ownership of the head entry and copies its words out. On an empty queue the references
// stay unchanged.
std::int32_t TAsyncSendThread::GetCmd(std::uint32_t& AReg0, std::uint32_t& AReg1, std::uint32_t& AReg2)
{
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    if (FAsyncCmdList.empty())
        return DaqResultNoMoreEntries;
    const std::unique_ptr<TAsyncFPGACmd> cmd = std::move(FAsyncCmdList.front());
    FAsyncCmdList.pop_front();
    AReg0 = cmd->Reg0;
    AReg1 = cmd->Reg1;
    AReg2 = cmd->Reg2;
    return DaqResultOk;
}

void TAsyncSendThread::ClearCmdList()
{
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    FAsyncCmdList.clear();
    // The count tells SendQueued that a clear happened while its command was out, so that command
    // is not put back into the emptied queue.
    ++FClearCount;
}

int TAsyncSendThread::QueuedCount()
{
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    return static_cast<int>(FAsyncCmdList.size());
}

// Returns copies, so the caller can look at them without the lock. A command that is being sent
// has left the queue and is not included.
std::vector<TAsyncFPGACmd> TAsyncSendThread::QueuedCommands()
{
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    std::vector<TAsyncFPGACmd> result;
    for (const auto& cmd : FAsyncCmdList)
        result.push_back(*cmd);
    return result;
}

void TAsyncSendThread::Execute()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FEventLock);
            // The flags are tested under the event lock, so a signal given while the worker was
            // busy sending is still seen here. Stop takes precedence over pending work.
            FEventSignal.wait(lock, [this]() { return FExecuteHandle || FStopHandle; });
            if (FStopHandle)
                return;
            // Cleared before draining: a command added during the drain sets the flag again and
            // causes another pass instead of being stranded.
            FExecuteHandle = false;
        }
        SendQueued();
    }
}

// Sends until the queue is empty or a command fails. The stop flag is not looked at here, only
// between drains.
void TAsyncSendThread::SendQueued()
{
    for (;;) {
        std::uint32_t reg0 = 0, reg1 = 0, reg2 = 0;
        std::uint64_t clearCount = 0;
        {
            // One lock covers both taking the command and reading the clear count, so no clear can
            // slip in between. GetCmd locks the same mutex again, which works because it is
            // recursive.
            std::lock_guard<std::recursive_mutex> lock(SyncThread());
            if (GetCmd(reg0, reg1, reg2) != DaqResultOk)
                return;
            clearCount = FClearCount;
        }
        // Sent without the queue lock, so producers can keep adding during a slow exchange.
        const std::int32_t result = FFpga->SendFPGACmd(reg0, reg1, reg2, FpgaDefaultTimeOut);
        if (result == DaqResultOk)
            continue;
        // The failed command goes back to the head of the queue, before anything queued meanwhile,
        // unless the queue was cleared while it was out; everything waits for the next signal.
        int left = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(SyncThread());
            // If the count was 3 when the command was taken and is 4 now, the queue was cleared
            // and the command is dropped. Otherwise it returns to the front, so an older value
            // still goes out before a newer one queued meanwhile.
            if (clearCount == FClearCount) {
                auto cmd = std::make_unique<TAsyncFPGACmd>();
                cmd->Reg0 = reg0;
                cmd->Reg1 = reg1;
                cmd->Reg2 = reg2;
                FAsyncCmdList.push_front(std::move(cmd));
            }
            left = static_cast<int>(FAsyncCmdList.size());
        }
        FFpga->ReportError(SourceAsyncSend,
                           QStringLiteral("Queued FPGA command %1 failed with result %2; %3 command(s) stay queued")
                               .arg(reg0)
                               .arg(result)
                               .arg(left));
        return;
    }
}

// ---- module ------------------------------------------------------------------------------------

TKVDadezFpgaModule::TKVDadezFpgaModule()
{
    Profiler_Reset();
    FAsyncThread = std::make_unique<TAsyncSendThread>(this);
    // Started last, because the worker calls back into this module.
    FAsyncThread->Start();
}

TKVDadezFpgaModule::~TKVDadezFpgaModule()
{
    // Joins the worker while the module's other members still exist, since a command in progress
    // uses them.
    FAsyncThread.reset();
}

bool TKVDadezFpgaModule::UsesEtherCAT() const
{
    // Both the EtherCAT module and a matching ID are needed; otherwise commands take the FX2 path.
    const std::int32_t id = DeviceID();
    return FEt1100 && (id == 102 || id == 110);
}

bool TKVDadezFpgaModule::IsConnected()
{
    if (UsesEtherCAT())
        return FEt1100->IsConnected();
    return FFx2Module ? FFx2Module->IsConnected() : false;
}

bool TKVDadezFpgaModule::IsReady()
{
    return FFx2Module ? FFx2Module->IsReady() : false;
}

// Performs one exchange and returns its result code. The timeout is in seconds. Null output
// pointers mean the caller does not want that word, and on failure the outputs are left as they
// were.
std::int32_t TKVDadezFpgaModule::SendFPGACommand(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                                 double ATimeOut, std::uint32_t* ARegOut0, std::uint32_t* ARegOut1,
                                                 std::uint32_t* ARegOut2)
{
    const bool profiling = FUseCmdProfiler;
    // Taken before the command mutex, so a profiled time includes waiting for other threads'
    // commands.
    const std::int64_t startMs = profiling ? core::NowMs() : 0;
    // Seconds to whole milliseconds, e.g. 0.25 becomes 250.
    const std::uint32_t timeoutMs = static_cast<std::uint32_t>(std::lround(ATimeOut * 1000.0));
    std::int32_t result = DaqResultOk;
    {
        // Held from filling the transmit buffer until the answer is copied out; releasing it
        // earlier would let another thread overwrite the buffers or collect this command's answer.
        TDaqLock lock(CommandMutex());
        std::uint32_t out[3] = {0, 0, 0};
        bool answered = false;
        if (UsesEtherCAT()) {
            if (!FEt1100->IsConnected())
                return DaqResultModuleNotConnected;
            // EtherCAT carries the words low byte first, while the I2C branch below sends them
            // high byte first. Each answer is decoded in the order of its own branch.
            PutUInt32LE(&FFPGADataTX.Data[0], AReg0);
            PutUInt32LE(&FFPGADataTX.Data[4], AReg1);
            PutUInt32LE(&FFPGADataTX.Data[8], AReg2);
            // Zeroed so that bytes missing from a short answer read as 0, not as leftovers of the
            // previous command.
            FFPGADataRX.Data.fill(0);
            std::uint32_t answerLength = 12;
            result = FEt1100->SendCommand(FFPGADataTX.Data.data(), 12, FFPGADataRX.Data.data(), answerLength, timeoutMs);
            if (result == DaqResultTimeout)
                ReportWarning(SourceSendFPGACommand, TimeoutWarning(timeoutMs, AReg0));
            if (result == DaqResultOk) {
                for (int i = 0; i < 3; ++i)
                    out[i] = GetUInt32LE(&FFPGADataRX.Data[4 * i]);
                answered = true;
            }
        } else if (FFx2Module) {
            if (!FFx2Module->IsConnected())
                return DaqResultModuleNotConnected;
            PutUInt32BE(&FFPGADataTX.Data[0], AReg0);
            PutUInt32BE(&FFPGADataTX.Data[4], AReg1);
            PutUInt32BE(&FFPGADataTX.Data[8], AReg2);
            FFPGADataRX.Data.fill(0);
            result = FFx2Module->I2CWrite(FpgaI2CAddress, FFPGADataTX.Data.data(), 12);
            if (result == DaqResultOk) {
                std::uint32_t size = 12;
                if (DeviceID() == 1) {
                    // The first generation has no answer interrupt: the answer is ready after 10 ms.
                    core::SleepMs(10);
                    result = FFx2Module->I2CRead(FpgaI2CAddress, FFPGADataRX.Data.data(), size);
                } else {
                    // Takes the timeout in seconds, unlike the EtherCAT call, which gets
                    // milliseconds.
                    result = FFx2Module->GetI2CInterrupt(FFPGADataRX.Data.data(), size, ATimeOut);
                    if (result == DaqResultTimeout)
                        ReportWarning(SourceGetI2CInterrupt, TimeoutWarning(timeoutMs, AReg0));
                }
            }
            if (result == DaqResultOk) {
                for (int i = 0; i < 3; ++i)
                    out[i] = GetUInt32BE(&FFPGADataRX.Data[4 * i]);
                answered = true;
            }
        }
        if (answered) {
            if (ARegOut0)
                *ARegOut0 = out[0];
            if (ARegOut1)
                *ARegOut1 = out[1];
            if (ARegOut2)
                *ARegOut2 = out[2];
        }
    }
    if (profiling) {
        const double elapsed = static_cast<double>(core::NowMs() - startMs) / 1000.0;
        // The strict comparison keeps the first of several equally slow commands. The maximum
        // starts at -1, so even a 0 ms command is recorded.
        if (elapsed > FProf_MaxCmdTime) {
            FProf_MaxCmdTime = elapsed;
            FProf_Cmd = static_cast<std::int32_t>(AReg0);
        }
    }
    return result;
}

// Discards the answer but still waits for it, so the result reflects the full exchange.
std::int32_t TKVDadezFpgaModule::SendFPGACmd(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                             double ATimeOut)
{
    return SendFPGACommand(AReg0, AReg1, AReg2, ATimeOut, nullptr, nullptr, nullptr);
}

// The output reference stands between Reg0 and Reg1, so the argument order differs from
// SendFPGACmd.
std::int32_t TKVDadezFpgaModule::SendFPGACmdOut(std::uint32_t AReg0, std::uint32_t& ARegOut0, std::uint32_t AReg1,
                                                std::uint32_t AReg2, float ATimeOut)
{
    return SendFPGACommand(AReg0, AReg1, AReg2, ATimeOut, &ARegOut0, nullptr, nullptr);
}

std::int32_t TKVDadezFpgaModule::SendFPGACmdOut2(std::uint32_t AReg0, std::uint32_t& ARegOut0, std::uint32_t& ARegOut1,
                                                 std::uint32_t& ARegOut2, std::uint32_t AReg1, std::uint32_t AReg2)
{
    return SendFPGACommand(AReg0, AReg1, AReg2, FpgaDefaultTimeOut, &ARegOut0, &ARegOut1, &ARegOut2);
}

// Skips the exchange when both words equal the caller's last sent values, and reports success.
std::int32_t TKVDadezFpgaModule::SendFPGACmdChanged(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t& ALastReg1,
                                                    std::uint32_t AReg2, std::uint32_t& ALastReg2)
{
    if (AReg1 == ALastReg1 && AReg2 == ALastReg2)
        return DaqResultOk;
    const std::int32_t result = SendFPGACmd(AReg0, AReg1, AReg2, FpgaDefaultTimeOut);
    // The remembered values advance only on success, so after a failure the next call with the
    // same values sends again.
    if (result == DaqResultOk) {
        ALastReg1 = AReg1;
        ALastReg2 = AReg2;
    }
    return result;
}

std::int32_t TKVDadezFpgaModule::SendFPGACmdChanged(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                                    std::uint32_t& ALastReg2)
{
    std::uint32_t lastReg1 = AReg1; // compared against itself: only Reg2 decides
    return SendFPGACmdChanged(AReg0, AReg1, lastReg1, AReg2, ALastReg2);
}

std::int32_t TKVDadezFpgaModule::SendFPGACmdChanged(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t& ALastReg1)
{
    // Both sides of the Reg2 comparison are the same constant, so only Reg1 decides.
    std::uint32_t lastReg2 = FpgaUnusedParam;
    return SendFPGACmdChanged(AReg0, AReg1, ALastReg1, FpgaUnusedParam, lastReg2);
}

std::int32_t TKVDadezFpgaModule::SendAsyncFPGACmd(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                                  std::int32_t ACmdLen)
{
    // May replace a waiting command: with length 2, (9, 1, 5) followed by (9, 1, 7) sends only the
    // second if the first is still queued. Suits settings where just the latest value matters.
    return FAsyncThread->AddCmd(AReg0, AReg1, AReg2, ACmdLen, false, 0);
}

std::int32_t TKVDadezFpgaModule::SendAsyncFPGACmdSafe(std::uint32_t AReg0, std::uint32_t AReg1, std::uint32_t AReg2,
                                                      std::int32_t ACmdLen)
{
    // Forces an append, so repeated commands each keep their own place in the queue.
    return FAsyncThread->AddCmd(AReg0, AReg1, AReg2, ACmdLen, true, 0);
}

// ---- connection, version and lock ----------------------------------------------------------

std::int32_t TKVDadezFpgaModule::InitConnection()
{
    const std::int32_t id = DeviceID();
    const bool armsInterrupt = id != 1 && id != 102 && id != 110;
    const QString pong = QStringLiteral("pong");
    // Must come before the first ping, whose answer is collected through this interrupt. Device 1
    // reads its answer after a fixed delay instead.
    if (armsInterrupt && FFx2Module)
        FFx2Module->SetI2CInterrupt(FpgaI2CAddress);
    if (Ping() != pong) {
        // Only the FX2 module can switch the power here, so without it, or on 102 and 110, a
        // failed ping is final.
        if (id == 102 || id == 110 || !FFx2Module)
            return DevErrCommunication;
        FFx2Module->PowerOnOff(false);
        core::SleepMs(1000);
        FFx2Module->PowerOnOff(true);
        core::SleepMs(5000);
        // Armed again after the power cycle, before the second ping needs it.
        if (armsInterrupt)
            FFx2Module->SetI2CInterrupt(FpgaI2CAddress);
        if (Ping() != pong)
            return DevErrCommunication;
        ReportWarning(SourceInitConnection, QStringLiteral("FPGA reset"));
    }
    if (id != 1) {
        // A failed status read reads as booting: a silent FPGA ends here after limit + 2 reads.
        const int limit = id == 3 ? 40 : 20;
        // With limit 20 the loop sleeps for i = 0 to 20, 21 times 500 ms or 10.5 s, before giving
        // up; with 40 it is 20.5 s. Time spent in the reads comes on top.
        int i = 0;
        do {
            GetFPGAStatus(FRUVARED_FPGAStatus);
            if (i > limit)
                return DevErrFpgaBooting;
            if (FRUVARED_FPGAStatus.Booting == 1)
                core::SleepMs(500);
            ++i;
        } while (FRUVARED_FPGAStatus.Booting != 0);
    }
    QString version;
    // Has to precede SupportsLocking, which judges by the stored version. A failed read stores an
    // empty text, which matches no FPGA family, so the lock check is then skipped.
    GETFPGAVersion(version);
    SetFWVersion(version);
    if (SupportsLocking() && GetLock()) {
        ReportWarning(SourceInitConnection, QStringLiteral("Device is locked. Please unlock or repower device!"));
        return DevErrDeviceLocked;
    }
    // Drops commands queued before this connection was ready. One being sent at this moment is not
    // put back either, because the clear count changes.
    FAsyncThread->ClearCmdList();
    return DaqResultOk;
}

// Returns the answer word as four Latin-1 characters, high byte first: 0x706F6E67 gives "pong". A
// failed command gives an empty string, which the caller's comparison rejects.
QString TKVDadezFpgaModule::Ping()
{
    std::uint32_t answer = 0;
    if (SendFPGACmdOut(6, answer, FpgaUnusedParam, FpgaUnusedParam, static_cast<float>(FpgaDefaultTimeOut)) != DaqResultOk)
        return QString();
    std::uint8_t bytes[4];
    PutUInt32BE(bytes, answer);
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), 4);
}

std::int32_t TKVDadezFpgaModule::GETFPGAVersion(QString& AVersionStr)
{
    std::uint32_t word = 0;
    std::int32_t result =
        SendFPGACmdOut(0, word, FpgaUnusedParam, FpgaUnusedParam, static_cast<float>(FpgaDefaultTimeOut));
    if (result == DaqResultOk)
        result = SendFPGACmdOut(1, word, FpgaUnusedParam, FpgaUnusedParam, static_cast<float>(FpgaDefaultTimeOut));
    if (result != DaqResultOk) {
        AVersionStr.clear();
        return result;
    }
    AVersionStr = QStringLiteral("%1.%2.%3.%4")
                      .arg(word >> 24)
                      .arg((word >> 16) & 0xFF)
                      .arg((word >> 8) & 0xFF)
                      .arg(word & 0xFF);
    return DaqResultOk;
}

std::int64_t TKVDadezFpgaModule::VersionNumber(const QString& AVersion)
{
    const QStringList groups = AVersion.split(QLatin1Char('.'));
    const int count = std::min<int>(static_cast<int>(groups.size()), 8);
    // Unsigned arithmetic: absurd group values wrap instead of overflowing.
    std::uint64_t number = 0;
    for (int j = 0; j < count; ++j) {
        bool ok = false;
        const qlonglong group = groups[j].left(16).toLongLong(&ok, 10);
        number = number * 100u + static_cast<std::uint64_t>(ok ? group : 0);
    }
    return static_cast<std::int64_t>(number);
}

bool TKVDadezFpgaModule::SupportInVersion(const QString& AStr) const
{
    // An empty firmware version counts as 0 and so fails against any ordinary minimum.
    return VersionNumber(FWVersion()) >= VersionNumber(AStr);
}

QString TKVDadezFpgaModule::FWVersion() const
{
    // The text is copied under the lock, so a reader never meets SetFWVersion halfway.
    std::lock_guard<std::mutex> lock(FVersionLock);
    return FFWVersion;
}

void TKVDadezFpgaModule::SetFWVersion(const QString& AValue)
{
    std::lock_guard<std::mutex> lock(FVersionLock);
    FFWVersion = AValue.left(31); // 32 wide characters with the terminating zero
}

bool TKVDadezFpgaModule::IsSpartan3() const
{
    return VersionEndsWith(FWVersion(), "16", 3);
}

bool TKVDadezFpgaModule::IsSpartan6S() const
{
    return VersionEndsWith(FWVersion(), "75", 3);
}

bool TKVDadezFpgaModule::IsSpartan6B() const
{
    return VersionEndsWith(FWVersion(), "150", 4);
}

bool TKVDadezFpgaModule::IsArtix7() const
{
    return VersionEndsWith(FWVersion(), "200", 4);
}

bool TKVDadezFpgaModule::IsSpartan6OrArtix() const
{
    return IsSpartan6S() || IsSpartan6B() || IsArtix7();
}

bool TKVDadezFpgaModule::IsNewADCSRConcept() const
{
    return SupportInVersion(QStringLiteral("6.6.4.75"));
}

bool TKVDadezFpgaModule::SupportsLocking() const
{
    if (DeviceID() != 4)
        return false;
    // The minimum is written with each family's own suffix because the suffix is part of the
    // compared number. Artix-7 has no minimum.
    return (IsSpartan6S() && SupportInVersion(QStringLiteral("7.3.13.75")))
        || (IsSpartan6B() && SupportInVersion(QStringLiteral("7.3.13.150"))) || IsArtix7();
}

bool TKVDadezFpgaModule::GetLock()
{
    std::uint32_t w0 = 0, w1 = 0, w2 = 0;
    // The top bit of the first answer word is the lock flag. A failed command also returns false.
    return SendFPGACmdOut2(33, w0, w1, w2, FpgaUnusedParam, FpgaUnusedParam) == DaqResultOk && (w0 & 0x80000000u) != 0;
}

void TKVDadezFpgaModule::Profiler_Reset()
{
    // -1 marks that nothing has been measured since the reset.
    FProf_Cmd = -1;
    FProf_MaxCmdTime = -1.0;
}

void TKVDadezFpgaModule::Profiler_OutputInfo()
{
    // Prints nothing until some command has taken a measurable time; a maximum of 0 ms is not
    // reported.
    if (FUseCmdProfiler && FProf_MaxCmdTime > 0.0)
        OutputDebugText(QStringLiteral("FPGA Cmd = %1; ExecutedTime=%2 ms")
                            .arg(FProf_Cmd)
                            .arg(std::lround(FProf_MaxCmdTime * 1000.0)));
}

} // namespace velmora::devices
