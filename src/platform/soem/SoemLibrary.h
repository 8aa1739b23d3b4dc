// The EtherCAT master library as the program sees it: the records it shares with the library by
// memory (byte-exact where they travel as bytes), the signatures of the functions the program calls,
// and the loader that opens the library file and resolves its exports by name. One loader is
// installed per process; on this machine it is the simulated station's library.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora::platform::soem {

// ---- Records shared with the library ------------------------------------------------------------

#pragma pack(push, 1)
struct TEC_SM {
    std::uint16_t StartAddr;
    std::uint16_t SMlength;
    std::uint32_t SMflags;
};
struct TEC_FMMU {
    std::uint32_t LogStart;
    std::uint16_t LogLength;
    std::uint8_t LogStartbit;
    std::uint8_t LogEndbit;
    std::uint16_t PhysStart;
    std::uint8_t PhysStartBit;
    std::uint8_t FMMUtype;
    std::uint8_t FMMUactive;
    std::uint8_t unused1;
    std::uint16_t unused2;
};
#pragma pack(pop)
static_assert(sizeof(TEC_SM) == 8 && sizeof(TEC_FMMU) == 16);

using TEC_PO2SOConfig = std::int32_t (*)(std::uint16_t ASlave);

// One slave of the chain (entry 0 of the array stands for all slaves).
struct TEC_Slave {
    std::uint16_t state;
    std::uint16_t ALstatuscode;
    std::uint16_t configadr;
    std::uint16_t aliasadr;
    std::uint32_t eep_man;
    std::uint32_t eep_id;
    std::uint32_t eep_rev;
    std::uint16_t Itype;
    std::uint16_t Dtype;
    std::uint16_t Obits;
    std::uint32_t Obytes;
    std::uint8_t* outputs;
    std::uint8_t Ostartbit;
    std::uint16_t Ibits;
    std::uint32_t Ibytes;
    std::uint8_t* inputs;
    std::uint8_t Istartbit;
    TEC_SM SM[8];
    std::uint8_t SMtype[8];
    TEC_FMMU FMMU[4];
    std::uint8_t FMMU0func;
    std::uint8_t FMMU1func;
    std::uint8_t FMMU2func;
    std::uint8_t FMMU3func;
    std::uint16_t mbx_l;
    std::uint16_t mbx_wo;
    std::uint16_t mbx_rl;
    std::uint16_t mbx_ro;
    std::uint16_t mbx_proto;
    std::uint8_t mbx_cnt;
    std::uint8_t hasdc;
    std::uint8_t ptype;
    std::uint32_t physicalPortConfiguration;
    std::uint8_t topology;
    std::uint8_t activeports;
    std::uint8_t consumedports;
    std::uint16_t parent;
    std::uint8_t parentport;
    std::uint8_t entryport;
    std::int32_t DCrtA;
    std::int32_t DCrtB;
    std::int32_t DCrtC;
    std::int32_t DCrtD;
    std::int32_t pdelay;
    std::uint16_t DCnext;
    std::uint16_t DCprevious;
    std::int32_t DCcycle;
    std::int32_t DCshift;
    std::uint8_t DCactive;
    std::uint16_t configindex;
    std::uint16_t SIIindex;
    std::uint8_t eep_8byte;
    std::uint8_t eep_pdi;
    std::uint8_t CoEdetails;
    std::uint8_t FoEdetails;
    std::uint8_t EoEdetails;
    std::uint8_t SoEdetails;
    std::int16_t Ebuscurrent;
    std::uint8_t blockLRW;
    std::uint8_t group;
    std::uint8_t cmdGroup;
    std::uint8_t FMMUunused;
    std::uint8_t islost;
    std::uint8_t hascmd;
    TEC_PO2SOConfig PO2SOConfig;
    char name[41];
};
static_assert(sizeof(TEC_Slave) == 336);
static_assert(offsetof(TEC_Slave, SM) == 57 && offsetof(TEC_Slave, SMtype) == 121 && offsetof(TEC_Slave, FMMU) == 129);
static_assert(offsetof(TEC_Slave, mbx_l) == 198 && offsetof(TEC_Slave, physicalPortConfiguration) == 212);
static_assert(offsetof(TEC_Slave, parent) == 220 && offsetof(TEC_Slave, pdelay) == 240);
static_assert(offsetof(TEC_Slave, DCactive) == 256 && offsetof(TEC_Slave, eep_8byte) == 262);
static_assert(offsetof(TEC_Slave, Ebuscurrent) == 268 && offsetof(TEC_Slave, hascmd) == 275);
static_assert(offsetof(TEC_Slave, PO2SOConfig) == 280 && offsetof(TEC_Slave, name) == 288);

