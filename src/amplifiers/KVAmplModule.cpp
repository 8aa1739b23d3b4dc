// The amplifier bus: the command transport on the FPGA's UART, the entry lists and their build,
// the broadcasts.
#include "amplifiers/KVAmplModule.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDaqConst.h"

#include <algorithm>

namespace velmora::amplifiers {

namespace {

// A frame on the bus is start byte, length, command or status, data, end byte. The length counts
// the command or status byte plus the data, so it is the data size plus one in both directions.
constexpr std::uint8_t AmplFrameStart = 0xA5;
constexpr std::uint8_t AmplFrameEnd = 0x5A;
// Bounds the collecting loop in SendReadAmplCmd, which otherwise runs on for as long as the UART
// keeps returning full reads.
constexpr int AmplMaxReplyBytes = 256;
// A reply with status 9: an answer in its own right, whose meaning the command gives.
constexpr std::int32_t AmplReplyStatus9 = 9;
const QString SourceSendAmplCmd = QStringLiteral("TKVAmplModule.SendAmplCmd");
const QString SourceSendReadAmplCmd = QStringLiteral("TKVAmplModule.SendReadAmplCmd");

QString AmplBusMessage(const char* APrefix, std::int32_t AChInd, std::uint8_t ACmd)
{
    return QString::fromLatin1(APrefix) + QString::number(AChInd) + QStringLiteral(", Cmd=") + AmplCmdText(ACmd);
}

// The first ACount bytes of a reply word, most significant first.
void AppendAmplReplyBytes(QByteArray& ABytes, std::uint32_t AWord, std::uint32_t ACount)
{
    // The first byte sits in the top bits: 0xA5020011 with a count of 2 appends A5 and 02. The
    // limit of 4 keeps the shift from going below zero when the count is larger.
    for (std::uint32_t i = 0; i < ACount && i < 4; ++i)
        ABytes.append(static_cast<char>(AWord >> (24 - 8 * i)));
}

} // namespace

QString AmplCmdText(std::uint8_t ACmd)
{
    // Hexadecimal in capitals without leading zeros: 197 gives $C5.
    return QStringLiteral("$") + QString::number(ACmd, 16).toUpper();
}

// Takes the data out of the raw bytes of one reply. A5 03 00 11 22 5A yields the data 11 22 and
// DaqResultOk. ANoStart separates a reply without any start byte, which SendReadAmplCmd
// retransmits, from one that is malformed after it, which it does not.
std::int32_t ParseAmplReply(const QByteArray& ACollected, QByteArray& AData, bool& ANoStart)
{
    AData.clear();
    // Bytes ahead of the start byte are skipped; the later offsets all count from it.
    const qsizetype start = ACollected.indexOf(static_cast<char>(AmplFrameStart));
    ANoStart = start < 0;
    if (ANoStart)
        return devices::DaqResultInvalidData;
    // Start, length and status, and at least one byte after them.
    if (ACollected.size() <= start + 3)
        return devices::DaqResultInvalidData;
    const auto status = static_cast<std::uint8_t>(ACollected[start + 2]);
    if (status != 0 && status != 9)
        return devices::DaqResultInvalidData;
    // The length includes the status byte, hence the minus one. A length of 0 gives -1, which the
    // check below treats as no data.
    const int len = static_cast<std::uint8_t>(ACollected[start + 1]) - 1;
    // The data and the end byte.
    if (ACollected.size() <= start + 3 + std::max(len, 0))
        return devices::DaqResultInvalidData;
    // With status 9 the data is handed over as well, since that status is an answer too.
    if (len > 0)
        AData = ACollected.mid(start + 3, len);
    return status == 9 ? AmplReplyStatus9 : devices::DaqResultOk;
}

// ---- construction ------------------------------------------------------------------------------

TKVAmplModule::TKVAmplModule()
{
    // The worker gets its module before it starts, because SendQueued returns without sending
    // anything while FModules is null.
    FAsyncAmplSendThread = std::make_unique<TAsyncAmplSendThread>();
    FAsyncAmplSendThread->SetModules(this);
    FAsyncAmplSendThread->Start();
}

TKVAmplModule::~TKVAmplModule()
{
    // The worker goes first: it may still be sending for an entry, so it has to end before the
    // lists are emptied. The master list only points at objects that FAmplList owns and is
    // therefore cleared before it.
    FAsyncAmplSendThread.reset();
    FAmplOutList.clear();
    FMasterAmplList.clear();
    FAmplList.clear();
}

bool TKVAmplModule::IsConnected()
{
    return FPGA() && FPGA()->IsConnected();
}

bool TKVAmplModule::IsReady()
{
    return FPGA() && FPGA()->IsReady();
}

// ---- transport ---------------------------------------------------------------------------------

std::int32_t TKVAmplModule::WriteAmplFrame(std::int32_t AChInd, std::uint8_t ACmd, const QByteArray& AData)
{
    devices::TKVDadezFpgaModule* fpga = FPGA();
    if (!fpga)
        return devices::DaqResultModuleNotConnected;
    // Command 197 with the single data byte 1 becomes A5 02 C5 01 5A, is padded to eight bytes and
    // goes out as the words 0xA502C501 and 0x5A000000.
    QByteArray frame;
    frame.append(static_cast<char>(AmplFrameStart));
    // One byte holds the length, so the data must stay short; both senders assert AmplMaxFrameData
    // before they get here.
    frame.append(static_cast<char>(AData.size() + 1));
    frame.append(static_cast<char>(ACmd));
    frame.append(AData);
    frame.append(static_cast<char>(AmplFrameEnd));
    // The UART is written in whole 32-bit words. The zeros follow the end byte and are not counted
    // in the length.
    while (frame.size() % 4 != 0)
        frame.append('\0');
    for (qsizetype i = 0; i < frame.size(); i += 4) {
        std::uint32_t word = 0;
        for (qsizetype k = 0; k < 4; ++k)
            word = (word << 8) | static_cast<std::uint8_t>(frame[i + k]);
        // A failed word abandons the rest of the frame; the words before it have already been
        // written.
        const std::int32_t result = fpga->WriteUART(static_cast<std::uint32_t>(AChInd), word);
        if (result != devices::DaqResultOk)
            return result;
    }
    return devices::DaqResultOk;
}

// Sends a command and checks only the head of its answer; SendReadAmplCmd is the one that returns
// data. With ANoReply the result says no more than that the frame was written.
std::int32_t TKVAmplModule::SendAmplCmd(std::int32_t AChInd, std::uint8_t ACmd, const QByteArray& AData,
                                        std::int32_t AWaitMs, bool ANoReply)
{
    VELMORA_ASSERT(AData.size() <= AmplMaxFrameData);
    // The lock covers the write, the wait and the read, so no other exchange can take this reply.
    // It is recursive because SendBroadcastAmplCmd and the queue worker already hold it when they
    // call.
    std::lock_guard<std::recursive_mutex> lock(AmplSync());
    std::int32_t result = devices::DaqResultOk;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::int32_t wait = AWaitMs;
        if (attempt > 1) {
            ReportDeveloper(SourceSendAmplCmd, AmplBusMessage("Retransmit ChInd=", AChInd, ACmd));
            // The second attempt is slower: a wait of 0 becomes 20 ms, one of 10 becomes 30 ms. It
            // is slept once before the frame is repeated and again before the reply is read.
            wait = std::max(3 * AWaitMs, 20);
            core::SleepMs(wait);
        }
        // A write failure ends the call at once; only a bad or absent reply leads to the second
        // attempt.
        const std::int32_t written = WriteAmplFrame(AChInd, ACmd, AData);
        if (written != devices::DaqResultOk)
            return written;
        if (wait > 0)
            core::SleepMs(wait);
        if (ANoReply)
            return devices::DaqResultOk;
        std::uint32_t size = 0, value1 = 0, value2 = 0;
        result = FPGA()->ReadUART(static_cast<std::uint32_t>(AChInd), size, value1, value2);
        // Eight bytes fill both words, so more may be waiting. One further read takes it off the
        // UART; its content is dropped, but its result counts.
        if (result == devices::DaqResultOk && size == 8) {
            std::uint32_t rest = 0, rest1 = 0, rest2 = 0;
            result = FPGA()->ReadUART(static_cast<std::uint32_t>(AChInd), rest, rest1, rest2);
        }
        if (result == devices::DaqResultOk) {
            // The reply's first word holds start, length and status from the top byte down, so the
            // shift by 8 below picks the status. Any status but 0 is a refusal here, 9 included,
            // and is returned as 1 without a retransmit.
            if ((value1 >> 24) != AmplFrameStart) {
                result = devices::DaqResultWriteFault; // 29: no start byte
            } else if (((value1 >> 8) & 0xFF) != 0) {
                ReportDeveloper(SourceSendAmplCmd, AmplBusMessage("Invalid command ChInd=", AChInd, ACmd));
                return 1;
            }
        }
        if (result == devices::DaqResultOk)
            break;
    }
    if (result != devices::DaqResultOk)
        ReportDeveloper(SourceSendAmplCmd, AmplBusMessage("Send error ChInd=", AChInd, ACmd));
    return result;
}

