// The firmware upgrade dialog, its frame with the device grid, and the change-log window.
#include "firmware/ui/FWUpgradeFormUnit.h"

#include "controls/KVIconButton.h"
#include "controls/OverpaintUnit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "core/FirmwareFolders.h"
#include "core/MessageDialogUnit.h"
#include "core/i18n/GNUGetText.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/TranslateComponents.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/WebDownloader.h"
#include "firmware/ui/FirmwareUpgradingFormUnit.h"

#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace velmora::firmware::ui {

namespace {

constexpr int KFormWidth = 852;
constexpr int KFormHeight = 635;
constexpr std::int32_t KWhite = 0xFFFFFF;
// The line break of the program's texts.
const QString KLineBreak = QStringLiteral("\r\n");

QString Dots(const char* AWord)
{
    return core::Translate(QString::fromLatin1(AWord)) + QStringLiteral("...");
}

// The integer before the first "." (the whole text without one); 0 when it is no number.
int LeadingVersionNumber(const QString& AVersion)
{
    const qsizetype dot = AVersion.indexOf(QLatin1Char('.'));
    bool ok = false;
    const int value = (dot < 0 ? AVersion : AVersion.left(dot)).trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool AskYesNo(QWidget* AOwner, const QString& AText)
{
    return core::RoutedAppMessageBox(AText, core::mbfYesNo | core::mbfIconWarning, AOwner) != core::idNo;
}

} // namespace

QString FirmwareDialogExtractionFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::fromNativeSeparators(cache) + QStringLiteral("/VelmoraFirmwareUpgrade");
}

bool NeedsStandaloneWarning(const QString& AXMLDeviceType, const QString& AFWVersion, const QString& APackageVersion)
{
    const bool standalone = AXMLDeviceType.contains(QLatin1String("ORBEN-VOV")) ||
                            AXMLDeviceType.contains(QLatin1String("PELMIR-LX")) ||
                            AXMLDeviceType.contains(QLatin1String("GRENWIT"));
    return standalone && LeadingVersionNumber(AFWVersion) <= 2024 && LeadingVersionNumber(APackageVersion) >= 2025;
}

// ---- the notification singleton -------------------------------------------------------------

TFirmwareUpgradeFrame::TNotificationSingleton::TNotificationSingleton(core::TNotificationWindowThread* AInstance)
    : FInstance(AInstance)
{
}

void TFirmwareUpgradeFrame::TNotificationSingleton::Show(const QString& ANotificationString)
{
    if (FInstance == nullptr || FId != NoNotification)
        return;
    FId = FInstance->Show(ANotificationString);
}

void TFirmwareUpgradeFrame::TNotificationSingleton::Hide()
{
    if (FInstance == nullptr || FId == NoNotification)
        return;
    FInstance->Hide(FId);
    FId = NoNotification;
}

// ---- the frame ------------------------------------------------------------------------------

