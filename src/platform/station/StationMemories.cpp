// The bindings of the simulated devices' memories to their files in the station's memory folder.
#include "platform/station/StationMemories.h"

#include "platform/station/StationAdapters.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedBatteryPack.h"
#include "platform/station/usb/SimulatedBridgeChip.h"
#include "platform/station/usb/SimulatedEeprom.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace velmora::platform::station {

namespace {

QByteArray StationMemoriesBytes32(std::uint32_t AValue)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>(AValue >> (8 * i)));
    return bytes;
}

bool StationMemoriesTake32(const QByteArray& ABytes, std::uint32_t& AValue)
{
    if (ABytes.size() != 4)
        return false;
    AValue = 0;
    for (int i = 0; i < 4; ++i)
        AValue |= std::uint32_t(static_cast<std::uint8_t>(ABytes[i])) << (8 * i);
    return true;
}

template <std::size_t N>
QByteArray StationMemoriesArrayBytes(const std::array<std::uint8_t, N>& AArray)
{
    return QByteArray(reinterpret_cast<const char*>(AArray.data()), qsizetype(N));
}

template <std::size_t N>
void StationMemoriesTakeArray(const QByteArray& ABytes, std::array<std::uint8_t, N>& AArray)
{
    if (ABytes.size() == qsizetype(N))
        std::memcpy(AArray.data(), ABytes.constData(), N);
}

} // namespace

// The modules on one bus: the memory of the module plugged in each slot now.
struct TStationMemories::TBusState {
    std::mutex Lock;
    std::map<std::int32_t, std::shared_ptr<TStationDeviceMemory>> Slots;
};

TStationMemories::TStationMemories(QString AFolder) : FStore(std::make_shared<TStationMemoryStore>(std::move(AFolder))) {}

TStationMemories::~TStationMemories()
{
    Release();
}

QString TStationMemories::ModuleSerialName(std::uint32_t ASerial)
{
    return QStringLiteral("Module-") + QString::number(ASerial, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

QString TStationMemories::ChipSerialName(const std::array<std::uint8_t, 8>& ARom)
{
    return QStringLiteral("TEDS-") + QString::fromLatin1(StationMemoriesArrayBytes(ARom).toHex().toUpper());
}

bool TStationMemories::KeepEeprom(const QString& ASerial, TSimulatedEeprom& AEeprom)
{
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, ASerial);
    TSimulatedEeprom* eeprom = &AEeprom;
    memory->AddSection(QStringLiteral("Descriptor"), [eeprom]() { return eeprom->Image(); },
                       [eeprom](const QByteArray& AImage) {
                           // An image of another size is another device's: this one stays fresh.
                           if (AImage.size() == qsizetype(eeprom->Size()))
                               eeprom->Fill(AImage);
                       });
    const bool restored = memory->Restore();
    const int id = AEeprom.ChangeListeners().Add([memory]() { memory->Changed(); });
    std::lock_guard<std::mutex> lock(FLock);
    FDetach.push_back([eeprom, id]() { eeprom->ChangeListeners().Remove(id); });
    return restored;
}

bool TStationMemories::KeepBitstream(const QString& ASerial, TSimulatedBridgeChip& AChip)
{
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, QStringLiteral("Bitstream-") + ASerial);
    TSimulatedBridgeChip* chip = &AChip;
    memory->AddSection(QStringLiteral("Flash"), [chip]() { return chip->FlashImage(); },
                       [chip](const QByteArray& AImage) { chip->RestoreFlash(AImage); });
    const bool restored = memory->Restore();
    const int id = AChip.FlashListeners().Add([memory]() { memory->Changed(); });
    std::lock_guard<std::mutex> lock(FLock);
    FDetach.push_back([chip, id]() { chip->FlashListeners().Remove(id); });
    return restored;
}

