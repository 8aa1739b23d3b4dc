// Plans, capacitor records and date stamp of the charge calibration adapter.
#include "families/adapters/ChargeCalibrationAdapterModule.h"

#include "amplifiers/ChargeAdapterTemplate.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDevice.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "procedure/ChargeTestsUnit.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QDate>

namespace velmora::families::adapters {

QString KVIChargeAdapterCertificate(const QString& ASerialNumber, core::TDateTime ADate)
{
    return ASerialNumber + QLatin1Char('-') + core::DateTimeToQDateTime(ADate).date().toString(QStringLiteral("ddMMyy"));
}

std::int32_t KVIChargeAdapterRevision(instruments::TChargeAdapterType AType)
{
    switch (AType) {
    case instruments::catRevision1:
        return 1;
    case instruments::catRevision2:
        return 2;
    default:
        throw core::Exception(QStringLiteral("Unsupported revision"));
    }
}

namespace {

// The calibration capacitor template (manufacturer 106, template 9) of the TEDS model, else -1.
std::int32_t KVICapacitorTemplateIndex(teds::TTeds& ATeds)
{
    teds::TTemplateArray& chain = ATeds.TemplateArray();
    for (std::int32_t i = 0; i < chain.Count(); ++i) {
        teds::TTemplate* item = chain.GetItem(i);
        if (item && item->Used() && item->TemplateID() == 9 && item->ManufacturerID() == 106)
            return i;
    }
    return -1;
}

bool KVIReadCapacitorRecord(teds::TTeds* ATeds, instruments::TChargeAdapterProps& AProps)
{
    if (!ATeds)
        return false;
    const std::int32_t index = KVICapacitorTemplateIndex(*ATeds);
    // As the channel TEDS helper reads it: initialised when the template is there.
    AProps.SetInitialized(index >= 0);
    if (index < 0)
        return false;
    amplifiers::TTedsTemplateView view(*ATeds->TemplateArray().GetItem(index));
    AProps.ReadProps(view);
    return true;
}

instruments::TChargeAdapterType KVIStationChargeAdapterType()
{
    if (!instruments::IsStandardExternalDevicesAssigned())
        return instruments::catNone;
    return instruments::TChargeAdapterType(instruments::StandardExternalDevices().DuvEziProps().ChargeAdapterType());
}

} // namespace

TChargeCalibrationAdapterModule::TChargeCalibrationAdapterModule(devices::TUnitUnderTest* AUUT)
    : TKVIModule(AUUT), FRefCapacitor(std::make_unique<instruments::TChargeAdapterProps>())
{
}

TChargeCalibrationAdapterModule::~TChargeCalibrationAdapterModule() = default;

instruments::TChargeAdapterType TChargeCalibrationAdapterModule::GetNeedsChargeAdapterType() const
{
    return KVIStationChargeAdapterType();
}

double TChargeCalibrationAdapterModule::GetRefCapacitorCapacitance() const
{
    return FRefCapacitor->CapacitorValue() / 1000;
}

double TChargeCalibrationAdapterModule::GetNominalCapacitance() const
{
    return procedure::TChargeAdapterTest::DetermineReferenceCapacitance(ChargeAdapterProps().CapacitorValue(), 10);
}

bool TChargeCalibrationAdapterModule::IsNominalCapacitance(double ACapacitance) const
{
    const double nominal = procedure::TChargeAdapterTest::DetermineReferenceCapacitance(ACapacitance, 10);
    return nominal != 0 && nominal == GetNominalCapacitance();
}

bool TChargeCalibrationAdapterModule::IsAdapterRevisionMatching() const
{
    if (!Teds())
        return false;
    std::uint8_t kind = 0;
    const teds::TTedsHeader& header = Teds()->Header();
    // The capacitor template first, the revision in the header's model number.
    const teds::TTemplate* first = Teds()->TemplateArray().Count() > 0 ? Teds()->TemplateArray().GetItem(0) : nullptr;
    if (!first || !first->Used() || first->TemplateID() != 9)
        return false;
    if (header.ModelNumber() == 1 || header.ModelNumber() == 2)
        kind = std::uint8_t(header.ModelNumber());
    return kind != 0 && kind == std::uint8_t(GetNeedsChargeAdapterType());
}

void TChargeCalibrationAdapterModule::ReadAdapterProps()
{
    if (ChargeAdapterProps().Initialized())
        return;
    KVIReadCapacitorRecord(Teds(), ChargeAdapterProps());
}

void TChargeCalibrationAdapterModule::SelectReferenceCapacitor()
{
    if (FRefCapacitor->Initialized() || !instruments::IsStandardExternalDevicesAssigned())
        return;
    instruments::TChargeAdapterPropsList& list = instruments::StandardExternalDevices().ChargeAdapters();
    const QStringList& assignments = list.Assignments();
    if (ModuleIndex() < 0 || ModuleIndex() >= assignments.size())
        return;
    if (const instruments::TChargeAdapterProps* found = list.FindBySerialNumber(assignments.at(ModuleIndex())))
        FRefCapacitor->Assign(*found);
}

void TChargeCalibrationAdapterModule::GetUserWarnings(QStringList& ALines) const
{
    TKVIModule::GetUserWarnings(ALines);
    if (FRefCapacitor->Initialized() && !IsNominalCapacitance(GetRefCapacitorCapacitance()))
        ALines << QStringLiteral("Charge calibration adapter with capacitance of ") +
                      core::FloatToStr(GetNominalCapacitance()) + QStringLiteral(" nF is required.");
}

namespace {

procedure::TChargeAdapterTest& KVIAddChargeAdapterTest(TKVIModule& AModule, double AFrequency)
{
    auto& test = AModule.AddTest(std::make_unique<procedure::TChargeAdapterTest>());
    test.WithRange(QStringLiteral("10000 pC"))
        .WithMeasurementType(2)
        .WithRangeIndex(1)
        .WithSampleRate(200000)
        .WithLPFilter(0)
        .WithHPFilter(4);
    test.WithReferenceCharge(5000).WithFrequency(AFrequency).WithUnit(QStringLiteral("pF"));
    return test;
}

} // namespace

void TChargeCalibrationAdapterModule::PrepareAdjustment()
{
    TKVIModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.2"));
    if (!IsAdapterRevisionMatching())
        return;
    ReadAdapterProps();
    SelectReferenceCapacitor();
    if (!IsNominalCapacitance(GetRefCapacitorCapacitance()))
        return;
    const double frequency = IsNominalCapacitance(100) ? 100 : 1000;
    KVIAddChargeAdapterTest(*this, frequency)
        .WithReferenceCapacitance(GetNominalCapacitance() * 1000)
        .WithReferenceCapacitorCapacitance(GetRefCapacitorCapacitance() * 1000)
        .WithRelativeError(10);
}

void TChargeCalibrationAdapterModule::PrepareCheck()
{
    TKVIModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    if (!IsAdapterRevisionMatching())
        return;
    ReadAdapterProps();
    const double frequency = IsNominalCapacitance(100) ? 100 : 1000;
    KVIAddChargeAdapterTest(*this, frequency)
        .WithReferenceCapacitance(ChargeAdapterProps().CapacitorValue() * 1000)
        .WithRelativeError(0.5);
}

QString TChargeCalibrationAdapterModule::GetSerialNumber() const
{
    instruments::TChargeAdapterProps record;
    KVIReadCapacitorRecord(Teds(), record);
    return record.SerialNumber();
}

void TChargeCalibrationAdapterModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    TKVIModule::PrepareModule(ACalibrationStep);
    SelectReferenceCapacitor();
    if (!FRefCapacitor->Initialized())
        return;
    auto device = std::make_unique<instruments::TExtDevice>();
    device->InitDevice(QStringLiteral("/"), core::FloatToStr(GetNominalCapacitance()) + QStringLiteral(" nF"),
                       QStringLiteral("Reference capacitor"), FRefCapacitor->SerialNumber(), FRefCapacitor->ExpDate(),
                       FRefCapacitor->CertNumber(), QString(), QString());
    AddExternalDevice(std::move(device));
}