// Sends a request and collects the reply over as many UART reads as it takes, then leaves the
// decoding to ParseAmplReply. AData is empty unless a reply was decoded with data in it.
std::int32_t TKVAmplModule::SendReadAmplCmd(std::int32_t AChInd, std::uint8_t ACmd, QByteArray& AData,
                                            const QByteArray& AWriteStr, std::int32_t AWaitMs, bool AIgnoreDebugMsgs)
{
    (void)AIgnoreDebugMsgs;
    AData.clear();
    // The request travels in one frame, as every command does.
    VELMORA_ASSERT(AWriteStr.size() <= AmplMaxFrameData);
    std::lock_guard<std::recursive_mutex> lock(AmplSync());
    std::int32_t result = devices::DaqResultOk;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::int32_t wait = AWaitMs;
        if (attempt > 1) {
            ReportDeveloper(SourceSendReadAmplCmd, AmplBusMessage("Retransmit ChInd=", AChInd, ACmd));
            wait = std::max(3 * AWaitMs, 20);
            core::SleepMs(wait);
        }
        AData.clear();
        QByteArray collected;
        const std::int32_t written = WriteAmplFrame(AChInd, ACmd, AWriteStr);
        if (written != devices::DaqResultOk)
            return written;
        if (wait > 0)
            core::SleepMs(wait);

        // A read returns at most eight bytes, and fewer than eight mark the end. A reply of 10
        // bytes takes two reads, of 8 and 2; one of exactly 8 takes another read to find the end.
        for (;;) {
            std::uint32_t size = 0, value1 = 0, value2 = 0;
            result = FPGA()->ReadUART(static_cast<std::uint32_t>(AChInd), size, value1, value2);
            if (result != devices::DaqResultOk)
                break;
            // With a size of 6, four bytes come from the first word and two from the second. The
            // test for more than 4 keeps the unsigned subtraction from wrapping.
            AppendAmplReplyBytes(collected, value1, std::min<std::uint32_t>(size, 4));
            if (size > 4)
                AppendAmplReplyBytes(collected, value2, size - 4);
            // 32 full reads give 256 bytes and still pass; the 33rd makes 264 and ends the attempt
            // as a timeout.
            if (collected.size() > AmplMaxReplyBytes) {
                result = devices::DaqResultTimeout;
                const QString msg = AmplBusMessage("Timeout error ChInd=", AChInd, ACmd);
                if (IsConnected())
                    ReportWarning(SourceSendReadAmplCmd, msg);
                else
                    ReportDeveloper(SourceSendReadAmplCmd, msg);
                break;
            }
            if (size != 8)
                break;
        }
        // Starts the second attempt, or after it leaves the loop with the error still in result.
        if (result != devices::DaqResultOk)
            continue;

        bool noStart = false;
        result = ParseAmplReply(collected, AData, noStart);
        // A reply cut short or refused after its start byte is not retransmitted.
        if (result == devices::DaqResultInvalidData && !noStart)
            return result;
        if (result == devices::DaqResultOk)
            break;
    }
    if (result != devices::DaqResultOk)
        ReportDeveloper(SourceSendReadAmplCmd, AmplBusMessage("Send error ChInd=", AChInd, ACmd));
    return result;
}