bool TStationMemories::KeepOneWireLine(const std::shared_ptr<TSimOneWireLine>& ALine)
{
    if (!ALine || !ALine->Chip())
        return false;
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::weak_ptr<TSimOneWireLine>& kept : FLines)
        if (kept.lock() == ALine)
            return false; // followed already
    const TSimOneWireChip state = ALine->ChipState();
    if (state.Kind == TSimOneWireKind::Serial)
        return false; // nothing to keep but the ROM code
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, ChipSerialName(state.Rom));
    const std::weak_ptr<TSimOneWireLine> line = ALine;
    memory->AddSection(
        QStringLiteral("Memory"),
        [line]() {
            const auto owner = line.lock();
            return owner ? owner->ChipState().Memory : QByteArray();
        },
        [ALine](const QByteArray& AImage) {
            ALine->UpdateChip([&AImage](TSimOneWireChip& AChip) {
                if (AImage.size() == AChip.Memory.size())
                    AChip.Memory = AImage;
            });
        });
    memory->AddSection(
        QStringLiteral("Registers"),
        [line]() {
            const auto owner = line.lock();
            if (!owner)
                return QByteArray();
            const TSimOneWireChip chip = owner->ChipState();
            return StationMemoriesArrayBytes(chip.AppRegister) + QByteArray(1, chip.AppLocked ? '\1' : '\0')
                   + StationMemoriesArrayBytes(chip.Secret);
        },
        [ALine](const QByteArray& AImage) {
            if (AImage.size() != 17)
                return;
            ALine->UpdateChip([&AImage](TSimOneWireChip& AChip) {
                StationMemoriesTakeArray(AImage.left(8), AChip.AppRegister);
                AChip.AppLocked = AImage[8] != '\0';
                StationMemoriesTakeArray(AImage.mid(9), AChip.Secret);
            });
        });
    const bool restored = memory->Restore();
    const int id = ALine->ChipListeners().Add([memory]() { memory->Changed(); });
    FDetach.push_back([line, id]() {
        if (const auto owner = line.lock())
            owner->ChipListeners().Remove(id);
    });
    FLines.push_back(ALine);
    return restored;
}

void TStationMemories::KeepBatteryPack(const QString& ASerial, TSimulatedBatteryPack& APack)
{
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, QStringLiteral("Battery-") + ASerial);
    TSimulatedBatteryPack* pack = &APack;
    memory->AddSection(QStringLiteral("Kept"), [pack]() { return pack->KeptImage(); },
                       [pack](const QByteArray& AImage) { pack->RestoreKeptImage(AImage); });
    memory->Restore();
    const int id = APack.ChangeListeners().Add([memory]() { memory->Changed(); });
    std::lock_guard<std::mutex> lock(FLock);
    FDetach.push_back([pack, id]() { pack->ChangeListeners().Remove(id); });
}

bool TStationMemories::KeepAdapterController(const QString& AName, const std::shared_ptr<TStationAdapter>& AAdapter)
{
    if (!AAdapter)
        return false;
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, QStringLiteral("Adapter-") + AName);
    const std::weak_ptr<TStationAdapter> adapter = AAdapter;
    memory->AddSection(
        QStringLiteral("Controller"),
        [adapter]() {
            const auto owner = adapter.lock();
            return owner ? owner->KeptImage() : QByteArray();
        },
        [adapter](const QByteArray& AImage) {
            if (const auto owner = adapter.lock())
                owner->RestoreKeptImage(AImage);
        });
    const bool restored = memory->Restore();
    AAdapter->SetOnKeptChanged([memory]() { memory->Changed(); });
    std::lock_guard<std::mutex> lock(FLock);
    FDetach.push_back([adapter]() {
        if (const auto owner = adapter.lock())
            owner->SetOnKeptChanged(nullptr);
    });
    return restored;
}