void TChargeCalibrationAdapterModule::PrepareCurrentTest()
{
    TKVIModule::PrepareCurrentTest();
    auto* test = dynamic_cast<procedure::TChargeAdapterTest*>(CurrentTest());
    if (!test || !FirstCh())
        return;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    const std::int32_t channel = FirstCh()->MarokinChIdx();
    marokin.ChSetupMode();
    board.EnableChargeAdapterMode(instruments::caCharge);
    for (std::int32_t i = 0; i < procedure::TModuleChannel::GetTestBoardChannelCount(); ++i)
        board.DisableChannel(i);
    board.EnableChannel(FirstCh()->TestBoardChIdx());
    board.Apply();
    marokin.SampleRate(test->SampleRate());
    if (test->HasMeasurementType())
        marokin.SetMeasurementMode(channel, test->MeasurementTypeIndex());
    if (test->HasRangeIndex())
        marokin.SetRange(channel, test->RangeIndex(), false);
    if (test->HasHPFilter())
        marokin.SetHPFilter(channel, test->HPFilterIndex());
    if (test->HasLPFilter())
        marokin.SetLPFilter(channel, test->LPFilterIndex());
    marokin.UpdateAmplifier(channel);
}

bool TChargeCalibrationAdapterModule::StampCapacitorRecord(const double* AMeasuredCapacitance)
{
    if (!Teds())
        return false;
    instruments::TChargeAdapterProps record;
    if (!KVIReadCapacitorRecord(Teds(), record))
        return false;
    if (AMeasuredCapacitance)
        record.SetCapacitorValue(*AMeasuredCapacitance / 1000);
    const core::TDateTime now = core::Now();
    record.SetCertNumber(KVIChargeAdapterCertificate(record.SerialNumber(), now));
    record.SetCalDate(now);
    record.SetCalInitials(QStringLiteral("KV"));
    record.SetCalPeriod(365);
    const std::int32_t index = KVICapacitorTemplateIndex(*Teds());
    if (index < 0 || !record.Initialized())
        return false;
    amplifiers::TTedsTemplateView view(*Teds()->TemplateArray().GetItem(index));
    record.WriteProps(view);
    return true;
}