// ---- lists -------------------------------------------------------------------------------------

int TKVAmplModule::AmplifierEntryCount() const
{
    // The master list has one entry per module even on HD hardware, so second sub-channels are not
    // counted: eight HD modules and the output entry give 9, although FAmplList holds 16.
    return static_cast<int>(FMasterAmplList.size() + FAmplOutList.size());
}

int TKVAmplModule::NoOfModules() const
{
    // On HD hardware each module has two entries in FAmplList, one per sub-channel.
    const int count = static_cast<int>(FAmplList.size());
    return IsHD() ? count / 2 : count;
}

int TKVAmplModule::NoOfDOChannels() const
{
    int count = 0;
    for (const auto& entry : FAmplList)
        count += entry->NoOfDOChannels();
    return count;
}

int TKVAmplModule::NoOfAOChannels() const
{
    int count = 0;
    // The output entry replaces the ordinary ones in this sum; the two lists are not added
    // together.
    for (const auto& entry : HasAOExt() ? FAmplOutList : FAmplList)
        count += entry->NoOfAOChannels();
    return count;
}

// ---- bus ---------------------------------------------------------------------------------------

std::int32_t TKVAmplModule::InitConnection()
{
    // The old entries must go first, since BuildAmplList asserts an empty list. DeinitConnection
    // also puts FMaxAIModules back to 8, so the build covers eight slots whatever SetMaxAmplCnt
    // had set before.
    FReinit = true;
    DeinitConnection();
    BuildAmplList(FMaxAIModules);
    if (SupportsAOAmplifiers())
        BuildAmplOutList();
    // Commands queued while the lists were being built are discarded.
    FAsyncAmplSendThread->ClearCmdList();
    FReinit = false;
    return devices::DaqResultOk;
}