TFirmwareUpgradeFrame::TFirmwareUpgradeFrame(QWidget* AParent)
    : QWidget(AParent), FNotificationWindow(std::make_unique<TNotificationSingleton>(nullptr))
{
    setObjectName(QStringLiteral("FirmwareUpgradeFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FLayoutPanel = new controls::TKVLayoutPanel(this);
    FLayoutPanel->setObjectName(QStringLiteral("LayoutPanel"));
    FLayoutPanel->setFixedHeight(core::ScaleValue(54));
    FFirmwareUpdateGroup = new controls::TKVPropertyGroup(FLayoutPanel);
    FFirmwareUpdateGroup->setObjectName(QStringLiteral("FirmwareUpdateGroup"));
    FFirmwareUpdateGroup->SetPositionIndex(0);
    FSelectFileButton = new controls::TKVButtonPropertyItem(FFirmwareUpdateGroup);
    FSelectFileButton->setObjectName(QStringLiteral("SelectFileButton"));
    FSelectFileButton->SetText(core::Translate(QStringLiteral("Select firmware package file...")));
    FSelectFileButton->SetPositionIndex(0);
    if (controls::TKVPropButton* browse = FSelectFileButton->DefaultButton())
        browse->SetIconName(QStringLiteral("BROWSE"));
    FSelectFileButton->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        SelectFileButtonButtonClick();
    };
    layout->addWidget(FLayoutPanel);

    FBottomPanel = new QWidget(this);
    FBottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    FBottomPanel->setFixedHeight(core::ScaleValue(34));
    FBottomPanel->setAutoFillBackground(true);
    QPalette white = FBottomPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    FBottomPanel->setPalette(white);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    bottom->setContentsMargins(8, 2, 8, 2);
    FLabelDevicesSelected = new QLabel(core::Translate(QStringLiteral("Selected devices for upgrade")), FBottomPanel);
    FLabelDevicesSelected->setObjectName(QStringLiteral("LabelDevicesSelected"));
    bottom->addWidget(FLabelDevicesSelected, 1);
    FComboSelectedBus = new QComboBox(FBottomPanel);
    FComboSelectedBus->setObjectName(QStringLiteral("ComboSelectedBus"));
    FComboSelectedBus->setFixedWidth(core::ScaleValue(190));
    FComboSelectedBus->addItem(core::Translate(QStringLiteral("Primary BUS upgrade")));
    FComboSelectedBus->addItem(core::Translate(QStringLiteral("Secondary BUS upgrade")));
    FComboSelectedBus->setCurrentIndex(0);
    bottom->addWidget(FComboSelectedBus);
    FUpgradeButton = new controls::TKVIconButton(FBottomPanel);
    FUpgradeButton->setObjectName(QStringLiteral("UpgradeButton"));
    FUpgradeButton->SetCaption(core::Translate(QStringLiteral("Upgrade")));
    FUpgradeButton->SetIconName(QStringLiteral("UPLOAD"));
    FUpgradeButton->setMinimumWidth(core::ScaleValue(100));
    FUpgradeButton->OnClick = [this](controls::TKVIconButton*) { UpgradeButtonClick(); };
    bottom->addWidget(FUpgradeButton);
    layout->addWidget(FBottomPanel);

    FDevicesKVGrid = new controls::TKVDrawGrid(this);
    FDevicesKVGrid->setObjectName(QStringLiteral("DevicesKVGrid"));
    FDevicesKVGrid->SetColor(KWhite);
    auto* gridBox = new QWidget(this);
    auto* gridLayout = new QVBoxLayout(gridBox);
    gridLayout->setContentsMargins(6, 6, 6, 6);
    gridLayout->addWidget(FDevicesKVGrid);
    layout->addWidget(gridBox, 1);

    controls::TKVDrawGrid& grid = *FDevicesKVGrid;
    grid.SetDefaultRowHeight(core::ScaleValue(20));
    grid.SetGridSize(1, fgcColumnCount);
    struct TColumn {
        const char* Caption;
        controls::TKVGridColType Type;
        int Width;
        const char* Key;
    };
    static const TColumn columns[fgcColumnCount] = {
        {"+", controls::ctGroupControl, 20, "Group"},
        {"Select", controls::ctUDButton, 75, "Selecte"},
        {"Device name", controls::ctText, 100, "Name"},
        {"Type", controls::ctSearchCombo, 80, "Type"},
        {"Serial number", controls::ctText, 60, "Serial number"},
        {"FW version", controls::ctText, 80, "FW current version"},
        {"FW new version", controls::ctCombobox, 80, "FW new version"},
        {"Revision", controls::ctText, 80, "Revision"},
        {"New revision", controls::ctText, 80, "New revision"},
        {"Status", controls::ctText, 80, "Status"},
        // Wide enough for its caption with the cells' padding.
        {"Change log", controls::ctButton, 80, "Change log"},
    };
    for (int c = 0; c < fgcColumnCount; ++c) {
        const QString caption = QString::fromLatin1(columns[c].Caption);
        // The grid scales the designed width itself.
        grid.SetColumn(c, c >= fgcName ? core::Translate(caption) : caption, columns[c].Type, true, columns[c].Width,
                       QString::fromLatin1(columns[c].Key));
        if (c >= fgcName && c <= fgcStatus)
            grid.Columns()[std::size_t(c)].AutoWidth = true;
    }
    // The states are read whole: the Status column is as wide as its longest text with the
    // cells' padding, and the other self-sizing columns share what is left.
    {
        const QFontMetrics metrics(core::ScaledFont());
        int widest = metrics.horizontalAdvance(core::Translate(QStringLiteral("Status")));
        for (const char* state : {"New version available", "Old version available", "Up to date", "Not supported"})
            widest = std::max(widest, metrics.horizontalAdvance(core::Translate(QString::fromLatin1(state))));
        widest = std::max(widest, metrics.horizontalAdvance(Dots("Uploading")));
        controls::TKVGridColumn& status = grid.Columns()[std::size_t(fgcStatus)];
        status.AutoWidth = false;
        status.Width = widest + 2 * controls::TextMargin + core::ScaleValue(4);
    }
    grid.OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        DevicesKVGridCellGetProps(ACol, ARow, AProps);
    };
    grid.OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellComboItems& AItems) {
        TFWUpgradeDevice* item = ItemOfRow(ARow);
        if (item == nullptr)
            return;
        if (ACol == fgcType)
            for (const QString& type : item->XMLSupportsDeviceTypes())
                AItems.Add(type);
        else if (ACol == fgcNewVersion)
            for (const TFWDevice* entry : item->DevicePackages())
                AItems.Add(entry->Version());
    };
    grid.OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        TFWUpgradeDevice* item = ItemOfRow(ARow);
        if (item == nullptr || FFirmwareUpgrade == nullptr)
            return;
        if (ACol == fgcType) {
            item->SetXMLDeviceType(AInput.Text());
            FFirmwareUpgrade->BindFirmwarePackage();
            UpdateSelectionLine();
        } else if (ACol == fgcNewVersion) {
            const int index = AInput.ItemIndex();
            if (index >= 0 && index < int(item->DevicePackages().size())) {
                item->SetDevicePackage(item->DevicePackages()[std::size_t(index)]);
                FFirmwareUpgrade->BindFirmwarePackage();
            }
        }
        FDevicesKVGrid->InvalidateGrid();
    };
    grid.OnCellAction = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellAction& AAction) {
        TFWUpgradeDevice* item = ItemOfRow(ARow);
        if (item == nullptr || AAction.ActionType() != controls::atPrimary)
            return;
        if (ACol == fgcSelect) {
            item->SetSelected(AAction.ButtonDownState());
            UpdateSelectionLine();
            FDevicesKVGrid->InvalidateGrid();
        } else if (ACol == fgcChangeLog && item->DevicePackage() != nullptr) {
            ShowChangeLog(*item->DevicePackage());
        }
    };
    grid.OnSetGroups = [this](controls::TKVDrawGrid*, controls::TKVGridGroups&) { SetGroups(); };
    grid.ApplyColumns();
    // The caption row only until the dialog hands over the engine (Initiate).
    grid.SetRowCount(1);
    UpdateSelectionLine();
    core::TranslateComponent(this);
}