struct TEC_Group {
    std::uint32_t logstartaddr;
    std::uint32_t Obytes;
    std::uint8_t* outputs;
    std::uint32_t Ibytes;
    std::uint8_t* inputs;
    std::uint8_t hasdc;
    std::uint16_t DCnext;
    std::int16_t Ebuscurrent;
    std::uint8_t blockLRW;
    std::uint16_t nsegments;
    std::uint16_t Isegment;
    std::uint16_t Ioffset;
    std::uint16_t outputsWKC;
    std::uint16_t inputsWKC;
    std::uint8_t docheckstate;
    std::uint32_t IOsegment[64];
};
static_assert(sizeof(TEC_Group) == 312 && offsetof(TEC_Group, IOsegment) == 52 && offsetof(TEC_Group, docheckstate) == 50);

// One entry of the error ring.
struct TEC_Error {
    std::uint32_t TimeSec;
    std::uint32_t TimeUsec;
    std::uint8_t Signal;
    std::uint16_t Slave;
    std::uint16_t Index;
    std::uint8_t SubIdx;
    std::uint32_t Etype;
    std::int32_t AbortCode;
    std::int32_t Reserved;
};
static_assert(sizeof(TEC_Error) == 28 && offsetof(TEC_Error, Slave) == 10 && offsetof(TEC_Error, Etype) == 16);

constexpr int ErrorRingEntries = 65;
struct TEC_ERing {
    std::int16_t head; // next entry written
    std::int16_t tail; // next entry read; the ring is empty when head equals tail
    TEC_Error Error[ErrorRingEntries];
};
static_assert(sizeof(TEC_ERing) == 1824);

// Error types of the ring that the simulated library raises.
constexpr std::uint32_t EcErrTypeSdoError = 1;
constexpr std::uint32_t EcErrTypeFoeError = 5;
constexpr std::uint32_t EcErrTypeFoeBufferTooSmall = 6;

struct TEC_SM_CommType {
    std::uint8_t n;
    std::uint8_t nu1;
    std::uint8_t SMtype[8];
};
struct TEC_PDO_Assign {
    std::uint8_t n;
    std::uint8_t nu1;
    std::uint16_t index[256];
};
#pragma pack(push, 1)
struct TEC_PDO_Desc {
    std::uint8_t n;
    std::uint8_t nu1;
    std::uint32_t PDO[256];
};
#pragma pack(pop)
struct TEC_EEPROM_SM {
    std::uint16_t Startpos;
    std::uint8_t nSM;
    std::uint8_t pad;
    std::uint16_t PhStart;
    std::uint16_t Plength;
    std::uint8_t Creg;
    std::uint8_t Sreg;
    std::uint8_t Activate;
    std::uint8_t PDIctrl;
};
struct TEC_EEPROM_FMMU {
    std::uint16_t Startpos;
    std::uint8_t nFMMU;
    std::uint8_t FMMU0;
    std::uint8_t FMMU1;
    std::uint8_t FMMU2;
    std::uint8_t FMMU3;
    std::uint8_t pad;
};
static_assert(sizeof(TEC_SM_CommType) == 10 && sizeof(TEC_PDO_Assign) == 514 && sizeof(TEC_PDO_Desc) == 1026);
static_assert(sizeof(TEC_EEPROM_SM) == 12 && sizeof(TEC_EEPROM_FMMU) == 8);

// The progress hook of file transfers: a method (code and object) called by the library.
using TEC_FOE_HookCode = std::int32_t (*)(void* AObject, void* AHookContext, std::uint16_t ASlave,
                                          std::uint32_t APacketNumber, std::uint32_t ADataSize,
                                          std::uint32_t ATotalSize);
struct TEC_FOE_Hook {
    TEC_FOE_HookCode Code;
    void* Object;
};
static_assert(sizeof(TEC_FOE_Hook) == 16);