namespace {

// A first-generation test board takes its commands through a CAN port of the carrier, so the DAQ
// application runs while the adapter's TEDS is reached through the board; the application is
// stopped again however the work ends. Started: false after telling the operator.
class TKVIFirstGenerationBoardBracket {
public:
    TKVIFirstGenerationBoardBracket()
    {
        instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
        const instruments::TDuvEziType type = devices.DuvEziProps().DuvEziType();
        if (type != instruments::cbtDuvEzi1v3 && type != instruments::cbtDuvEzi1v1)
            return;
        daq::TMarokin& marokin = devices.Marokin();
        marokin.Init(devices.MarokinFilenameAbsPath(), devices.MarokinVisible(), 7);
        marokin.SetNotificationEnabled(false);
        FActive = true;
        if (!marokin.StartMarokin()) {
            core::ShowMessageDialog(QStringLiteral("Marokin failed to start."), core::mtError,
                                    core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
            FStarted = false;
            return;
        }
        devices.LoadMarokinSetup(QStringLiteral("Testboard"));
        marokin.ChSetupMode();
        marokin.Stop();
    }
    ~TKVIFirstGenerationBoardBracket()
    {
        if (FActive)
            instruments::StandardExternalDevices().Marokin().StopMarokin();
    }
    TKVIFirstGenerationBoardBracket(const TKVIFirstGenerationBoardBracket&) = delete;
    TKVIFirstGenerationBoardBracket& operator=(const TKVIFirstGenerationBoardBracket&) = delete;
    bool Started() const { return FStarted; }

private:
    bool FActive = false;
    bool FStarted = true;
};

// The board connects the adapter's memory to its input.
void KVIConnectAdapterTeds()
{
    if (instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard()) {
        board->EnableChargeAdapterMode(instruments::caTEDS);
        board->Apply();
    }
}

} // namespace

void TChargeCalibrationAdapterModule::AdjustModule()
{
    const TKVIFirstGenerationBoardBracket bracket;
    if (!bracket.Started())
        return;
    KVIConnectAdapterTeds();
    for (procedure::TChargeAdapterTest* test : FinishedTests<procedure::TChargeAdapterTest>()) {
        const double measured = test->MeasuredCapacitance();
        StampCapacitorRecord(&measured);
    }
}

void TChargeCalibrationAdapterModule::FixCalibrationDate()
{
    const TKVIFirstGenerationBoardBracket bracket;
    if (!bracket.Started())
        return;
    KVIConnectAdapterTeds();
    StampCapacitorRecord(nullptr);
    const std::int32_t revision = KVIChargeAdapterRevision(KVIStationChargeAdapterType());
    if (Teds())
        Teds()->Header().SetModelNumber(revision);
}

QString TChargeCalibrationAdapterModule::ClassName() const { return QStringLiteral("TChargeCalibrationAdapterModule"); }

} // namespace velmora::families::adapters