TFirmwareUpgradeFrame::~TFirmwareUpgradeFrame()
{
    FNotificationWindow->Hide();
}

void TFirmwareUpgradeFrame::SetNotificationWindow(core::TNotificationWindowThread* ANotificationWindow)
{
    if (ANotificationWindow == nullptr)
        return;
    FProcessOverlay = ANotificationWindow;
    FNotificationWindow->SetInstance(ANotificationWindow);
}

TFWUpgradeDevice* TFirmwareUpgradeFrame::ItemOfRow(int ARow) const
{
    if (FFirmwareUpgrade == nullptr || ARow < 1 || ARow > FFirmwareUpgrade->UpgradeList().Count())
        return nullptr;
    return FFirmwareUpgrade->UpgradeList().Items(ARow - 1);
}

void TFirmwareUpgradeFrame::SetGroups()
{
    if (FFirmwareUpgrade == nullptr)
        return;
    controls::TKVGridGroups& groups = FDevicesKVGrid->GridGroups();
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    QString latest = QStringLiteral("-1");
    for (int i = 0; i < list.Count(); ++i) {
        const TFWUpgradeDevice* item = list.Items(i);
        const QString name = QString::number(i);
        if (item->IsGridGroup()) {
            groups.SetGroup(name, i + 1, true);
            latest = name;
        } else if (item->IsDevice()) {
            // Its own index names no group: the device stays at the top level.
            groups.AddElement(name, i + 1);
        } else {
            groups.AddElement(latest, i + 1);
        }
    }
}

