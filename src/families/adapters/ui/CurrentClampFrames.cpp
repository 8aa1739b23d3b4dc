// The single-clamp frame and the clamps grid of a carrier in current-clamp mode.
#include "families/adapters/ui/CurrentClampFrames.h"

#include "families/adapters/SerialNumberProviders.h"

#include "amplifiers/TedsHelper.h"
#include "controls/Canvas.h"
#include "controls/KVToolButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/threads/NotificationWindowUnit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace velmora::families::adapters {

namespace {

// Shows an overlay text for its lifetime (hidden also when the work raises).
class TClampFrameOverlay {
public:
    TClampFrameOverlay(core::TNotificationWindowThread* AOverlay, const QString& AText) : FOverlay(AOverlay)
    {
        if (FOverlay)
            FID = FOverlay->Show(AText);
    }
    ~TClampFrameOverlay()
    {
        if (FOverlay)
            FOverlay->Hide(FID);
    }
    TClampFrameOverlay(const TClampFrameOverlay&) = delete;
    TClampFrameOverlay& operator=(const TClampFrameOverlay&) = delete;

private:
    core::TNotificationWindowThread* FOverlay;
    std::int32_t FID = 0;
};

// What tells two clamps on one input apart: the adapter's serial behind a KVI-NOLVO adapter, the
// clamp's own TEDS serial otherwise.
QString ClampIdentity(const TCurrentClamp& AClamp)
{
    return AClamp.HasKVINOLVOSerialNumber() ? QStringLiteral("NOLVO:") + AClamp.KVINOLVOSerialNumber()
                                            : QStringLiteral("CLAMP:") + AClamp.SerialNumber();
}

QString ClampHWVersion(const TCurrentClamp& AClamp)
{
    THWVersionData version;
    AClamp.GetHWVersion(version);
    return version.FormatToString();
}

} // namespace

TCurrentClampCalDateText CurrentClampCalDateText(core::TDateTime ADate, std::int32_t APeriod, core::TDateTime AToday)
{
    const double day = std::floor(ADate);
    if (day <= core::EncodeDate(1999, 1, 1))
        return {QStringLiteral("/"), false};
    const double due = day + APeriod + 1;
    return {core::DateToStr(day), !(due > std::floor(AToday))};
}

// ---- Base

TCurrentClampFrameBase::TCurrentClampFrameBase(QWidget* AOwner) : QFrame(AOwner)
{
    TCurrentClamp::GetCurrentClampList(&FList);
}

TCurrentClampFrameBase::~TCurrentClampFrameBase() = default;

void TCurrentClampFrameBase::SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue)
{
    FCurrentClampHelper.InterfaceSlave = AValue;
}

void TCurrentClampFrameBase::SetTedsHelper(amplifiers::TTedsHelper* AValue)
{
    FTedsHelper = AValue;
    FCurrentClampHelper.TedsHelper = AValue;
}

// ---- Single clamp