#pragma pack(push, 1)
// The master's per-adapter context; every call that takes a context gets its address.
struct TECX_Context {
    void* port;                  // the library's port record (opaque)
    TEC_Slave* slavelist;        // entry 0 stands for all slaves
    std::int32_t* slavecount;    // a 32-bit count followed by 4 zero bytes
    std::int32_t maxslave;       // capacity of slavelist (200)
    TEC_Group* grouplist;
    std::int32_t maxgroup;       // capacity of grouplist (32)
    std::uint8_t* esibuf;        // 4096 bytes
    std::uint32_t* esimap;       // 128 words
    std::uint16_t esislave;
    TEC_ERing* elist;
    std::uint8_t* ecaterror;     // set when an error is queued
    std::uint16_t DCtO;
    std::uint16_t DCl;
    std::int64_t* DCtime;
    TEC_SM_CommType* SMcommtype;
    TEC_PDO_Assign* PDOassign;
    TEC_PDO_Desc* PDOdesc;
    TEC_EEPROM_SM* eepSM;
    TEC_EEPROM_FMMU* eepFMMU;
    char* NICName;
    void* HookContext;           // handed back to the file-access hook
    std::uint16_t* PosNumActiveSlaves;
    std::uint16_t* BRDStatus;
    std::uint16_t* NumActiveSlaves;
    TEC_FOE_Hook FOEhook;
};

// Object dictionary: the object list and the entry list, 128 items each.
constexpr int ODListItems = 128;
constexpr int ODNameChars = 41;
struct TEC_ODlist {
    std::uint16_t Slave;
    std::uint16_t Entries;
    std::uint16_t Index[ODListItems];
    std::uint16_t DataType[ODListItems];
    std::uint8_t ObjectCode[ODListItems];
    std::uint8_t MaxSub[ODListItems];
    char Name[ODListItems][ODNameChars];
};
struct TEC_OElist {
    std::uint16_t Entries;
    std::uint8_t ValueInfo[ODListItems];
    std::uint16_t DataType[ODListItems];
    std::uint16_t BitLength[ODListItems];
    std::uint16_t ObjAccess[ODListItems];
    char Name[ODListItems][ODNameChars];
};

// Cyclic message records.
struct TEC_TimeRegInfo {
    std::uint8_t Group;
    std::uint16_t CurrentSample;
    std::uint8_t BurstControlValues[256];
};
struct TEC_MarokinMsgInfo {
    std::int32_t NumOfEmptyMsgs;
    std::uint32_t MinMsgDelay;
    std::uint16_t EmptyMsgSize;
    std::uint8_t ActiveGroups[32];
    std::uint32_t MsgDelay[32];
    std::uint32_t NumOfSamples[32];
    std::uint32_t MsgDivider[32];
    std::uint8_t TakeTime[32];
    std::uint8_t TakeTimeSample[32];
    TEC_TimeRegInfo TimeRegInfo;
    std::uint8_t FetchStatus;
};
struct TEC_MarokinMsgOutputInfo {
    std::uint8_t GroupLength;
    std::uint32_t* CurrentSample;
    std::uint32_t* NumOfSamples;
    std::uint8_t* Group;
    std::uint8_t* OutputBuffers;
};
// What soem_recv_pdo_packet says of a frame it hands over, in the library's binary layout: the
// frame's time in ns (byte 0) and the performance counter when it came (8), its sample count (16),
// the number of slaves that answered (20), the datagram bytes (24), the group (26), the start flag
// (27: 1 on the frames that carry the start and sample times), and a slave whose link state the
// frame reports (28: 1-based position, 0 for none; 29: its state, 0 when it did not answer).
struct TEC_PdoPacketDesc {
    std::int64_t Time;
    std::uint64_t Counter;
    std::int32_t NumOfSamples;
    std::uint16_t SlavesAnswered;
    std::uint8_t Reserved22[2];
    std::uint16_t Length;
    std::uint8_t Group;
    std::uint8_t StartFlag;
    std::uint8_t SlavePosition;
    std::uint8_t SlaveState;
};
#pragma pack(pop)