void TFirmwareUpgradeFrame::ApplyGrid(bool AColumns)
{
    const int count = FFirmwareUpgrade != nullptr ? FFirmwareUpgrade->UpgradeList().Count() : 0;
    FDevicesKVGrid->SetRowCount(count + 1);
    // The Type column always stays: it shows each item's type and is where another one is chosen.
    if (AColumns && FFirmwareUpgrade != nullptr) {
        controls::TKVGridColumns& columns = FDevicesKVGrid->Columns();
        const bool revisions = FFirmwareUpgrade->IsEEPROMUpgradePossible();
        columns[fgcRevision].Visible = revisions;
        columns[fgcNewRevision].Visible = revisions;
    }
    FDevicesKVGrid->ApplyColumns();
    // The self-sizing columns share the width the shown fixed columns leave.
    FDevicesKVGrid->ApplyAutoWidths();
    FitWindowToGrid();
    FDevicesKVGrid->RefreshGroups();
    FDevicesKVGrid->InvalidateGrid();
}

void TFirmwareUpgradeFrame::FitWindowToGrid()
{
    // Columns wider than the grid's room (long names and serials) widen the window as far as the
    // screen allows rather than leave the Status and change-log columns out of sight.
    // Before the window is shown the grid has no room of its own to compare with.
    if (!window()->isVisible())
        return;
    int total = 0;
    for (int c = 0; c < FDevicesKVGrid->ColCount(); ++c)
        total += FDevicesKVGrid->ColWidths(c);
    const int missing = total + 2 - FDevicesKVGrid->viewport()->width();
    if (missing <= 0)
        return;
    QWidget* top = window();
    const QScreen* screen = top->screen();
    const int room = screen != nullptr ? screen->availableGeometry().width() : top->width() + missing;
    const int width = std::min(top->width() + missing, room);
    if (width > top->width())
        top->resize(width, top->height());
}

void TFirmwareUpgradeFrame::Initiate()
{
    if (FUpgradingForm != nullptr || FFirmwareUpgrade == nullptr)
        return;
    FFirmwareUpgrade->BuildUpgradeList();
    ApplyGrid(true);
    FSelectFileButton->SetDescription(FFirmwareUpgrade->FirmwarePackage().FileName());
    UpdateSelectionLine();
}

void TFirmwareUpgradeFrame::UpdateSelectionLine()
{
    const std::int32_t selected = FFirmwareUpgrade != nullptr ? FFirmwareUpgrade->NoOfItemsSelected() : 0;
    FUpgradeButton->setEnabled(selected > 0);
    FLabelDevicesSelected->setText(core::Translate(QStringLiteral("Selected devices for upgrade")) + QStringLiteral(": ") +
                                   QString::number(selected));
    bool bus = false;
    if (FFirmwareUpgrade != nullptr) {
        TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
        for (int i = 0; i < list.Count() && !bus; ++i) {
            const QString name = list.Items(i)->Name().toLower();
            bus = name.contains(QLatin1String("pelmirr")) || name.contains(QLatin1String("pelmirir")) ||
                  name.contains(QLatin1String("generic marokin device"));
        }
    }
    FComboSelectedBus->setVisible(bus);
}