TCurrentClampFrame::TCurrentClampFrame(QWidget* AOwner) : TCurrentClampFrameBase(AOwner)
{
    setObjectName(QStringLiteral("CurrentClampFrame"));
    auto* grid = new QGridLayout(this);
    auto addRow = [grid, this](const QString& ACaption, QWidget* AField, QWidget* AExtra = nullptr) {
        const int row = grid->rowCount();
        auto* label = new QLabel(ACaption, this);
        grid->addWidget(label, row, 0);
        grid->addWidget(AField, row, 1);
        if (AExtra)
            grid->addWidget(AExtra, row, 2);
        return label;
    };
    FSpinChannelNumber = new QSpinBox(this);
    FSpinChannelNumber->setObjectName(QStringLiteral("SpinChannelNumber"));
    FSpinChannelNumber->setRange(1, 8);
    FSpinChannelNumber->setValue(1);
    addRow(QStringLiteral("Channel number:"), FSpinChannelNumber);
    FComboCurrentClamp = new controls::TSearchComboBox(this);
    FComboCurrentClamp->setObjectName(QStringLiteral("ComboCurrentClamp"));
    addRow(QStringLiteral("Current clamp model:"), FComboCurrentClamp);
    FLabelTEDSStatus = new QLabel(QStringLiteral("Status"), this);
    FLabelTEDSStatus->setObjectName(QStringLiteral("LabelTEDSStatus"));
    grid->addWidget(FLabelTEDSStatus, grid->rowCount(), 1);
    FEditCurrentClampSN = new QLineEdit(this);
    FEditCurrentClampSN->setObjectName(QStringLiteral("EditCurrentClampSN"));
    FEditCurrentClampSN->setAlignment(Qt::AlignRight);
    FButtonInitializeTEDS = new controls::TKVToolButton(this);
    FButtonInitializeTEDS->setObjectName(QStringLiteral("ButtonInitializeTEDS"));
    FButtonInitializeTEDS->SetIconName(QStringLiteral("SAVE"));
    FButtonInitializeTEDS->SetLayout(controls::blIconLeft);
    FButtonInitializeTEDS->SetCaption(QStringLiteral("Initialize TEDS"));
    addRow(QStringLiteral("Serial number:"), FEditCurrentClampSN, FButtonInitializeTEDS);
    FLabelCurrentClampCalDate = new QLabel(QStringLiteral("Cal date"), this);
    FLabelCurrentClampCalDate->setObjectName(QStringLiteral("LabelCurrentClampCalDate"));
    FLabelCurrentClampCalDate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addRow(QStringLiteral("Calibration date:"), FLabelCurrentClampCalDate);
    FEditKVINOLVOSerialNumber = new QLineEdit(this);
    FEditKVINOLVOSerialNumber->setObjectName(QStringLiteral("EditKVINOLVOSerialNumber"));
    FEditKVINOLVOSerialNumber->setAlignment(Qt::AlignRight);
    FEditKVINOLVOSerialNumber->setEnabled(false);
    FLabelKVINOLVOSerialNumber = addRow(QStringLiteral("KVI-NOLVO serial number:"), FEditKVINOLVOSerialNumber);
    grid->setRowStretch(grid->rowCount(), 1);

    FComboCurrentClamp->ClearItems();
    for (const TCurrentClampRecord& record : FList)
        FComboCurrentClamp->AddItem(record.ClassItem ? record.ClassItem->GetProductName() : record.Name);
    UpdateControls(tsNotSupported);

    QObject::connect(FSpinChannelNumber, &QSpinBox::valueChanged, this, [this](int) { SpinChannelNumberChange(); });
    FComboCurrentClamp->OnDropDownItemSelected = [this](controls::TSearchComboBox*, const QString&,
                                                        controls::TSearchItem*) {
        ComboCurrentClampDropDownItemSelected();
    };
    FButtonInitializeTEDS->OnClick = [this](controls::TKVToolButton*) { ButtonInitializeTEDSClick(); };
}

TCurrentClampFrame::~TCurrentClampFrame() = default;

std::int32_t TCurrentClampFrame::Channel() const { return FSpinChannelNumber->value() - 1; }

void TCurrentClampFrame::SpinChannelNumberChange() { RefreshDevice(); }

void TCurrentClampFrame::ComboCurrentClampDropDownItemSelected() { RefreshDevice(); }

void TCurrentClampFrame::RefreshDevice()
{
    FCurrentClampHelper.ScanTEDS();
    DetectDevice();
}

bool TCurrentClampFrame::DetectDevice()
{
    const std::int32_t channel = Channel();
    FClamp.reset();
    const bool detected = FCurrentClampHelper.DetectDevice(channel, FClamp);
    TCurrentClampTEDSStatus status = tsNotSupported;
    if (detected && FClamp) {
        const std::int32_t model = FList.IndexOfByName(FClamp->Name());
        if (model < 0) {
            FComboCurrentClamp->SetIndexWithoutChange(-1);
            status = tsUnsupportedTEDS;
        } else {
            const QString product = FList[std::size_t(model)].ClassItem->GetProductName();
            for (int i = 0; i < FComboCurrentClamp->ItemCount(); ++i)
                if (FComboCurrentClamp->ItemText(i) == product) {
                    FComboCurrentClamp->SetIndexWithoutChange(i);
                    break;
                }
            status = tsDetected;
        }
    } else if (FCurrentClampHelper.MemoryFound(channel)) {
        status = tsNotInitialized;
    }
    UpdateControls(status);
    return detected;
}

void TCurrentClampFrame::UpdateControls(TCurrentClampTEDSStatus AStatus)
{
    FStatus = AStatus;
    UpdateControls();
}

void TCurrentClampFrame::UpdateControls()
{
    FLabelTEDSStatus->setText(CurrentClampTEDSStatusText(FStatus));
    FComboCurrentClamp->setEnabled(FStatus != tsDetected);
    if (!FClamp) {
        // A detected clamp's serial goes with the clamp; what the operator typed for a clamp
        // without TEDS stays through a refresh (the device list takes it after refreshing).
        UpdateSerialNumberField(FSerialFromClamp ? QString() : FEditCurrentClampSN->text(), true);
        FSerialFromClamp = false;
        FButtonInitializeTEDS->setVisible(false);
        UpdateCalDate(0, 730);
        UpdateKVINOLVOSerialNumberField(QString(), false);
        return;
    }
    const QString serial = FClamp->SerialNumber();
    UpdateSerialNumberField(serial, serial.isEmpty() || serial == QLatin1String("0"));
    FSerialFromClamp = true;
    FButtonInitializeTEDS->setVisible(core::CalOptions().AdvancedModeEnabled() && FClamp->HasTeds() &&
                                      FClamp->WritePropsAllowed() && FStatus == tsNotInitialized);
    UpdateCalDate(FClamp->CalDate(), 730);
    UpdateKVINOLVOSerialNumberField(FClamp->KVINOLVOSerialNumber(), FClamp->HasKVINOLVOSerialNumber());
}