static_assert(sizeof(TECX_Context) == 182);
static_assert(offsetof(TECX_Context, maxslave) == 24 && offsetof(TECX_Context, esislave) == 56);
static_assert(offsetof(TECX_Context, elist) == 58 && offsetof(TECX_Context, DCtO) == 74);
static_assert(offsetof(TECX_Context, NICName) == 126 && offsetof(TECX_Context, FOEhook) == 166);
static_assert(sizeof(TEC_ODlist) == 6020 && offsetof(TEC_ODlist, Name) == 772);
static_assert(sizeof(TEC_OElist) == 6146 && offsetof(TEC_OElist, Name) == 898);
static_assert(sizeof(TEC_TimeRegInfo) == 259 && sizeof(TEC_MarokinMsgInfo) == 750);
static_assert(offsetof(TEC_MarokinMsgInfo, TimeRegInfo) == 490 && offsetof(TEC_MarokinMsgInfo, FetchStatus) == 749);
static_assert(sizeof(TEC_MarokinMsgOutputInfo) == 33);
static_assert(offsetof(TEC_PdoPacketDesc, Time) == 0 && offsetof(TEC_PdoPacketDesc, Counter) == 8);
static_assert(offsetof(TEC_PdoPacketDesc, StartFlag) == 27 && sizeof(TEC_PdoPacketDesc) == 30);
static_assert(offsetof(TEC_PdoPacketDesc, NumOfSamples) == 16 && offsetof(TEC_PdoPacketDesc, SlavesAnswered) == 20);
static_assert(offsetof(TEC_PdoPacketDesc, Length) == 24 && offsetof(TEC_PdoPacketDesc, Group) == 26);
static_assert(offsetof(TEC_PdoPacketDesc, SlavePosition) == 28 && offsetof(TEC_PdoPacketDesc, SlaveState) == 29);

// Capacities the master gives its context.
constexpr int EcMaxSlave = 200;
constexpr int EcMaxGroup = 32;
constexpr int SupportedNicNames = 20;
constexpr int SupportedNicNameChars = 39;

// ---- The functions the program calls --------------------------------------------------------------
// Slaves are numbered from 1 (0 = all); time-outs are in µs; a working counter (wkc) of 0 means
// no slave answered. The raw datagrams take the 0-based chain position (auto-increment) or the
// station address (configured-address) and the ESC register.

// connection and adapter list
using Tsoem_init = std::int32_t (*)(TECX_Context* AContext, const char* AIfName, const std::uint8_t* AMac,
                                    std::uint8_t AOption, const char16_t* ADriverPath);
using Tsoem_fini = void (*)(TECX_Context* AContext);
using Tsoem_get_driver = std::int32_t (*)(TECX_Context* AContext);
using Tsoem_get_version = void (*)(std::uint8_t* AMajor, std::uint8_t* AMinor);
using Tsoem_get_dadirez_version = void (*)(std::uint8_t* AMajor, std::uint8_t* AMinor);
using Tsoem_get_supported_NIC = std::int32_t (*)(char16_t (*ANames)[SupportedNicNameChars], std::int32_t* ACount);
// raw datagrams
using Tecds_datagram = std::int32_t (*)(void* APort, std::uint16_t APosition, std::uint16_t AAddress,
                                        std::uint16_t ARegister, std::uint16_t ALength, void* AData,
                                        std::int32_t ATimeout);
// states
using Tecx_writestate = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave);
using Tecx_statecheck = std::uint16_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AState,
                                          std::int32_t ATimeout);
// configuration
using Tecx_config_init = std::int32_t (*)(TECX_Context* AContext, std::uint8_t AUseTable);
using Tecx_config_map_group_marokin = std::int32_t (*)(TECX_Context* AContext, void* AIOMap, std::uint8_t AGroup,
                                                        std::uint8_t AFlag);
using Tecx_configdc = std::uint8_t (*)(TECX_Context* AContext);
using Tecx_sethasdc = std::uint8_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint8_t AFlag);
// CoE
using Tecx_SDOread = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AIndex,
                                      std::uint8_t ASubIndex, std::uint8_t ACompleteAccess, std::int32_t* ASize,
                                      void* AData, std::int32_t ATimeout);
using Tecx_SDOwrite = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AIndex,
                                       std::uint8_t ASubIndex, std::uint8_t ACompleteAccess, std::int32_t ASize,
                                       const void* AData, std::int32_t ATimeout);