void TFirmwareUpgradeFrame::LoadFirmwarePackage(const QString& AFileName)
{
    if (FFirmwareUpgrade == nullptr)
        return;
    FNotificationWindow->Show(Dots("Loading"));
    // The manifest is read and the files extracted on a worker thread while the window goes on
    // painting (without user input); the list is bound here, on its own thread.
    TFirmwareUpgrade::TPackageRead read;
    {
        QEventLoop loop;
        std::thread worker([&read, &loop, AFileName] {
            read = TFirmwareUpgrade::ReadFirmwarePackage(AFileName);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    if (!FFirmwareUpgrade->UseFirmwarePackage(std::move(read), AFileName)) {
        FNotificationWindow->Hide();
        core::RoutedShowMessage(FFirmwareUpgrade->PackageLoadFailedMessage());
    }
    FSelectFileButton->SetDescription(FFirmwareUpgrade->FirmwarePackage().FileName());
    Initiate();
    FNotificationWindow->Hide();
}

void TFirmwareUpgradeFrame::SelectFileButtonButtonClick()
{
    const QString title = FSelectFileButton->Text();
    const QString folder = QFileInfo(core::FirmwareFileDialogPath()).path();
    const QString filter = QStringLiteral("Marokin update package file (*.vzu)");
    const QString file = FOpenFileDialog ? FOpenFileDialog(title, folder, filter)
                                         : QFileDialog::getOpenFileName(this, title, folder, filter);
    if (file.isEmpty())
        return;
    core::SetFirmwareFileDialogPath(file);
    const std::int32_t id = FProcessOverlay != nullptr ? FProcessOverlay->Show(Dots("Loading firmware package")) : 0;
    try {
        LoadFirmwarePackage(file);
    } catch (...) {
        if (FProcessOverlay != nullptr)
            FProcessOverlay->Hide(id);
        throw;
    }
    if (FProcessOverlay != nullptr)
        FProcessOverlay->Hide(id);
}

void TFirmwareUpgradeFrame::DevicesKVGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    TFWUpgradeDevice* item = ItemOfRow(ARow);
    if (item == nullptr)
        return;
    AProps.SetEnabled((item->IsUpgradable() || ACol == fgcType) && !item->IsReadOnly());
    if (!item->IsDevice() && ACol >= fgcName && ACol <= fgcNewRevision)
        AProps.SetCellColor(KWhite);
    if (ACol != fgcSelect && ACol != fgcChangeLog)
        AProps.SetTextAlign(controls::teLeft);
    switch (ACol) {
    case fgcSelect: {
        AProps.SetButtonDown(item->Selected());
        const TFWUpgradeStatus status = item->UpgradeDeviceStatus();
        const char* text = status == usNotSupported                             ? "Not supported"
                           : status == usUpToDate || status == usNotProgrammed ? "Reprogram"
                           : status == usDowngrade                              ? "Downgrade"
                                                                                : "Upgrade";
        AProps.SetText(core::Translate(QString::fromLatin1(text)));
        break;
    }
    case fgcName: AProps.SetText(item->Name()); break;
    case fgcType:
        AProps.SetText(item->XMLDeviceType());
        if (item->XMLSupportsDeviceTypes().size() < 2)
            AProps.SetEnabled(false);
        break;
    case fgcSerial: AProps.SetText(item->SerialNumber()); break;
    case fgcFWVersion: AProps.SetText(item->FWVersion()); break;
    case fgcNewVersion: AProps.SetText(item->FWPackageVersion()); break;
    case fgcRevision: AProps.SetText(item->RevisionNumber()); break;
    case fgcNewRevision:
        item->InitPackageRevisionNumber();
        AProps.SetText(item->PackageRevisionNumber());
        break;
    case fgcStatus:
        switch (item->UpgradeDeviceStatus()) {
        case usProcessing: AProps.SetText(Dots("Uploading")); break;
        case usUpgrade:
            AProps.SetCellState(controls::csError);
            AProps.SetText(core::Translate(QStringLiteral("New version available")));
            break;
        case usDowngrade:
            AProps.SetCellColor(KWhite);
            AProps.SetText(core::Translate(QStringLiteral("Old version available")));
            break;
        case usUpToDate:
            AProps.SetCellState(controls::csOK);
            AProps.SetText(core::Translate(QStringLiteral("Up to date")));
            break;
        case usNotSupported: AProps.SetText(core::Translate(QStringLiteral("Not supported"))); break;
        default:
            AProps.SetText(QString());
            if (!item->IsDevice())
                AProps.SetCellColor(KWhite);
            break;
        }
        break;
    case fgcChangeLog: AProps.SetText(QStringLiteral("...")); break;
    default: break;
    }
}

QString TFirmwareUpgradeFrame::CellText(int ACol, int ARow)
{
    return FDevicesKVGrid->FillCellProps(ACol, ARow).Text();
}

void TFirmwareUpgradeFrame::ShowChangeLog(const TFWDevice& ADevice)
{
    TFirmwareChangeLogForm form(this, &ADevice);
    form.exec();
}

void TFirmwareUpgradeFrame::UpgradeButtonClick()
{
    VELMORA_ASSERT(FFirmwareUpgrade != nullptr && FFirmwareUpgrade->IsAnyItemSelected());
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    QString note;
    bool typeChange = false;
    bool downgrade = false;
    bool standalone = false;
    for (int i = 0; i < list.Count(); ++i) {
        TFWUpgradeDevice* item = list.Items(i);
        if (!item->Selected())
            continue;
        if (item->FWUpdater() != nullptr && item->FWUpdater()->ShowPowerCycleWarning()) {
            if (note.isEmpty())
                note = KLineBreak + QStringLiteral("Following devices will need to be power cycled after upgrade: ");
            note += item->Name() + QStringLiteral(", ");
        }
        typeChange = typeChange || item->XMLDeviceType() != item->DefaultXMLDeviceType();
        downgrade = downgrade || item->UpgradeDeviceStatus() == usDowngrade;
        standalone = standalone || NeedsStandaloneWarning(item->XMLDeviceType(), item->FWVersion(), item->FWPackageVersion());
    }
    if (!note.isEmpty()) {
        note.chop(2);
        note += QLatin1Char('.') + KLineBreak;
    }
    const QString shownNote = note.isEmpty() ? KLineBreak : note;
    QString question;
    if (typeChange)
        question = core::Translate(QStringLiteral("Device type will be changed.") + shownNote + QStringLiteral("Would you like to continue?"));
    else if (downgrade)
        question = core::Translate(QStringLiteral("Device(s) will be downgraded.") + shownNote + QStringLiteral("Would you like to continue?"));
    else if (standalone)
        question = core::Translate(QStringLiteral("This package includes the Tarvik firmware for VOV and GRENWIT devices. For standard "
                                                  "data-acquisition use with MarokinX, nothing changes.")) +
                   QLatin1Char(' ') +
                   core::Translate(QStringLiteral("Standalone functionality (data logging or control) has major updates and is still "
                                                  "experimental. Existing standalone setups may not load correctly after the update and "
                                                  "may need to be recreated. Would you like to continue?"));
    else
        question = core::Translate(QStringLiteral("Device(s) will be upgraded.") + shownNote + QStringLiteral("Would you like to continue?"));
    if (!AskYesNo(this, question))
        return;
    const bool bus2 = FComboSelectedBus->isVisibleTo(this) && FComboSelectedBus->currentIndex() == 1;
    bool anyBus2 = false;
    for (int i = 0; i < list.Count(); ++i) {
        list.Items(i)->SetBus2Upgrade(bus2);
        anyBus2 = anyBus2 || bus2;
    }
    if (anyBus2 &&
        !AskYesNo(this, core::Translate(QStringLiteral("Device(s) secondary bus will be upgraded. Please check that they are connected to "
                                                       "BUS 2! Would you like to continue?"))))
        return;
    Upgrade();
    FDevicesKVGrid->InvalidateGrid();
}

bool TFirmwareUpgradeFrame::Upgrade()
{
    bool ok = false;
    auto form = std::make_unique<TFirmwareUpgradingForm>(this);
    FUpgradingForm = form.get();
    try {
        form->SetCloseAfterUpdate(FSkipMessages);
        core::ScaleFormToScreen(form.get());
        form->SetFirmwareUpgrade(FFirmwareUpgrade);
        const QString source = QStringLiteral("TFirmwareUpgradeFrame.Upgrade");
        core::EventLogDebug(core::eg_FWUPGRADE, source, QStringLiteral("[ UPGRADE START ]"));
        form->exec();
        core::EventLogDebug(core::eg_FWUPGRADE, source, QStringLiteral("[ UPGRADE END ]"));
        core::EventLogDebug(core::eg_FWUPGRADE, source, QStringLiteral("Result:") + FirmwareUpgradeResultName(form->UpgradeResult()));
        ok = form->UpgradeResult() == furSucceeded;
    } catch (const std::exception& e) {
        core::EventLogInfo(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgradeFrame.Upgrade"), QString::fromUtf8(e.what()));
        ok = false;
    }
    FUpgradingForm = nullptr;
    form.reset();

    FNotificationWindow->Show(Dots("Rescanning"));
    try {
        RescanDevices();
    } catch (...) {
        FNotificationWindow->Hide();
        throw;
    }
    FFirmwareUpgrade->BuildUpgradeList();
    ApplyGrid(false);
    FNotificationWindow->Hide();
    UpdateSelectionLine();
    if (ok && FFirmwareUpgrade->AnyItemNeedsRestart() && FOnMarokinXNeedsRestart)
        FOnMarokinXNeedsRestart(this);
    return ok;
}

void TFirmwareUpgradeFrame::RescanDevices()
{
    if (!FOnRescanDevices)
        return;
    // A rescan frees the devices the items refer to: the list is empty until they are found.
    FFirmwareUpgrade->UpgradeList().Clear();
    ApplyGrid(false);
    UpdateSelectionLine();
    FRescanning = true;
    struct TRescanEnd {
        bool& Rescanning;
        ~TRescanEnd() { Rescanning = false; }
    } end{FRescanning};
    // The handler may list the devices within the call or later, from the event loop.
    auto listed = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    FOnRescanDevices(this, [listed, waiting]() {
        *listed = true;
        if (waiting)
            waiting->quit();
    });
    if (!*listed)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// ---- the form -------------------------------------------------------------------------------

TFWUpgradeForm::TFWUpgradeForm(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FWUpgradeForm"));
    setWindowTitle(core::Translate(QStringLiteral("Firmware upgrade")));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    resize(core::ScaleValue(KFormWidth), core::ScaleValue(KFormHeight));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FFirmwareUpgradeFrame = new TFirmwareUpgradeFrame(this);
    layout->addWidget(FFirmwareUpgradeFrame);
    FFirmwareUpgrade = std::make_unique<TFirmwareUpgrade>(FirmwareDialogExtractionFolder());
}

TFWUpgradeForm::~TFWUpgradeForm()
{
    // The engine goes first; the frame only borrows it.
    FFirmwareUpgradeFrame->SetFirmwareUpgrade(nullptr);
    FFirmwareUpgrade.reset();
}

QString TFWUpgradeForm::FWUPackageFile() const
{
    return FFirmwareUpgrade->FirmwarePackage().FileName();
}

void TFWUpgradeForm::Initiate(const QString& AFWPackageFile)
{
    FFirmwareUpgradeFrame->SetNotificationWindow(FNotificationWindow);
    FFirmwareUpgradeFrame->SetFirmwareUpgrade(FFirmwareUpgrade.get());
    FFirmwareUpgrade->SetKVDaqController(FKVDaqController);
    FFirmwareUpgradeFrame->SetOnRescanDevices(FOnRescanDevices);
    if (!AFWPackageFile.isEmpty() && QFileInfo::exists(AFWPackageFile))
        FFirmwareUpgradeFrame->LoadFirmwarePackage(AFWPackageFile);
    else
        FFirmwareUpgradeFrame->Initiate();
}

void TFWUpgradeForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FFirmwareUpgradeFrame->FitWindowToGrid();
}

// ---- the change log -------------------------------------------------------------------------

TFirmwareChangeLogForm::TFirmwareChangeLogForm(QWidget* AOwner, const TFWDevice* AFWDevice)
    : QDialog(AOwner), FFWDevice(AFWDevice)
{
    setObjectName(QStringLiteral("FirmwareChangeLogForm"));
    setWindowTitle(core::Translate(QStringLiteral("Change log")));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(403, 440);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    FChangeLogMemo = new QPlainTextEdit(this);
    FChangeLogMemo->setObjectName(QStringLiteral("ChangeLogMemo"));
    FChangeLogMemo->setReadOnly(true);
    FChangeLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(FChangeLogMemo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FCloseButton = new QPushButton(core::Translate(QStringLiteral("Close")), this);
    FCloseButton->setObjectName(QStringLiteral("CloseButton"));
    connect(FCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(FCloseButton);
    layout->addLayout(buttons);
}

void TFirmwareChangeLogForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

void TFirmwareChangeLogForm::FormShow()
{
    FChangeLogMemo->clear();
    const QString path = FFWDevice != nullptr && !FFWDevice->ChangeLogFile().isEmpty()
                             ? FirmwareExtractionFolder() + FFWDevice->ChangeLogFile()
                             : QString();
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FChangeLogMemo->setPlainText(QString::fromUtf8(file.readAll()));
        return;
    }
    FChangeLogMemo->appendPlainText(QStringLiteral("Changelog not found."));
}

} // namespace velmora::firmware::ui