void TKVAmplModule::FreeEntriesSafely(const std::function<void()>& AFree)
{
    // The worker sends each command while it holds the bus lock: once the lock is ours no command
    // is in flight, and the emptied queue gives it none for an entry about to be freed.
    std::lock_guard<std::recursive_mutex> lock(AmplSync());
    // The bus lock is taken before the queue lock, the same order as in SendQueued. Taking them
    // the other way round could deadlock with the worker.
    FAsyncAmplSendThread->ClearCmdList();
    AFree();
}

void TKVAmplModule::DeinitConnection()
{
    FMaxAIModules = 8;
    FreeEntriesSafely([this]() {
        // The pointers in the master list go before the objects they point at.
        FMasterAmplList.clear();
        FAmplList.clear();
        FAmplOutList.clear();
    });
    FPowerDetectedOnInitiate = false;
}

std::int32_t TKVAmplModule::BuildAmplList(std::int32_t ACount)
{
    // Entries are appended by slot and the HD pass computes positions from that, so a leftover
    // entry would shift them all.
    VELMORA_ASSERT(FAmplList.empty());
    bool detected = false;
    if (FPGA())
        FPGA()->SetPowerOn(ACount, detected);
    // Power once detected stays noted until DeinitConnection resets it.
    FPowerDetectedOnInitiate = FPowerDetectedOnInitiate || detected;
    core::SleepMs(3000);

    const QString source = QStringLiteral("TKVAmplModule.BuildAmplList");
    auto notFound = [&](std::int32_t ASlot) {
        ReportDeveloper(source, QStringLiteral("Module ") + QString::number(ASlot) + QStringLiteral(" cannot be found"));
    };
    // One retry budget for all slots, so that empty slots do not each wait the whole time.
    std::int32_t budget = 0;
    // Every slot gets an entry, found or not, so the position equals the channel index during this
    // pass. The shared budget allows 15 retries of 200 ms; if slot 0 is empty and uses them up,
    // each later slot is read just once.
    for (std::int32_t i = 0; i < ACount; ++i) {
        auto entry = std::make_unique<TKVAmplStatus>(this, i, 0);
        TKVAmplStatus* ampl = entry.get();
        FAmplList.push_back(std::move(entry));
        FMasterAmplList.push_back(ampl);
        std::lock_guard<std::recursive_mutex> build(ampl->BuildSync());
        std::int32_t result = ampl->ReadStatus(false);
        while (result != devices::DaqResultOk && budget < 3000) {
            core::SleepMs(200);
            budget += 200;
            result = ampl->ReadStatus(false);
        }
        if (result != devices::DaqResultOk)
            notFound(i);
    }
    // Whether the hardware is HD is known only from the statuses just read, so the second
    // sub-channels need a pass of their own.
    if (IsHD()) {
        const auto count = static_cast<std::int32_t>(FAmplList.size());
        for (std::int32_t i = 0; i < count; ++i) {
            auto entry = std::make_unique<TKVAmplStatus>(this, i, 1);
            TKVAmplStatus* ampl = entry.get();
            // Each second entry lands right behind its first: slot 0 goes to position 1, slot 1 to
            // position 3. This relies on going upwards with the count taken before the first
            // insert. These entries stay out of the master list.
            FAmplList.insert(FAmplList.begin() + (2 * i + 1), std::move(entry));
            if (ampl->ReadStatus(false) != devices::DaqResultOk)
                notFound(i);
        }
    }
    return devices::DaqResultOk;
}