using Tecx_readODlist = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, TEC_ODlist* AODList);
using Tecx_readODdescription = std::int32_t (*)(TECX_Context* AContext, std::uint16_t AItem, TEC_ODlist* AODList);
using Tecx_readOE = std::int32_t (*)(TECX_Context* AContext, std::uint16_t AItem, TEC_ODlist* AODList,
                                     TEC_OElist* AOEList);
using Tecx_readOEsingle = std::int32_t (*)(TECX_Context* AContext, std::uint16_t AItem, std::uint8_t ASubIndex,
                                           TEC_ODlist* AODList, TEC_OElist* AOEList);
// EEPROM (word addresses); ecx_readeeprom2 also says whether the slave answered
using Tecx_readeeprom1 = void (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AWordAddress);
using Tecx_readeeprom2 = std::uint32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::int32_t ATimeout,
                                           std::uint8_t* AAnswered);
using Tecx_writeeeprom = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AWordAddress,
                                          std::uint16_t AWord, std::int32_t ATimeout);
// file access
using Tecx_FOEdefinehook = std::int32_t (*)(TECX_Context* AContext, TEC_FOE_Hook AHook);
using Tecx_FOEread = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, const char* AFileName,
                                      std::uint32_t APassword, std::int32_t* ASize, void* AData, std::int32_t ATimeout);
using Tecx_FOEwrite = std::int32_t (*)(TECX_Context* AContext, std::uint16_t ASlave, const char* AFileName,
                                       std::uint32_t APassword, std::int32_t ASize, const void* AData,
                                       std::int32_t ATimeout);
// error ring
using Tecx_iserror = std::uint8_t (*)(TECX_Context* AContext);
using Tecx_poperror = std::uint8_t (*)(TECX_Context* AContext, TEC_Error* AError);
// cyclic data
using Tsoem_send_processdata = std::int32_t (*)(TECX_Context* AContext, TEC_MarokinMsgInfo* AMsgInfo,
                                                TEC_MarokinMsgOutputInfo* AOutputInfo, std::uint32_t* AValue);
using Tsoem_send_processdata_single = std::int32_t (*)(TECX_Context* AContext, TEC_MarokinMsgInfo* AMsgInfo,
                                                       TEC_MarokinMsgOutputInfo* AOutputInfo);
using Tsoem_recv_pdo_packet = std::int32_t (*)(TECX_Context* AContext, void* ABuffer, TEC_PdoPacketDesc* ADesc);
using Tsoem_check_error = std::int32_t (*)(TECX_Context* AContext, std::uint32_t* AErrorCode);
using Tsoem_reset_pdo_buffers = void (*)(void* APort);

// ---- Loading ------------------------------------------------------------------------------------------

// The file name of the library.
inline QString SoemLibraryFileName() { return QStringLiteral("soem64.dll"); }

// An opened library file. Resolve gives the export's address or nullptr when it has none.
// Threads: Resolve may be called from any thread while the module lives.
class ISoemModule {
public:
    virtual ~ISoemModule();
    virtual void* Resolve(const char* AName) = 0;
};

// Opens library files. A plain file name is looked up by the system's own search order; an
// absolute path opens that file only. Never changes the process's current folder.
class ISoemLoader {
public:
    virtual ~ISoemLoader();
    // nullptr when the file cannot be opened.
    virtual std::unique_ptr<ISoemModule> Open(const QString& AFileName) = 0;
    // True on an operating system too old for the library (never on Linux).
    virtual bool IsUnsupportedSystem() = 0;
};

// The installed loader (borrowed: the installer keeps it alive and installs nullptr before it
// frees it); nullptr when none. Returns the one it replaces.
ISoemLoader* InstalledSoemLoader();
ISoemLoader* InstallSoemLoader(ISoemLoader* ALoader);

// Installs a loader for one scope and restores the previous one.
class TScopedSoemLoader {
public:
    explicit TScopedSoemLoader(ISoemLoader* ALoader) : FPrevious(InstallSoemLoader(ALoader)) {}
    ~TScopedSoemLoader() { InstallSoemLoader(FPrevious); }
    TScopedSoemLoader(const TScopedSoemLoader&) = delete;
    TScopedSoemLoader& operator=(const TScopedSoemLoader&) = delete;

private:
    ISoemLoader* FPrevious;
};

} // namespace velmora::platform::soem