void TStationMemories::KeepAmplBus(TSimulatedAmplBus& ABus)
{
    auto state = std::make_shared<TBusState>();
    TSimulatedAmplBus* bus = &ABus;
    const std::shared_ptr<TStationMemoryStore> store = FStore;
    // The lines of the plugged modules, bound once the bus's lock is released.
    auto pendingLines = std::make_shared<std::vector<std::shared_ptr<TSimOneWireLine>>>();
    auto pendingLock = std::make_shared<std::mutex>();
    ABus.SetModuleRestorer([state, bus, store, pendingLines, pendingLock](std::int32_t ASlot, TSimAmplModule& AModule) {
        auto memory = std::make_shared<TStationDeviceMemory>(store, ModuleSerialName(AModule.Serial));
        memory->AddSection(QStringLiteral("Eeprom"), [bus, ASlot]() {
            const std::optional<TSimAmplModule> module = bus->Module(ASlot);
            return module ? StationMemoriesArrayBytes(module->Memory.Eeprom) : QByteArray();
        }, nullptr);
        memory->AddSection(QStringLiteral("Serial"), [bus, ASlot]() {
            const std::optional<TSimAmplModule> module = bus->Module(ASlot);
            return module ? StationMemoriesBytes32(module->Serial) : QByteArray();
        }, nullptr);
        memory->AddSection(QStringLiteral("HWVersion"), [bus, ASlot]() {
            const std::optional<TSimAmplModule> module = bus->Module(ASlot);
            return module ? StationMemoriesBytes32(module->HWVersion) : QByteArray();
        }, nullptr);
        memory->AddSection(QStringLiteral("FWVersion"), [bus, ASlot]() {
            const std::optional<TSimAmplModule> module = bus->Module(ASlot);
            return module ? StationMemoriesBytes32(module->FWVersion) : QByteArray();
        }, nullptr);
        // Put back here, on the module being plugged (the bus is locked: the sections' readers
        // above must not run now).
        if (const std::optional<TStationMemorySections> sections = store->Load(memory->Serial())) {
            if (const auto it = sections->find(QStringLiteral("Eeprom")); it != sections->end())
                StationMemoriesTakeArray(it->second, AModule.Memory.Eeprom);
            if (const auto it = sections->find(QStringLiteral("Serial")); it != sections->end())
                StationMemoriesTake32(it->second, AModule.Serial);
            if (const auto it = sections->find(QStringLiteral("HWVersion")); it != sections->end())
                StationMemoriesTake32(it->second, AModule.HWVersion);
            // The firmware it was last given (files of older runs have no such section).
            std::uint32_t firmware = 0;
            if (const auto it = sections->find(QStringLiteral("FWVersion"));
                it != sections->end() && StationMemoriesTake32(it->second, firmware))
                AModule.FWVersion = static_cast<std::uint16_t>(firmware);
        }
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Slots[ASlot] = memory;
        }
        std::lock_guard<std::mutex> lock(*pendingLock);
        for (const auto& line : AModule.TedsLines)
            if (line)
                pendingLines->push_back(line);
    });
    // A slot's memory changed (or a module was plugged): its file follows; the chips on its
    // inputs are taken on as the module arrives.
    const int id = ABus.MemoryListeners().Add([this, state, bus, pendingLines, pendingLock](std::int32_t ASlot) {
        std::vector<std::shared_ptr<TSimOneWireLine>> lines;
        {
            std::lock_guard<std::mutex> lock(*pendingLock);
            lines.swap(*pendingLines);
        }
        for (const auto& line : lines)
            KeepOneWireLine(line);
        std::shared_ptr<TStationDeviceMemory> memory;
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            const auto it = state->Slots.find(ASlot);
            if (it != state->Slots.end())
                memory = it->second;
        }
        if (memory && bus->Module(ASlot))
            memory->Changed();
    });
    std::lock_guard<std::mutex> lock(FLock);
    FDetach.push_back([bus, id]() {
        bus->SetModuleRestorer(nullptr);
        bus->MemoryListeners().Remove(id);
    });
}

// ---- EtherCAT slaves

namespace {

Q_LOGGING_CATEGORY(StationEthercatMemoryLog, "velmora.platform.station.ethercat", QtWarningMsg)

// "VECO", the format version, the entry count, then each entry's index, sub-index, name, type, bit
// length, access and value.
constexpr quint32 StationEthercatEntriesMagic = 0x5645434F;
constexpr quint32 StationEthercatEntriesVersion = 1;

// What a module stores of its dictionary: its version strings and the objects of its settings,
// identity and calibration. Everything else (process-data assignment, command slots) the master
// sets up again at every start.
bool StationEthercatKeptObject(std::uint16_t AIndex)
{
    return AIndex == 0x1009 || AIndex == 0x100A || (AIndex >= 0x8000 && AIndex <= 0x8FFF);
}

QByteArray StationSiiImage(const TSimulatedEthercatSlave& ASlave)
{
    QByteArray image;
    image.reserve(SiiWordCount * 2);
    for (int w = 0; w < SiiWordCount; ++w) {
        const std::uint16_t word = ASlave.SiiWord(static_cast<std::uint16_t>(w));
        image.append(static_cast<char>(word & 0xFF));
        image.append(static_cast<char>(word >> 8));
    }
    return image;
}

} // namespace

QString TStationMemories::EthercatSerialName(std::uint32_t AProductCode, std::uint32_t ASerial)
{
    return QStringLiteral("EtherCAT-%1-%2")
        .arg(QString::number(AProductCode, 16).rightJustified(8, QLatin1Char('0')).toUpper(),
             QString::number(ASerial, 16).rightJustified(8, QLatin1Char('0')).toUpper());
}