void TKVAmplModule::BuildAmplOutList()
{
    // The entry stays in the list even when no type 7 module answers, which is why HasAOExt looks
    // at the module type as well as at the list.
    auto entry = std::make_unique<TKVAmplStatus>(this, AmplOutChannel, 0);
    TKVAmplStatus* ampl = entry.get();
    FAmplOutList.push_back(std::move(entry));
    std::lock_guard<std::recursive_mutex> build(ampl->BuildSync());
    if (ampl->ReadStatus(false) != devices::DaqResultOk || ampl->ModuleType() != 7)
        ampl->ClearStatus();
}

bool TKVAmplModule::SupportsAmplifiers()
{
    const std::int32_t id = DeviceID();
    return id == 4 || id == 7 || id == 102 || id == 110 || id == 200 || id == 202;
}

bool TKVAmplModule::SupportsAOAmplifiers()
{
    const std::int32_t id = DeviceID();
    if (id == 4)
        return true;
    if (id == 7 || id == 110)
        return FPGA() && FPGA()->SupportInVersion(QStringLiteral("6.6.4.75"));
    return false;
}

bool TKVAmplModule::IsHD() const
{
    // One entry with more than one channel makes the whole module count as HD; an empty list does
    // not.
    return std::any_of(FAmplList.begin(), FAmplList.end(),
                       [](const auto& AEntry) { return AEntry->NoOfChannels() > 1; });
}

bool TKVAmplModule::HasAOExt() const
{
    return !FAmplOutList.empty() && FAmplOutList.front()->AmplStrucPtr()->ModuleType == 7;
}

TKVAmplStatus* TKVAmplModule::AOExt() const
{
    // The entry still belongs to FAmplOutList, so the pointer ends with the next DeinitConnection.
    return HasAOExt() ? FAmplOutList.front().get() : nullptr;
}

int TKVAmplModule::FindAO1() const
{
    // When nothing matches, the result is the list size and not -1, so it must be compared with
    // the size before it is used as an index.
    for (std::size_t i = 0; i < FAmplList.size(); ++i)
        if (FAmplList[i]->AmplStrucPtr()->ModuleType == 40)
            return static_cast<int>(i);
    return static_cast<int>(FAmplList.size());
}