void TCurrentClampFrame::UpdateCalDate(core::TDateTime ADate, std::int32_t APeriod)
{
    const TCurrentClampCalDateText shown = CurrentClampCalDateText(ADate, APeriod, core::Date());
    FLabelCurrentClampCalDate->setText(shown.Text);
    QPalette palette = FLabelCurrentClampCalDate->palette();
    palette.setColor(QPalette::WindowText, shown.Overdue ? QColor(Qt::red) : palette.color(QPalette::Text));
    FLabelCurrentClampCalDate->setPalette(palette);
}

void TCurrentClampFrame::UpdateSerialNumberField(const QString& AText, bool AEnabled)
{
    FEditCurrentClampSN->setText(AText);
    FEditCurrentClampSN->setEnabled(AEnabled);
}

void TCurrentClampFrame::UpdateKVINOLVOSerialNumberField(const QString& AText, bool AVisible)
{
    FEditKVINOLVOSerialNumber->setText(AText);
    FEditKVINOLVOSerialNumber->setVisible(AVisible);
    FLabelKVINOLVOSerialNumber->setVisible(AVisible);
}

void TCurrentClampFrame::ButtonInitializeTEDSClick()
{
    if (FStatus != tsNotInitialized)
        return;
    InitializeTEDS();
    RefreshDevice();
}

void TCurrentClampFrame::ReportFailedWrite()
{
    core::ShowMessageDialog(
        QStringLiteral("Writing the TEDS of the current clamp on channel %1 failed.").arg(Channel() + 1),
        core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
}

void TCurrentClampFrame::InitializeTEDS()
{
    TClampFrameOverlay overlay(FNotificationWindow, QStringLiteral("Initializing TEDS..."));
    FCurrentClampHelper.InitializeTEDS(Channel(), FClamp.get(), nullptr);
    if (FCurrentClampHelper.LastWriteFailed())
        ReportFailedWrite();
}

void TCurrentClampFrame::InitializeCalibrationData()
{
    {
        TClampFrameOverlay overlay(FNotificationWindow, QStringLiteral("Updating calibration data..."));
        // The clamp the input holds now: the write copies the whole clamp image over the chip, so
        // the image of a clamp unplugged since the last refresh must not reach another one.
        std::unique_ptr<TCurrentClamp> present;
        FCurrentClampHelper.DetectDevice(Channel(), present);
        FCurrentClampHelper.InitializeCalibrationData(Channel(), present.get());
        if (FCurrentClampHelper.LastWriteFailed())
            ReportFailedWrite();
    }
    RefreshDevice();
}

// ---- All clamps

TCurrentClampsFrame::TCurrentClampsFrame(QWidget* AOwner) : TCurrentClampFrameBase(AOwner)
{
    setObjectName(QStringLiteral("CurrentClampsFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FCurrentClampsGrid = new controls::TKVDrawGrid(this);
    FCurrentClampsGrid->setObjectName(QStringLiteral("CurrentClampsGrid"));
    FCurrentClampsGrid->SetColor(14145238);
    layout->addWidget(FCurrentClampsGrid);
    FCurrentClampsGrid->SetGridSize(9, 6);
    FCurrentClampsGrid->SetColumn(0, QStringLiteral("Idx"), controls::ctText, true, 50, QStringLiteral("Idx"));
    FCurrentClampsGrid->SetColumn(1, QStringLiteral("Model"), controls::ctSearchCombo, true, 120,
                                  QStringLiteral("Model"));
    FCurrentClampsGrid->SetColumn(2, QStringLiteral("SN"), controls::ctEditText, true, 80, QStringLiteral("SN"));
    FCurrentClampsGrid->SetColumn(3, QStringLiteral("Adapter SN"), controls::ctText, true, 120,
                                  QStringLiteral("AdapterSN"));
    FCurrentClampsGrid->SetColumn(4, QStringLiteral("Cal. date"), controls::ctText, true, 100,
                                  QStringLiteral("CalDate"));
    FCurrentClampsGrid->SetColumn(5, QStringLiteral("HW Ver"), controls::ctText, true, 120, QStringLiteral("HWVer"));
    FCurrentClampsGrid->ApplyColumns();
    FCurrentClampsGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                controls::TKVCellProps& AProps) {
        CurrentClampsGridCellGetProps(ACol, ARow, AProps);
    };
    FCurrentClampsGrid->OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                     controls::TKVCellComboItems& AItems) {
        CurrentClampsGridCellGetComboItems(ACol, ARow, AItems);
    };
    FCurrentClampsGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                             controls::TKVCellInput& AInput) {
        CurrentClampsGridCellInput(ACol, ARow, AInput);
    };
}