QByteArray TStationMemories::EncodeEthercatEntries(const TSimulatedEthercatSlave& ASlave)
{
    std::vector<std::tuple<std::uint16_t, std::uint8_t, TSimulatedCoeEntry>> kept;
    for (const auto& [index, object] : ASlave.Dictionary())
        if (StationEthercatKeptObject(index))
            for (const auto& [sub, entry] : object.Entries)
                kept.emplace_back(index, sub, entry);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << StationEthercatEntriesMagic << StationEthercatEntriesVersion << quint32(kept.size());
    for (const auto& [index, sub, entry] : kept)
        out << quint16(index) << quint8(sub) << entry.Name << quint16(entry.DataType) << quint16(entry.BitLength)
            << quint16(entry.Access) << entry.Value;
    return bytes;
}

bool TStationMemories::RestoreEthercatEntries(TSimulatedEthercatSlave& ASlave, const QByteArray& ABytes)
{
    QDataStream in(ABytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != StationEthercatEntriesMagic || version != StationEthercatEntriesVersion
        || count > 65536)
        return false;
    std::vector<std::tuple<std::uint16_t, std::uint8_t, TSimulatedCoeEntry>> entries;
    for (quint32 i = 0; i < count; ++i) {
        quint16 index = 0;
        quint8 sub = 0;
        quint16 type = 0;
        quint16 bits = 0;
        quint16 access = 0;
        TSimulatedCoeEntry entry;
        in >> index >> sub >> entry.Name >> type >> bits >> access >> entry.Value;
        if (in.status() != QDataStream::Ok || !StationEthercatKeptObject(index))
            return false;
        entry.DataType = type;
        entry.BitLength = bits;
        entry.Access = access;
        entries.emplace_back(index, sub, std::move(entry));
    }
    if (!in.atEnd())
        return false;
    for (const auto& [index, sub, entry] : entries)
        ASlave.SetEntry(index, sub, entry);
    return true;
}

bool TStationMemories::KeepEthercatSlave(TSimulatedEthercatSlave& ASlave)
{
    const QString name = EthercatSerialName(ASlave.ProductCode(), ASlave.Identity().SerialNumber);
    auto memory = std::make_shared<TStationDeviceMemory>(FStore, name);
    TSimulatedEthercatSlave* slave = &ASlave;
    memory->AddSection(QStringLiteral("SII"), [slave]() { return StationSiiImage(*slave); },
                       [slave, name](const QByteArray& AImage) {
                           if (AImage.size() != SiiWordCount * 2) {
                               qCWarning(StationEthercatMemoryLog,
                                         "Device memory file %s holds an EEPROM of another size; the device keeps its own.",
                                         qPrintable(name));
                               return;
                           }
                           for (int w = 0; w < SiiWordCount; ++w)
                               slave->SetSiiWord(static_cast<std::uint16_t>(w),
                                                 static_cast<std::uint16_t>(static_cast<std::uint8_t>(AImage[2 * w])
                                                                            | (static_cast<std::uint8_t>(AImage[2 * w + 1]) << 8)));
                       });
    memory->AddSection(QStringLiteral("CoE"), [slave]() { return EncodeEthercatEntries(*slave); },
                       [slave, name](const QByteArray& ABytes) {
                           if (!RestoreEthercatEntries(*slave, ABytes))
                               qCWarning(StationEthercatMemoryLog,
                                         "Device memory file %s holds a dictionary that does not read back; the device keeps its own.",
                                         qPrintable(name));
                       });
    const bool restored = memory->Restore();
    const int id = ASlave.StoreListeners().Add([memory](std::uint16_t AIndex) {
        if (AIndex == SimulatedSiiChanged || StationEthercatKeptObject(AIndex))
            memory->Changed();
    });
    std::lock_guard<std::mutex> lock(FLock);
    FEthercatDetach.push_back([slave, id]() { slave->StoreListeners().Remove(id); });
    return restored;
}

void TStationMemories::ReleaseEthercatSlaves()
{
    std::vector<std::function<void()>> detach;
    {
        std::lock_guard<std::mutex> lock(FLock);
        detach.swap(FEthercatDetach);
    }
    for (const auto& d : detach)
        d();
}

void TStationMemories::Release()
{
    ReleaseEthercatSlaves();
    std::vector<std::function<void()>> detach;
    {
        std::lock_guard<std::mutex> lock(FLock);
        detach.swap(FDetach);
        FLines.clear();
    }
    for (auto it = detach.rbegin(); it != detach.rend(); ++it)
        (*it)();
}

} // namespace velmora::platform::station