TKVAmplStatus* TKVAmplModule::FindAmplStatus(std::int32_t AChannelIndex, std::int32_t ASubChannelIndex) const
{
    for (const auto& entry : FAmplList)
        if (entry->ChannelIndex() == AChannelIndex && entry->SubChannelIndex() == ASubChannelIndex)
            return entry.get();
    return nullptr;
}

void TKVAmplModule::ClearCalFactors()
{
    for (const auto& entry : FAmplList)
        entry->ClearCalFactors();
    for (const auto& entry : FAmplOutList)
        entry->ClearCalFactors();
}

void TKVAmplModule::SetMaxAmplCnt(std::int32_t AMaxAmplCnt)
{
    FreeEntriesSafely([&]() {
        // Counts entries, not modules. Going from the back keeps the remaining positions valid,
        // and a negative maximum is treated as 0, which removes them all.
        for (auto i = static_cast<std::int32_t>(FAmplList.size()) - 1; i >= std::max(AMaxAmplCnt, 0); --i) {
            TKVAmplStatus* ampl = FAmplList[static_cast<std::size_t>(i)].get();
            // The master list holds the same objects at other positions: the entry itself goes.
            FMasterAmplList.erase(std::remove(FMasterAmplList.begin(), FMasterAmplList.end(), ampl),
                                  FMasterAmplList.end());
            FAmplList.erase(FAmplList.begin() + i);
        }
    });
    FMaxAIModules = IsHD() ? AMaxAmplCnt / 2 : AMaxAmplCnt;
}

std::int32_t TKVAmplModule::SetADCMode(std::int32_t ASR, bool ABroadcast)
{
    // The limits belong to the higher mode: 51199 gives 1, 51200 gives 2 and 102400 gives 3.
    const std::uint8_t mode = ASR < 51200 ? 1 : (ASR < 102400 ? 2 : 3);
    if (ABroadcast)
        return SendBroadcastCmd(197, mode, 0);
    std::int32_t result = devices::DaqResultOk;
    for (TKVAmplStatus* ampl : FMasterAmplList)
        result = ampl->SetADCMode(mode);
    return result;
}

std::int32_t TKVAmplModule::SendBroadcastCmd(std::uint8_t ACmd, std::uint8_t AData, std::int32_t AWaitMs)
{
    return SendBroadcastAmplCmd(ACmd, QByteArray(1, static_cast<char>(AData)), AWaitMs);
}

std::int32_t TKVAmplModule::SendAsyncBroadcastCmd(std::uint8_t ACmd, std::uint8_t AData)
{
    // A null entry marks the command as a broadcast; SendQueued passes it to SendBroadcastAmplCmd.
    return FAsyncAmplSendThread->AddCmd(nullptr, ACmd, QByteArray(1, static_cast<char>(AData)));
}