TCurrentClampsFrame::~TCurrentClampsFrame() = default;

void TCurrentClampsFrame::RefreshDevice()
{
    FCurrentClampHelper.ScanTEDS();
    TClampDataDictionary& data = ClampDataByChannel();
    for (std::int32_t i = 0; i < 8; ++i) {
        std::unique_ptr<TCurrentClamp> clamp;
        if (!FCurrentClampHelper.DetectDevice(i, clamp) || !clamp)
            continue;
        const auto stored = data.find(i);
        // The record (with the model and serial the operator entered) stays while the same clamp
        // is plugged in; another clamp on the input is reported under its own identity.
        if (stored != data.end() && stored->second && stored->second->CurrentClamp() &&
            ClampIdentity(*stored->second->CurrentClamp()) == ClampIdentity(*clamp))
            continue;
        auto record = std::make_unique<TCurrentClampData>();
        const teds::TTeds* teds = FTedsHelper ? FTedsHelper->Teds(i) : nullptr;
        record->SetName(teds ? amplifiers::TedsAdapterModelName(*teds) : QString());
        record->SetSerialNumber(clamp->HasKVINOLVOSerialNumber() || !FTedsHelper ? QString()
                                                                                 : FTedsHelper->SerialNumber(i));
        record->SetHWVersionString(ClampHWVersion(*clamp));
        record->SetCurrentClamp(std::move(clamp));
        data[i] = std::move(record);
    }
    FCurrentClampsGrid->InvalidateGrid();
}

void TCurrentClampsFrame::CurrentClampsGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps) const
{
    if (ARow < 1)
        return;
    if (ACol == 0) {
        AProps.SetText(QString::number(ARow));
        return;
    }
    const TClampDataDictionary& data = ClampDataByChannel();
    const auto entry = data.find(ARow - 1);
    const TCurrentClampData* record = entry != data.end() ? entry->second.get() : nullptr;
    const TCurrentClamp* clamp = record ? record->CurrentClamp() : nullptr;
    if (!record || !clamp) {
        AProps.SetText(QStringLiteral("/"));
        return;
    }
    const bool adapter = clamp->HasKVINOLVOSerialNumber();
    switch (ACol) {
    case 1:
        AProps.SetText(adapter ? record->Name() : clamp->Name());
        break;
    case 2: {
        const QString serial = adapter ? record->SerialNumber() : clamp->SerialNumber();
        AProps.SetText(serial);
        if (!TSerialNumberProviders::CheckSerialNumberValid({snt10DigitsSmart, snt10Digits}, serial))
            AProps.SetCellState(controls::csError);
        break;
    }
    case 3:
        AProps.SetText(adapter ? clamp->KVINOLVOSerialNumber() : QString());
        break;
    case 4:
        // A clamp without a stored date shows no date rather than the date origin.
        AProps.SetText(clamp->CalDate() > 0 ? core::DateToStr(clamp->CalDate()) : QStringLiteral("/"));
        break;
    case 5:
        AProps.SetText(record->HWVersionString());
        break;
    default:
        AProps.SetText(QStringLiteral("/"));
        break;
    }
}

void TCurrentClampsFrame::CurrentClampsGridCellGetComboItems(int ACol, int ARow,
                                                             controls::TKVCellComboItems& AItems) const
{
    if (ARow < 1 || ACol != 1 || !FCurrentClampHelper.MemoryFound(ARow - 1))
        return;
    AItems.Add(QStringLiteral("/"));
    for (const TCurrentClampRecord& record : FList)
        AItems.Add(record.Name);
}

void TCurrentClampsFrame::CurrentClampsGridCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput)
{
    if (ARow < 1)
        return;
    TClampDataDictionary& data = ClampDataByChannel();
    const auto entry = data.find(ARow - 1);
    if (entry == data.end() || !entry->second)
        return;
    if (ACol == 1)
        entry->second->SetName(AInput.Text());
    else if (ACol == 2)
        entry->second->SetSerialNumber(AInput.Text());
}

} // namespace velmora::families::adapters