std::int32_t TKVAmplModule::SendAsyncBroadcastField(std::uint8_t ACmd, std::int32_t AValue,
                                                    std::uint8_t devices::TKVAmplStatusStruc::*AField)
{
    // Checked before the narrowing cast, which would turn 256 into 0.
    if (AValue < 0 || AValue > 255)
        throw core::ERangeError(QStringLiteral("Range check error"));
    const std::int32_t result = SendAsyncBroadcastCmd(ACmd, static_cast<std::uint8_t>(AValue));
    // Both copies of the status take the value as soon as the command is queued, before the worker
    // has sent it. A failed send is only reported and does not restore them.
    if (result == devices::DaqResultOk)
        for (const auto& entry : FAmplList) {
            entry->AmplStrucPtr()->*AField = static_cast<std::uint8_t>(AValue);
            entry->AmplStrucOnModulePtr()->*AField = static_cast<std::uint8_t>(AValue);
        }
    return result;
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_SetShuntAll(std::int32_t AShunt)
{
    return SendAsyncBroadcastField(181, AShunt, &devices::TKVAmplStatusStruc::BridgeShunt);
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_SetShortAll(std::int32_t AShort)
{
    return SendAsyncBroadcastField(183, AShort, &devices::TKVAmplStatusStruc::BridgeShort);
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_SetChargeGeneratorAll(std::int32_t ADoSetGen)
{
    return SendAsyncBroadcastField(210, ADoSetGen, &devices::TKVAmplStatusStruc::CHGInjection);
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_SetSelftestAll(std::int32_t ADoSelftest)
{
    return SendAsyncBroadcastField(245, ADoSelftest, &devices::TKVAmplStatusStruc::SelfCheck);
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_DoChargeReset()
{
    return SendAsyncBroadcastCmd(214, 0);
}

std::int32_t TKVAmplModule::SendAsyncBroadcast_SetExtCalRef(bool AExtCalRefOn)
{
    // With no entry that supports the reference, nothing is queued and the call still succeeds; an
    // empty list behaves the same.
    const bool any = std::any_of(FAmplList.begin(), FAmplList.end(),
                                 [](const auto& AEntry) { return AEntry->SupportsExtCalRef(); });
    if (!any)
        return devices::DaqResultOk;
    QByteArray data;
    data.append(static_cast<char>(AExtCalRefOn ? 1 : 0));
    data.append(char(1));
    return FAsyncAmplSendThread->AddCmd(nullptr, 218, data);
}

std::int32_t TKVAmplModule::SendBroadcastAmplCmd(std::uint8_t ACmd, const QByteArray& AData, std::int32_t AWaitMs)
{
    // Held over the whole sequence, so that no other command slips in between selecting a
    // sub-channel and sending to it.
    std::lock_guard<std::recursive_mutex> lock(AmplSync());
    if (!IsHD())
        return SendAmplCmd(AmplBroadcastChannel, ACmd, AData, AWaitMs, true);
    // On HD hardware the command goes out twice, once per sub-channel, with a select before each.
    // All four frames wait 10 ms longer than asked, so a wait of 0 takes about 40 ms in total.
    // After success sub-channel 1 remains selected.
    const std::int32_t wait = AWaitMs + 10;
    SelectSubChannelAll(0, wait);
    std::int32_t result = SendAmplCmd(AmplBroadcastChannel, ACmd, AData, wait, true);
    if (result == devices::DaqResultOk) {
        SelectSubChannelAll(1, wait);
        result = SendAmplCmd(AmplBroadcastChannel, ACmd, AData, wait, true);
    }
    return result;
}

std::int32_t TKVAmplModule::SelectSubChannelAll(std::uint8_t ASubChannel, std::int32_t AWaitMs)
{
    const std::int32_t result =
        SendAmplCmd(AmplBroadcastChannel, 229, QByteArray(1, static_cast<char>(ASubChannel)), AWaitMs, true);
    // The broadcast switches all modules at once, so each entry is told which sub-channel is now
    // active.
    for (const auto& entry : FAmplList)
        entry->SetActiveSubChannel(ASubChannel);
    return result;
}

// ---- queue thread ------------------------------------------------------------------------------

TAsyncAmplSendThread::TAsyncAmplSendThread() = default;

TAsyncAmplSendThread::~TAsyncAmplSendThread()
{
    {
        // Set under the event lock, so the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(FEventLock);
        FStopHandle = true;
    }
    FEventSignal.notify_all();
    WaitFor();
}

// Queues a command and returns without waiting for the bus; DaqResultOk means queued, not sent. If
// shunt 1 and then shunt 0 are set before the worker gets to them, one command 181 remains, with
// data 0 and at its old place in the queue.
std::int32_t TAsyncAmplSendThread::AddCmd(TKVAmplStatus* AAmpl, std::uint8_t ACmd, const QByteArray& AData)
{
    {
        std::lock_guard<std::recursive_mutex> lock(SyncThread());
        // A waiting command for the same entry and code takes the new data, even on a full queue.
        const auto waiting = std::find_if(FAsyncCmdList.begin(), FAsyncCmdList.end(), [&](const auto& ACommand) {
            return ACommand->Ampl == AAmpl && ACommand->Cmd == ACmd;
        });
        if (waiting != FAsyncCmdList.end()) {
            (*waiting)->Data = AData;
        } else {
            VELMORA_ASSERT(FAsyncCmdList.size() < static_cast<std::size_t>(AmplAsyncQueueLimit));
            auto command = std::make_unique<TAsyncAmplCmd>();
            command->Ampl = AAmpl;
            command->Cmd = ACmd;
            command->Data = AData;
            FAsyncCmdList.push_back(std::move(command));
        }
    }
    {
        // Several calls may share one wake-up: the flag holds no count, and SendQueued empties the
        // queue each time.
        std::lock_guard<std::mutex> lock(FEventLock);
        FExecuteHandle = true;
    }
    FEventSignal.notify_all();
    return devices::DaqResultOk;
}

std::int32_t TAsyncAmplSendThread::GetCmd(TKVAmplStatus*& AAmpl, std::uint8_t& ACmd, QByteArray& AData)
{
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    AData.clear();
    // On an empty queue AAmpl and ACmd keep the caller's values; only AData has been cleared.
    if (FAsyncCmdList.empty())
        return devices::DaqResultNoMoreEntries;
    const std::unique_ptr<TAsyncAmplCmd> command = std::move(FAsyncCmdList.front());
    FAsyncCmdList.pop_front();
    AAmpl = command->Ampl;
    ACmd = command->Cmd;
    AData = command->Data;
    return devices::DaqResultOk;
}

void TAsyncAmplSendThread::ClearCmdList()
{
    // Reaches only waiting commands. One the worker has already taken still goes out, so
    // FreeEntriesSafely takes the bus lock first.
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    FAsyncCmdList.clear();
}

int TAsyncAmplSendThread::QueuedCount()
{
    // A command being sent has already left the queue and is not counted.
    std::lock_guard<std::recursive_mutex> lock(SyncThread());
    return static_cast<int>(FAsyncCmdList.size());
}

void TAsyncAmplSendThread::Execute()
{
    for (;;) {
        bool execute = false;
        {
            std::unique_lock<std::mutex> lock(FEventLock);
            // Testing the flags catches a signal given before the wait began and ignores spurious
            // wake-ups.
            FEventSignal.wait(lock, [this]() { return FExecuteHandle || FStopHandle; });
            execute = FExecuteHandle;
            // Sending comes before stopping: if both flags are set, the queue is worked off first
            // and the next round ends the thread.
            if (execute)
                FExecuteHandle = false;
            else
                FStopHandle = false;
        }
        if (!execute)
            return;
        SendQueued();
    }
}

void TAsyncAmplSendThread::SendQueued()
{
    if (!FModules)
        return;
    // The bus lock is released after each command, which lets other threads use the bus while a
    // long queue is being sent.
    for (;;) {
        QString failure;
        {
            // Held from taking the command to the end of its exchange (see the class comment).
            std::lock_guard<std::recursive_mutex> bus(FModules->AmplSync());
            TKVAmplStatus* ampl = nullptr;
            std::uint8_t cmd = 0;
            QByteArray data;
            if (GetCmd(ampl, cmd, data) != devices::DaqResultOk)
                return;
            const std::int32_t result =
                ampl ? ampl->SendCmd(cmd, data, 0, false) : FModules->SendBroadcastAmplCmd(cmd, data, 0);
            // The text is built while the bus lock is still held, because the entry may be freed
            // once it is released. The report itself is made after that.
            if (result != devices::DaqResultOk)
                failure = QStringLiteral("ChInd=") + QString::number(ampl ? ampl->ChannelIndex() : AmplBroadcastChannel)
                    + QStringLiteral(", Cmd=") + AmplCmdText(cmd);
        }
        // A failed command is reported once and dropped; the rest of the queue still goes out.
        if (!failure.isEmpty())
            FModules->ReportDeveloper(QStringLiteral("TAsyncAmplSendThread.Execute"), failure);
    }
}

} // namespace velmora::amplifiers
