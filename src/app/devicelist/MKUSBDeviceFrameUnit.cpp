// The device list frame (see the header): layout and life cycle, the device list and selection,
// the information panel, picture and temperature; the modules grid with the calibration-mode tabs
// and the charge-adapter column; the report folders and calibration-data views; the ERP user
// indicator, the log-in handlers and the ERP links.
#include "app/devicelist/MKUSBDeviceFrameUnit.h"

#include "amplifiers/TedsHelper.h"
#include "app/devicetools/DeviceToolsUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "controls/MemoFormUnit.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVIconButton.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/ScaleUnit.h"
#include "devices/SerialNumberUtils.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/DevicePreviewRequest.h"
#include "families/adapters/ui/CurrentClampFrames.h"
#include "erp/ERPAuthentication.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPRequest.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "erp/ui/ERPOnLoginAuthorizeLinkForm.h"
#include "daq/MarokinUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "platform/system/Clipboard.h"
#include "platform/system/Shell.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/CustomSerialNumbersDict.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"
#include "reports/OverviewReportHelperUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::app {

using devices::cdmCurrentClamps;
using devices::cdmNormal;
using devices::cdmTEDS;

namespace {

constexpr int KDeviceListExcludedIds[] = {3, 5, 6, 8, 105, 155, 156, 245, 251};

// Grid columns.
constexpr int KDeviceListColIdx = 0;
constexpr int KDeviceListColType = 1;
constexpr int KDeviceListColSN = 2;
constexpr int KDeviceListColCalDate = 3;
constexpr int KDeviceListColId = 4;
constexpr int KDeviceListColHWVer = 5;
constexpr int KDeviceListColFWVer = 6;
constexpr int KDeviceListColCalAdapter = 7;

// The request-error text goes on the clipboard at most this often, this far apart; a clipboard
// that another program keeps open must not hang the user-interface thread.
constexpr int KDeviceListClipboardAttempts = 10;
constexpr std::int64_t KDeviceListClipboardRetryMs = 250;

const QString KDeviceListCopyHint = QStringLiteral("Click to copy to clipboard");
const QString KDeviceListDoubleClickHint = QStringLiteral("Double click to open serial link on ERP");

// A label with click and double-click actions.
class TDeviceListClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;
    std::function<void()> OnDoubleClick;

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton && OnClick)
            OnClick();
        QLabel::mouseReleaseEvent(AEvent);
    }
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton && OnDoubleClick)
            OnDoubleClick();
        QLabel::mouseDoubleClickEvent(AEvent);
    }
};

// The paint box of the device picture.
class TDeviceListPaintBox : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> OnPaint;
    std::function<void(const QPoint&)> OnRightClick;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (OnPaint)
            OnPaint(painter);
    }
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::RightButton && OnRightClick)
            OnRightClick(AEvent->globalPosition().toPoint());
        QWidget::mouseReleaseEvent(AEvent);
    }
};

// Calls a function on every resize of the watched widget.
class TDeviceListResizeWatcher : public QObject {
public:
    TDeviceListResizeWatcher(QObject* AParent, std::function<void()> AOnResize)
        : QObject(AParent), FOnResize(std::move(AOnResize))
    {
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Resize && FOnResize)
            FOnResize();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FOnResize;
};

// Hides the overlay notification it showed when it goes out of scope.
class TDeviceListOverlayGuard {
public:
    TDeviceListOverlayGuard(core::TNotificationWindowThread* AOverlay, const QString& AText) : FOverlay(AOverlay)
    {
        if (FOverlay)
            FID = FOverlay->Show(AText);
    }
    ~TDeviceListOverlayGuard()
    {
        if (FOverlay)
            FOverlay->Hide(FID);
    }
    TDeviceListOverlayGuard(const TDeviceListOverlayGuard&) = delete;
    TDeviceListOverlayGuard& operator=(const TDeviceListOverlayGuard&) = delete;

private:
    core::TNotificationWindowThread* FOverlay;
    std::int32_t FID = 0;
};

// The hourglass while it lives.
class TDeviceListWaitCursor {
public:
    TDeviceListWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TDeviceListWaitCursor() { QApplication::restoreOverrideCursor(); }
    TDeviceListWaitCursor(const TDeviceListWaitCursor&) = delete;
    TDeviceListWaitCursor& operator=(const TDeviceListWaitCursor&) = delete;
};

bool DeviceListAutomationMode()
{
    return core::IsCalOptionsAssigned() && core::CalOptions().AutomationModeEnabled();
}

QString DeviceListFormatDate(core::TDateTime ADate)
{
    return core::ExpandDateTemplate(core::CalOptions().CalibrationDateFormat(), ADate, false);
}

QString DeviceListCustomSerial(const QString& ASerialNumber)
{
    return procedure::CustomSerialNumbers().GetCustomSerialNumber(ASerialNumber);
}

// The registered remote server, or nullptr.
TRemoteServer* DeviceListRemoteServer()
{
    try {
        return &GetRemoteServer();
    } catch (const core::EAssertionFailed&) {
        return nullptr;
    }
}

// APath followed by exactly one "/".
QString DeviceListFolder(const QString& APath)
{
    QString path = APath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + QLatin1Char('/');
}

// A serial number's product-family folder, with "/" between its parts.
QString DeviceListFamilyPath(const QString& ASerialNumber)
{
    QString path = devices::TSerialNumber(ASerialNumber).Path();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// The request's full status without the bearer token: header lines naming "Authorization" are
// dropped and the logged-in user's token, wherever it appears, is masked.
QString DeviceListRequestStatusForClipboard(const erp::TERPRequest& ARequest, const QString& AToken)
{
    static const QRegularExpression authorizationLine(QStringLiteral("^.*\\bAuthorization\\s*:.*$"),
                                                      QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::MultilineOption);
    static const QRegularExpression bearer(QStringLiteral("\\bBearer\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = ARequest.GetFullRequestStatus();
    text.replace(authorizationLine, QStringLiteral("Authorization: [hidden]"));
    text.replace(bearer, QStringLiteral("Bearer [hidden]"));
    if (!AToken.isEmpty())
        text.replace(AToken, QStringLiteral("[hidden]"));
    return text;
}

} // namespace

bool IsDeviceListExcludedId(std::int32_t ADeviceID)
{
    return std::find(std::begin(KDeviceListExcludedIds), std::end(KDeviceListExcludedIds), ADeviceID) !=
           std::end(KDeviceListExcludedIds);
}

struct TMKUSBDeviceFrame::TControls {
    QWidget* TopPanel = nullptr;
    controls::TKVTabControl* ModeTabControl = nullptr;
    QFrame* TabMenuBaseLine = nullptr;
    TDeviceListClickLabel* LabelAuth = nullptr;
    TDeviceListClickLabel* ImageAuth = nullptr;
    QWidget* PanelFoundDevices = nullptr;
    QComboBox* ComboBoxDeviceSelect = nullptr;
    controls::TKVIconButton* ButtonRefresh = nullptr;
    QLabel* LabelFoundDevices = nullptr;
    QLabel* LabelDevicesCount = nullptr;
    QFrame* PanelDevicePreview = nullptr;
    QScrollArea* ScrollBoxDevicePreview = nullptr;
    TDeviceListPaintBox* PaintBoxDevicePreview = nullptr;
    QWidget* PanelDeviceInformation = nullptr;
    TDeviceListClickLabel* LabelDeviceName = nullptr;
    TDeviceListClickLabel* LabelSerialNumber = nullptr;
    QLabel* LabelSystemSerialNumberCaption = nullptr;
    TDeviceListClickLabel* LabelSystemSerialNumber = nullptr;
    TDeviceListClickLabel* LabelCalibrationDate = nullptr;
    TDeviceListClickLabel* LabelOptions = nullptr;
    TDeviceListClickLabel* LabelHWVersion = nullptr;
    TDeviceListClickLabel* LabelFWVersion = nullptr;
    TDeviceListClickLabel* LabelTemperature = nullptr;
    controls::TKVIconButton* ButtonRefreshTemp = nullptr;
    QWidget* PanelDeviceModules = nullptr;
    controls::TKVDrawGrid* ModulesGrid = nullptr;

    QMenu* DevicePopup = nullptr;
    QMenu* ModulePopup = nullptr;
    QAction* MIOpenModuleReportXmlFolder = nullptr;
    QAction* MIOpenModuleReportPdfFolder = nullptr;
    QAction* MenuItemViewCalibrationData = nullptr;
    QAction* MenuItemViewModuleEnterCalibrationDataManually = nullptr;
    QMenu* CalAdapterPopup = nullptr;
    QAction* MenuOpenChargeAdapterEditor = nullptr;
    QAction* IsChargeAdapterCal = nullptr;
    QMenu* PopupMenuAuth = nullptr;
    QAction* MenuItemAuthLogIn = nullptr;
    QAction* MenuItemAuthLogOut = nullptr;
    QAction* MenuItemAuthN1 = nullptr;
    QAction* MenuItemAuthUserInformation = nullptr;
    QAction* MenuItemAuthUserRolesAndPermissions = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Construction

TMKUSBDeviceFrame::TMKUSBDeviceFrame(QWidget* AOwner)
    : QFrame(AOwner), FControls(std::make_unique<TControls>())
{
    setObjectName(QStringLiteral("MKUSBDeviceFrame"));
    BuildControls();
    FXMLOverviewReport = std::make_unique<procedure::TProcedureXMLOverviewReport>();
    FPDFOverviewReportGenerator = std::make_unique<reports::TOverviewReportGenerator>();
    DefineGridColumns();
    FERPSerial = std::make_unique<erp::TERPSerial>();
    FERPIsoCalibrations = std::make_unique<erp::TERPIsoCalibrations>();
    if (TRemoteServer* server = DeviceListRemoteServer())
        server->SetOnSelectDevice([this](std::int32_t ADeviceIdx) { OnRemoteSelectDevice(ADeviceIdx); });
    devices::TKVDaqController::SetSupportedUUTPredicate([](std::int32_t ADeviceID) {
        return devices::TKVDaqController::GetDefaultSupportedUUT(ADeviceID) && !IsDeviceListExcludedId(ADeviceID);
    });
}

TMKUSBDeviceFrame::~TMKUSBDeviceFrame()
{
    // Nothing that outlives the frame may call it back.
    if (TRemoteServer* server = DeviceListRemoteServer())
        server->SetOnSelectDevice(nullptr);
    if (FMarokinERP) {
        FMarokinERP->SetOnLogInUpdate(nullptr);
        FMarokinERP->SetOnLogInRequired(nullptr);
        FMarokinERP->SetOnLogInOpenAuthorizeLink(nullptr);
        FMarokinERP->SetOnRequestError(nullptr);
    }
    if (FUUTController)
        FUUTController->SetOnHWChanged(nullptr);
    FDevicePreview.reset();
    // The clamp frames go before the child widgets they sit among.
    FSingleCurrentClampFrame.reset();
    FCurrentClampsFrame.reset();
}

void TMKUSBDeviceFrame::BuildControls()
{
    TControls& c = *FControls;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto named = [](QWidget* AWidget, const char* AName) {
        AWidget->setObjectName(QString::fromLatin1(AName));
        return AWidget;
    };

    // Top panel: mode tabs and the ERP user indicator.
    c.TopPanel = named(new QWidget(this), "TopPanel");
    c.TopPanel->setFixedHeight(core::ScaleValue(32));
    c.TopPanel->setAutoFillBackground(true);
    QPalette white = c.TopPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    c.TopPanel->setPalette(white);
    auto* top = new QHBoxLayout(c.TopPanel);
    top->setContentsMargins(4, 0, 4, 0);
    c.ModeTabControl = new controls::TKVTabControl(c.TopPanel);
    c.ModeTabControl->setObjectName(QStringLiteral("ModeTabControl"));
    c.ModeTabControl->Tabs().Add(QStringLiteral("Normal"));
    c.ModeTabControl->Tabs().Add(QStringLiteral("KVI"));
    c.ModeTabControl->Tabs().Add(QStringLiteral("Current clamps"));
    c.ModeTabControl->SetTabIndex(0);
    c.ModeTabControl->OnChange = [this](controls::TKVTabControl*) { ModeTabControlChange(); };
    top->addWidget(c.ModeTabControl, 1);
    c.LabelAuth = new TDeviceListClickLabel(QStringLiteral("LabelAuth"), c.TopPanel);
    c.LabelAuth->setObjectName(QStringLiteral("LabelAuth"));
    c.LabelAuth->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.ImageAuth = new TDeviceListClickLabel(c.TopPanel);
    c.ImageAuth->setObjectName(QStringLiteral("ImageAuth"));
    c.ImageAuth->setFixedSize(core::ScaleValue(32), core::ScaleValue(32));
    top->addWidget(c.LabelAuth);
    top->addWidget(c.ImageAuth);
    layout->addWidget(c.TopPanel);
    c.TabMenuBaseLine = new QFrame(this);
    c.TabMenuBaseLine->setObjectName(QStringLiteral("TabMenuBaseLine"));
    c.TabMenuBaseLine->setFrameShape(QFrame::HLine);
    c.TabMenuBaseLine->setStyleSheet(QStringLiteral("color: #C0C0C0"));
    layout->addWidget(c.TabMenuBaseLine);

    // Found devices.
    c.PanelFoundDevices = named(new QWidget(this), "PanelFoundDevices");
    c.PanelFoundDevices->setFixedHeight(core::ScaleValue(25));
    auto* found = new QHBoxLayout(c.PanelFoundDevices);
    found->setContentsMargins(4, 0, 4, 0);
    c.LabelFoundDevices = new QLabel(QStringLiteral("Found devices:"), c.PanelFoundDevices);
    c.LabelFoundDevices->setObjectName(QStringLiteral("LabelFoundDevices"));
    c.LabelDevicesCount = new QLabel(c.PanelFoundDevices);
    c.LabelDevicesCount->setObjectName(QStringLiteral("LabelDevicesCount"));
    c.ComboBoxDeviceSelect = new QComboBox(c.PanelFoundDevices);
    c.ComboBoxDeviceSelect->setObjectName(QStringLiteral("ComboBoxDeviceSelect"));
    c.ComboBoxDeviceSelect->setEditable(false);
    c.ButtonRefresh = new controls::TKVIconButton(c.PanelFoundDevices);
    c.ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
    c.ButtonRefresh->SetIconName(QStringLiteral("REFRESH"));
    c.ButtonRefresh->setFixedSize(core::ScaleValue(24), core::ScaleValue(24));
    c.ButtonRefresh->OnClick = [this](controls::TKVIconButton*) { ButtonRefreshClick(); };
    found->addWidget(c.LabelFoundDevices);
    found->addWidget(c.LabelDevicesCount);
    found->addWidget(c.ComboBoxDeviceSelect, 1);
    found->addWidget(c.ButtonRefresh);
    layout->addWidget(c.PanelFoundDevices);
    connect(c.ComboBoxDeviceSelect, &QComboBox::activated, this, [this](int) { ComboBoxDeviceSelectChange(); });

    // Device picture.
    c.PanelDevicePreview = new QFrame(this);
    c.PanelDevicePreview->setObjectName(QStringLiteral("PanelDevicePreview"));
    c.PanelDevicePreview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.PanelDevicePreview->setFixedHeight(84);
    c.PanelDevicePreview->setAutoFillBackground(true);
    c.PanelDevicePreview->setPalette(white);
    auto* preview = new QVBoxLayout(c.PanelDevicePreview);
    preview->setContentsMargins(0, 0, 0, 0);
    c.ScrollBoxDevicePreview = new QScrollArea(c.PanelDevicePreview);
    c.ScrollBoxDevicePreview->setObjectName(QStringLiteral("ScrollBoxDevicePreview"));
    c.ScrollBoxDevicePreview->setFrameShape(QFrame::NoFrame);
    c.ScrollBoxDevicePreview->setWidgetResizable(false);
    c.ScrollBoxDevicePreview->setPalette(white);
    c.PaintBoxDevicePreview = new TDeviceListPaintBox;
    c.PaintBoxDevicePreview->setObjectName(QStringLiteral("PaintBoxDevicePreview"));
    c.PaintBoxDevicePreview->OnPaint = [this](QPainter& APainter) { PaintDevicePreview(APainter); };
    c.PaintBoxDevicePreview->OnRightClick = [this](const QPoint& APos) {
        if (!DeviceListAutomationMode() && !FControls->DevicePopup->isEmpty())
            FControls->DevicePopup->popup(APos);
    };
    c.ScrollBoxDevicePreview->setWidget(c.PaintBoxDevicePreview);
    preview->addWidget(c.ScrollBoxDevicePreview);
    layout->addWidget(c.PanelDevicePreview);
    c.PanelDevicePreview->installEventFilter(new TDeviceListResizeWatcher(this, [this] { UpdateDevicePreview(); }));

    // Information panel.
    c.PanelDeviceInformation = named(new QWidget(this), "PanelDeviceInformation");
    c.PanelDeviceInformation->setFixedHeight(core::ScaleValue(92));
    auto* info = new QGridLayout(c.PanelDeviceInformation);
    info->setContentsMargins(6, 2, 6, 2);
    info->setVerticalSpacing(1);
    c.LabelDeviceName = new TDeviceListClickLabel(c.PanelDeviceInformation);
    c.LabelDeviceName->setObjectName(QStringLiteral("LabelDeviceName"));
    c.LabelDeviceName->setAlignment(Qt::AlignCenter);
    QFont nameFont(QStringLiteral("Tahoma"));
    nameFont.setPointSize(16);
    c.LabelDeviceName->setFont(nameFont);
    info->addWidget(c.LabelDeviceName, 0, 0, 1, 4);
    auto value = [&](const char* AName, int ARow, int ACol, const QString& ACaption, QLabel** ACaptionLabel = nullptr) {
        auto* caption = new QLabel(ACaption, c.PanelDeviceInformation);
        auto* label = new TDeviceListClickLabel(QStringLiteral("/"), c.PanelDeviceInformation);
        label->setObjectName(QString::fromLatin1(AName));
        info->addWidget(caption, ARow, ACol);
        info->addWidget(label, ARow, ACol + 1);
        if (ACaptionLabel)
            *ACaptionLabel = caption;
        return label;
    };
    c.LabelSerialNumber = value("LabelSerialNumber", 1, 0, QStringLiteral("Serial number:"));
    c.LabelSystemSerialNumber =
        value("LabelSystemSerialNumber", 2, 0, QStringLiteral("System SN:"), &c.LabelSystemSerialNumberCaption);
    c.LabelSystemSerialNumberCaption->setObjectName(QStringLiteral("LabelSystemSerialNumberCaption"));
    c.LabelCalibrationDate = value("LabelCalibrationDate", 3, 0, QStringLiteral("Cal. date:"));
    c.LabelOptions = value("LabelOptions", 4, 0, QStringLiteral("Options:"));
    c.LabelHWVersion = value("LabelHWVersion", 1, 2, QStringLiteral("HW Version:"));
    c.LabelFWVersion = value("LabelFWVersion", 2, 2, QStringLiteral("FW Version:"));
    c.LabelTemperature = value("LabelTemperature", 3, 2, QStringLiteral("Temperature:"));
    c.ButtonRefreshTemp = new controls::TKVIconButton(c.PanelDeviceInformation);
    c.ButtonRefreshTemp->setObjectName(QStringLiteral("ButtonRefreshTemp"));
    c.ButtonRefreshTemp->SetIconName(QStringLiteral("REFRESH"));
    c.ButtonRefreshTemp->setFixedSize(core::ScaleValue(18), core::ScaleValue(18));
    c.ButtonRefreshTemp->OnClick = [this](controls::TKVIconButton*) { RefreshTemperature(); };
    info->addWidget(c.ButtonRefreshTemp, 3, 4);
    info->setColumnStretch(1, 1);
    info->setColumnStretch(3, 1);
    layout->addWidget(c.PanelDeviceInformation);

    // Modules.
    c.PanelDeviceModules = named(new QWidget(this), "PanelDeviceModules");
    auto* modules = new QVBoxLayout(c.PanelDeviceModules);
    modules->setContentsMargins(0, 0, 0, 0);
    c.ModulesGrid = new controls::TKVDrawGrid(c.PanelDeviceModules);
    c.ModulesGrid->setObjectName(QStringLiteral("ModulesGrid"));
    modules->addWidget(c.ModulesGrid);
    layout->addWidget(c.PanelDeviceModules, 1);
    // Takes the room of the hidden panels when no device is listed, so the rest stays at the top.
    layout->addStretch(0);

    // Menus.
    c.DevicePopup = new QMenu(this);
    c.DevicePopup->setObjectName(QStringLiteral("DevicePopup"));
    FDeviceTools = std::make_unique<TDeviceTools>(*this, *c.DevicePopup);
    // The adapter commands work on the selected unit's own TEDS helper.
    FDeviceTools->SetTedsHelperOf(
        [](devices::TKVInterfaceSlaveUnitUnderTest* AUnit) { return AUnit ? amplifiers::TedsHelperOf(*AUnit) : nullptr; });
    c.ModulePopup = new QMenu(this);
    c.ModulePopup->setObjectName(QStringLiteral("ModulePopup"));
    c.MIOpenModuleReportXmlFolder = c.ModulePopup->addAction(QStringLiteral("Open XML reports folder..."));
    c.MIOpenModuleReportXmlFolder->setObjectName(QStringLiteral("MIOpenModuleReportXmlFolder"));
    connect(c.MIOpenModuleReportXmlFolder, &QAction::triggered, this, [this] { OpenXmlOrPdfReportFolder(rtXml, 1); });
    c.MIOpenModuleReportPdfFolder = c.ModulePopup->addAction(QStringLiteral("Open PDF reports folder..."));
    c.MIOpenModuleReportPdfFolder->setObjectName(QStringLiteral("MIOpenModuleReportPdfFolder"));
    connect(c.MIOpenModuleReportPdfFolder, &QAction::triggered, this, [this] { OpenXmlOrPdfReportFolder(rtPdf, 1); });
    c.MenuItemViewCalibrationData = c.ModulePopup->addAction(QStringLiteral("View calibration data..."));
    c.MenuItemViewCalibrationData->setObjectName(QStringLiteral("MenuItemViewCalibrationData"));
    connect(c.MenuItemViewCalibrationData, &QAction::triggered, this, [this] { MenuItemViewCalibrationDataClick(); });
    c.MenuItemViewModuleEnterCalibrationDataManually =
        c.ModulePopup->addAction(QStringLiteral("Enter calibration data manually"));
    c.MenuItemViewModuleEnterCalibrationDataManually->setObjectName(
        QStringLiteral("MenuItemViewModuleEnterCalibrationDataManually"));
    connect(c.MenuItemViewModuleEnterCalibrationDataManually, &QAction::triggered, this,
            [this] { MenuItemViewModuleEnterCalibrationDataManuallyClick(); });

    c.CalAdapterPopup = new QMenu(this);
    c.CalAdapterPopup->setObjectName(QStringLiteral("CalAdapterPopup"));
    c.MenuOpenChargeAdapterEditor = c.CalAdapterPopup->addAction(QStringLiteral("Open Charge adapter editor"));
    c.MenuOpenChargeAdapterEditor->setObjectName(QStringLiteral("MenuOpenChargeAdapterEditor"));
    connect(c.MenuOpenChargeAdapterEditor, &QAction::triggered, this, [this] {
        if (OnOpenChargeAdapterEditor)
            OnOpenChargeAdapterEditor();
    });
    c.IsChargeAdapterCal = c.CalAdapterPopup->addAction(QStringLiteral("Charge adapter calibration"));
    c.IsChargeAdapterCal->setObjectName(QStringLiteral("IsChargeAdapterCal"));
    connect(c.IsChargeAdapterCal, &QAction::triggered, this, [this] { IsChargeAdapterCalClick(); });

    c.PopupMenuAuth = new QMenu(this);
    c.PopupMenuAuth->setObjectName(QStringLiteral("PopupMenuAuth"));
    c.MenuItemAuthLogIn = c.PopupMenuAuth->addAction(QStringLiteral("Log in..."));
    c.MenuItemAuthLogIn->setObjectName(QStringLiteral("MenuItemAuthLogIn"));
    connect(c.MenuItemAuthLogIn, &QAction::triggered, this, [this] { MenuItemAuthLogInClick(); });
    c.MenuItemAuthLogOut = c.PopupMenuAuth->addAction(QStringLiteral("Log out"));
    c.MenuItemAuthLogOut->setObjectName(QStringLiteral("MenuItemAuthLogOut"));
    connect(c.MenuItemAuthLogOut, &QAction::triggered, this, [this] { MenuItemAuthLogOutClick(); });
    c.MenuItemAuthN1 = c.PopupMenuAuth->addSeparator();
    c.MenuItemAuthN1->setObjectName(QStringLiteral("MenuItemAuthN1"));
    c.MenuItemAuthUserInformation = c.PopupMenuAuth->addAction(QStringLiteral("User information..."));
    c.MenuItemAuthUserInformation->setObjectName(QStringLiteral("MenuItemAuthUserInformation"));
    connect(c.MenuItemAuthUserInformation, &QAction::triggered, this, [this] { MenuItemAuthUserInformationClick(); });
    c.MenuItemAuthUserRolesAndPermissions = c.PopupMenuAuth->addAction(QStringLiteral("User roles and permissions..."));
    c.MenuItemAuthUserRolesAndPermissions->setObjectName(QStringLiteral("MenuItemAuthUserRolesAndPermissions"));
    connect(c.MenuItemAuthUserRolesAndPermissions, &QAction::triggered, this,
            [this] { MenuItemAuthUserRolesAndPermissionsClick(); });
    connect(c.PopupMenuAuth, &QMenu::aboutToShow, this, [this] { ShowAuthPopup(); });
    for (QLabel* label : {static_cast<QLabel*>(c.LabelAuth), static_cast<QLabel*>(c.ImageAuth)}) {
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint& APos) { FControls->PopupMenuAuth->popup(label->mapToGlobal(APos)); });
    }
    c.LabelAuth->OnClick = [this] { LabelAuthClick(); };
    c.ImageAuth->OnClick = [this] { LabelAuthClick(); };
}

void TMKUSBDeviceFrame::DefineGridColumns()
{
    controls::TKVDrawGrid& grid = *FControls->ModulesGrid;
    grid.SetGridSize(1, 8);
    grid.SetColumn(KDeviceListColIdx, QStringLiteral("Idx"), controls::ctText, true, 50, QStringLiteral("Idx"));
    grid.SetColumn(KDeviceListColType, QStringLiteral("Type"), controls::ctText, true, 120, QStringLiteral("Type"));
    grid.SetColumn(KDeviceListColSN, QStringLiteral("SN"), controls::ctText, true, 80, QStringLiteral("SN"));
    grid.SetColumn(KDeviceListColCalDate, QStringLiteral("Cal. date"), controls::ctText, true, 120,
                   QStringLiteral("CalDate"));
    grid.SetColumn(KDeviceListColId, QStringLiteral("Id"), controls::ctText, false, 120, QStringLiteral("Id"));
    grid.SetColumn(KDeviceListColHWVer, QStringLiteral("HW Ver"), controls::ctText, true, 120, QStringLiteral("HWVer"));
    grid.SetColumn(KDeviceListColFWVer, QStringLiteral("FW Ver"), controls::ctText, true, 120, QStringLiteral("FWVer"));
    grid.SetColumn(KDeviceListColCalAdapter, QStringLiteral("Cal adapter"), controls::ctSearchCombo, false, 120,
                   QStringLiteral("CalAdapter"));
    grid.OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        ModulesGridCellGetProps(ACol, ARow, AProps);
    };
    grid.OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellComboItems& AItems) {
        ModulesGridCellGetComboItems(ACol, ARow, AItems);
    };
    grid.OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        ModulesGridCellInput(ACol, ARow, AInput);
    };
    grid.OnCellAction = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellAction& AAction) {
        ModulesGridCellAction(ACol, ARow, AAction);
    };
    grid.OnCellPopupMenu = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellPopupMenu& AMenu) {
        if (ACol == KDeviceListColCalAdapter && ARow == 0 && !DeviceListAutomationMode())
            AMenu.SetPopupMenu(FControls->CalAdapterPopup);
    };
    grid.ApplyColumns();
}

QMenu* TMKUSBDeviceFrame::DevicePopup() const { return FControls->DevicePopup; }

void TMKUSBDeviceFrame::InitFrame()
{
    TControls& c = *FControls;
    if (FMarokinERP) {
        FMarokinERP->SetOnLogInUpdate([this](std::int32_t, const QString&) { RefreshUser(); });
        FMarokinERP->SetOnLogInRequired([this] { return OnERPLogInRequired(); });
        FMarokinERP->SetOnLogInOpenAuthorizeLink([this](const QString& ALink) { return OnERPLogInOpenAuthorizeLink(ALink); });
        FMarokinERP->SetOnRequestError([this](erp::TERPRequest& ARequest) { OnERPRequestError(ARequest); });
    }
    for (TDeviceListClickLabel* label : {c.LabelDeviceName, c.LabelSerialNumber, c.LabelSystemSerialNumber, c.LabelHWVersion,
                                         c.LabelFWVersion, c.LabelCalibrationDate, c.LabelTemperature}) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(KDeviceListCopyHint);
        label->OnClick = [label] {
            try {
                platform::Clipboard().SetText(label->text());
            } catch (...) {
                // A clipboard that refuses the text changes nothing for the operator.
            }
        };
    }
    QFont optionsFont = c.LabelOptions->font();
    optionsFont.setBold(true);
    c.LabelOptions->setFont(optionsFont);
    if (FMarokinERP && FMarokinERP->IsUserAuthenticated()) {
        for (QLabel* label : {static_cast<QLabel*>(c.LabelSerialNumber), static_cast<QLabel*>(c.LabelSystemSerialNumber)})
            label->setToolTip(label->toolTip() + QStringLiteral("\r\n") + KDeviceListDoubleClickHint);
    }
    c.LabelSerialNumber->OnDoubleClick = [this] { OpenERPSerialLink(FControls->LabelSerialNumber->text()); };
    c.LabelSystemSerialNumber->OnDoubleClick = [this] { OpenERPSerialLink(FControls->LabelSystemSerialNumber->text()); };
    if (FUUTController) {
        FUUTController->SetOnHWChanged([this](devices::TUnitUnderTestController*) {
            if (!DeviceListAutomationMode())
                RefreshDevices(false);
        });
        FRefreshesOnHWChanged = true;
    }
    c.ModeTabControl->Tabs().Items(cdmCurrentClamps).SetVisible(core::CalOptions().CurrentClampCalibrationEnabled());
}

// ---------------------------------------------------------------------------------------------
// Device list and selection

devices::TUnitUnderTest* TMKUSBDeviceFrame::SelectedUnit() const
{
    return FUUTController ? FUUTController->SelectedUUT() : nullptr;
}

devices::TKVInterfaceSlaveUnitUnderTest* TMKUSBDeviceFrame::GetInterfaceSlaveUnitUnderTest() const
{
    return dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(SelectedUnit());
}

void TMKUSBDeviceFrame::RefreshDevices(bool ARescan)
{
    TControls& c = *FControls;
    {
        TDeviceListOverlayGuard overlay(FNotificationWindow, QStringLiteral("Scanning for devices..."));
        if (FNotificationWindow)
            FNotificationWindow->Update();
        if (ARescan && FUUTController)
            FUUTController->Rescan();

        int count = 0;
        QStringList entries;
        int selectedPosition = -1;
        if (FUUTController) {
            devices::TUnitUnderTestList& list = FUUTController->UUTList();
            std::lock_guard<std::recursive_mutex> lock(list.Sync());
            count = list.Count();
            for (int i = 0; i < count; ++i) {
                devices::TUnitUnderTest* unit = list.Items(i);
                QString entry = QStringLiteral("%1 - %2").arg(i + 1).arg(unit->DeviceName());
                if (unit->SupportsProperties())
                    entry += QStringLiteral(" (") + DeviceListCustomSerial(unit->SerialOrSystemSerialNumber()) +
                             QStringLiteral(")");
                entries << entry;
                if (unit == FUUTController->SelectedUUT())
                    selectedPosition = i;
            }
        }
        c.LabelDevicesCount->setText(QString::number(count));
        {
            const QSignalBlocker blocker(c.ComboBoxDeviceSelect);
            c.ComboBoxDeviceSelect->clear();
            c.ComboBoxDeviceSelect->addItems(entries);
            c.ComboBoxDeviceSelect->setCurrentIndex(SelectDevice(selectedPosition));
            if (entries.isEmpty()) {
                c.ComboBoxDeviceSelect->addItem(QStringLiteral("-"));
                c.ComboBoxDeviceSelect->setCurrentIndex(0);
            }
        }
        const bool any = !entries.isEmpty();
        c.PanelDeviceInformation->setVisible(any);
        c.PanelDeviceModules->setVisible(any);
        c.ModeTabControl->setEnabled(any);
        UpdateComboEnabling();
        RefreshSelectedDevice();
        if (FUUTController)
            FUUTController->SetFanSpeed(50);
    }
    ApplyAutomationLock();
}

void TMKUSBDeviceFrame::RescanDevices(std::function<void()> AOnListed)
{
    if (!FUUTController || !devices::KVDaqController().ScanInBackground()) {
        RefreshDevices(true);
        if (AOnListed)
            AOnListed();
        return;
    }
    std::int32_t overlayId = 0;
    if (FNotificationWindow)
        overlayId = FNotificationWindow->Show(QStringLiteral("Scanning for devices..."));
    // The frame may go before the scan ends (the window closes): the callback then only hands on.
    QPointer<TMKUSBDeviceFrame> frame(this);
    core::TNotificationWindowThread* overlay = FNotificationWindow;
    // The overlay outlives the frame: the window ends a running scan before either goes.
    FUUTController->StartRescan([frame, overlay, overlayId, AOnListed = std::move(AOnListed)]() {
        try {
            // The hardware-change handler has rebuilt the list already, except in automation mode.
            if (frame && (!frame->FRefreshesOnHWChanged || DeviceListAutomationMode()))
                frame->RefreshDevices(false);
        } catch (...) {
            if (overlay)
                overlay->Hide(overlayId);
            throw;
        }
        if (overlay)
            overlay->Hide(overlayId);
        if (AOnListed)
            AOnListed();
    });
}

int TMKUSBDeviceFrame::SelectDevice(int AIndex)
{
    if (!FUUTController)
        return -1;
    int result = -1;
    devices::TUnitUnderTestList& list = FUUTController->UUTList();
    std::lock_guard<std::recursive_mutex> lock(list.Sync());
    for (int i = 0; i < list.Count(); ++i) {
        devices::TUnitUnderTest* unit = list.Items(i);
        if (!unit->IsReady())
            continue;
        if (i == AIndex) {
            FUUTController->SetSelectedUUT(unit);
            unit->SetDeviceIndex(i);
            result = i;
        }
        if (unit->SupportsSetLed())
            unit->SetLed(i == AIndex ? 3 : 0);
    }
    return result;
}

void TMKUSBDeviceFrame::UpdateComboEnabling()
{
    TControls& c = *FControls;
    const bool any = FUUTController && FUUTController->UUTList().Count() > 0;
    c.ComboBoxDeviceSelect->setEnabled(FCalDeviceMode == cdmNormal && any);
}

void TMKUSBDeviceFrame::ApplyAutomationLock()
{
    TControls& c = *FControls;
    const bool automation = DeviceListAutomationMode();
    if (automation) {
        c.ModeTabControl->setEnabled(false);
        c.ComboBoxDeviceSelect->setEnabled(false);
    } else {
        c.ModeTabControl->setEnabled(true);
        c.ComboBoxDeviceSelect->setEnabled(true);
        // The mode and the list still decide on the combo box.
        UpdateComboEnabling();
    }
    c.ButtonRefresh->setEnabled(!automation);
    c.ButtonRefreshTemp->setEnabled(!automation);
}

void TMKUSBDeviceFrame::ComboBoxDeviceSelectChange()
{
    {
        TDeviceListWaitCursor cursor;
        if (SelectDevice(FControls->ComboBoxDeviceSelect->currentIndex()) < 0)
            RescanDevices();
        else
            RefreshSelectedDevice();
    }
    ResetRemoteProcedureStatus();
}

void TMKUSBDeviceFrame::OnRemoteSelectDevice(std::int32_t ADeviceIdx)
{
    const int position = SelectDevice(ADeviceIdx);
    {
        const QSignalBlocker blocker(FControls->ComboBoxDeviceSelect);
        FControls->ComboBoxDeviceSelect->setCurrentIndex(position);
    }
    RefreshDevices(false);
}

void TMKUSBDeviceFrame::ResetRemoteProcedureStatus()
{
    if (TRemoteServer* server = DeviceListRemoteServer())
        if (procedure::TAutomatedTestProcedure* run = server->CalibrationTestProcedure())
            run->ResetProcedureStatus();
}

void TMKUSBDeviceFrame::ButtonRefreshClick()
{
    {
        TDeviceListWaitCursor cursor;
        if (FCalDeviceMode == cdmTEDS || FCalDeviceMode == cdmCurrentClamps)
            RefreshSelectedDevice();
        else
            RescanDevices();
    }
    ResetRemoteProcedureStatus();
}

// ---------------------------------------------------------------------------------------------
// The selected device

void TMKUSBDeviceFrame::RefreshSelectedDevice()
{
    TControls& c = *FControls;
    TDeviceListOverlayGuard overlay(FNotificationWindow, QStringLiteral("Refreshing device..."));
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (unit) {
        const bool props = unit->SupportsProperties();
        c.LabelDeviceName->setText(unit->DeviceName());
        c.LabelSerialNumber->setText(props ? DeviceListCustomSerial(unit->SerialNumber()) : QStringLiteral("/"));
        const QString systemSerial = unit->SystemSerialNumber();
        c.LabelSystemSerialNumber->setText(DeviceListCustomSerial(systemSerial));
        const bool showSystem = props && !systemSerial.isEmpty();
        c.LabelSystemSerialNumber->setVisible(showSystem);
        c.LabelSystemSerialNumberCaption->setVisible(showSystem);
        c.LabelHWVersion->setText(props ? unit->HWVersion() : QStringLiteral("/"));
        c.LabelFWVersion->setText(props ? unit->FWVersion() : QStringLiteral("/"));
        const core::TDateTime calDate = props ? unit->CalibrationDate() : 0;
        const bool noDate = !props || std::abs(calDate) <= 1e-12 * std::max(1.0, std::abs(calDate));
        c.LabelCalibrationDate->setText(noDate ? QStringLiteral("/") : DeviceListFormatDate(calDate));
        c.LabelOptions->setText(DeviceOptionsText(unit->Properties()));
    }
    RefreshGridAndTabs(unit);
    UpdateDevicePreview();
    RefreshTemperature();
    if (devices::TKVInterfaceSlaveUnitUnderTest* slaveUnit = GetInterfaceSlaveUnitUnderTest()) {
        if (FCalDeviceMode == cdmTEDS)
            slaveUnit->ReadTEDS();
        else if (FCalDeviceMode == cdmCurrentClamps)
            RefreshClampFrames(slaveUnit);
    }
    FitSerialNumberColumn();
    c.ModulesGrid->InvalidateGrid();
    ReadERPDeviceInformation();
}

void TMKUSBDeviceFrame::FitSerialNumberColumn()
{
    controls::TKVDrawGrid& grid = *FControls->ModulesGrid;
    const QFontMetrics metrics(core::ScaledFont());
    int needed = 0;
    for (int row = 1; row < grid.RowCount(); ++row) {
        controls::TKVCellProps props;
        ModulesGridCellGetProps(KDeviceListColSN, row, props);
        needed = std::max(needed, metrics.horizontalAdvance(props.Text()));
    }
    controls::TKVGridColumn& column = grid.Columns()[KDeviceListColSN];
    const int width = std::max(core::ScaleValue(column.DefaultWidth), needed + core::ScaleValue(12));
    if (column.Width != width) {
        column.Width = width;
        grid.ApplyColumns();
    }
}

void TMKUSBDeviceFrame::RefreshGridAndTabs(devices::TUnitUnderTest* AUnit)
{
    TControls& c = *FControls;
    controls::TKVTabItemsCollection& tabs = c.ModeTabControl->Tabs();
    if (!AUnit) {
        tabs.Items(cdmTEDS).SetEnabled(false);
        tabs.Items(cdmCurrentClamps).SetEnabled(false);
        return;
    }
    // In the clamp mode a clamp frame takes the grid's place.
    c.ModulesGrid->setVisible((AUnit->SupportsAmplifiers() || FCalDeviceMode == cdmTEDS) && !FSingleCurrentClampFrame &&
                              !FCurrentClampsFrame);
    c.ModulesGrid->SetRowCount(AUnit->MaxModulesCount() + 1);
    const bool kvi = AUnit->SupportsKVICalibration();
    tabs.Items(cdmTEDS).SetEnabled(kvi);
    tabs.Items(cdmCurrentClamps).SetEnabled(kvi && core::CalOptions().CurrentClampCalibrationEnabled());
}

void TMKUSBDeviceFrame::RefreshClampFrames(devices::TKVInterfaceSlaveUnitUnderTest* AUnit)
{
    if (FSingleCurrentClampFrame) {
        FSingleCurrentClampFrame->SetInterfaceSlave(AUnit->InterfaceSlave());
        FSingleCurrentClampFrame->RefreshDevice();
        AUnit->ClampChannelIndex = FSingleCurrentClampFrame->SpinChannelNumber()->value() - 1;
        AUnit->ClampName = FSingleCurrentClampFrame->ComboCurrentClamp()->text();
        AUnit->ClampSerial = FSingleCurrentClampFrame->EditCurrentClampSN()->text();
    }
    if (FCurrentClampsFrame) {
        FCurrentClampsFrame->SetInterfaceSlave(AUnit->InterfaceSlave());
        FCurrentClampsFrame->RefreshDevice();
    }
}

void TMKUSBDeviceFrame::OnGetTemperature(bool& AValid, float& ATemperature)
{
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (!unit) {
        AValid = false;
        ATemperature = 0;
        return;
    }
    AValid = unit->GetTemperatureReadout(ATemperature);
}

void TMKUSBDeviceFrame::RefreshTemperature()
{
    QLabel* label = FControls->LabelTemperature;
    bool valid = false;
    float temperature = 0;
    OnGetTemperature(valid, temperature);
    if (!valid) {
        label->setText(QStringLiteral("/"));
        label->setToolTip(QString());
        return;
    }
    label->setText(QString::number(std::int64_t(std::trunc(temperature))) + QStringLiteral("°C"));
    devices::TUnitUnderTest* unit = SelectedUnit();
    QStringList lines;
    for (int i = 0; unit && i < unit->GetTemperatureReadoutCount(); ++i) {
        float sensor = 0;
        if (unit->GetTemperatureReadout(i, sensor))
            lines << QStringLiteral("Temperature %1: %2°C").arg(i + 1).arg(QString::number(double(sensor), 'f', 0));
        else
            lines << QStringLiteral("Temperature %1: /").arg(i + 1);
    }
    label->setToolTip(lines.join(QStringLiteral("\r\n")));
}

// ---------------------------------------------------------------------------------------------
// Device picture

QString DeviceOptionsText(devices::TUnitUnderTestProperties& AProperties)
{
    const QString delim = QStringLiteral(", ");
    const QString isolation = AProperties.IsolationText();
    QStringList caseItems = AProperties.CaseText().split(delim);
    caseItems.removeAll(isolation);
    const QString options = devices::TUnitUnderTestProperties::AddOption(isolation, caseItems.join(delim), delim);
    return devices::TUnitUnderTestProperties::AddOption(options, AProperties.OptionsText(), delim);
}

int DevicePreviewPanelHeight(int APictureHeight)
{
    // The module fronts of a rack are the tallest pictures (about 350 pixels): shown whole.
    return std::clamp(APictureHeight + 5, 80, 400);
}

void TMKUSBDeviceFrame::UpdateDevicePreview()
{
    if (FUpdatingDevicePreview)
        return;
    FUpdatingDevicePreview = true;
    TControls& c = *FControls;
    FDevicePreview.reset();
    if (devices::TUnitUnderTest* unit = SelectedUnit()) {
        FDevicePreview = unit->CreateDevicePreview();
        if (FDevicePreview) {
            FDevicePreview->SetBackColor(c.PanelDevicePreview->palette().color(QPalette::Window));
            FDevicePreview->PreparePreview(1.0, devices::dptDefault);
        }
    }
    const int width = FDevicePreview ? FDevicePreview->Width() : 0;
    const int height = FDevicePreview ? FDevicePreview->Height() : 100;
    c.PaintBoxDevicePreview->move(0, 0);
    c.PaintBoxDevicePreview->resize(width, height);
    c.PanelDevicePreview->setFixedHeight(DevicePreviewPanelHeight(height));
    const QSize client = c.ScrollBoxDevicePreview->maximumViewportSize();
    c.PaintBoxDevicePreview->resize(std::max(width, client.width()), std::max(height, client.height()));
    c.PaintBoxDevicePreview->update();
    FUpdatingDevicePreview = false;
}

void TMKUSBDeviceFrame::PaintDevicePreview(QPainter& APainter)
{
    const QWidget* box = FControls->PaintBoxDevicePreview;
    APainter.setBrush(Qt::NoBrush);
    APainter.setPen(palette().color(QPalette::WindowText));
    QFont font = APainter.font();
    font.setPointSize(16);
    APainter.setFont(font);
    if (FDevicePreview) {
        const int left = int(std::trunc(box->width() / 2.0 - FDevicePreview->Width() / 2.0));
        const int top = int(std::trunc(box->height() / 2.0 - FDevicePreview->Height() / 2.0));
        FDevicePreview->DrawDevice(APainter, QPoint(left, top));
        return;
    }
    const QString text = SelectedUnit() ? QStringLiteral("NO PREVIEW") : QStringLiteral("NOT CONNECTED");
    const QFontMetrics metrics(font);
    const int left = int(std::trunc(box->width() / 2.0 - metrics.horizontalAdvance(text) / 2.0));
    const int top = int(std::trunc(box->height() / 2.0 - metrics.height() / 2.0));
    APainter.drawText(QRect(left, top, metrics.horizontalAdvance(text) + 1, metrics.height()), Qt::AlignLeft, text);
}

// ---------------------------------------------------------------------------------------------
// Modules grid and calibration modes

void TMKUSBDeviceFrame::ModulesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps)
{
    if (ARow == 0)
        return;
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (!unit)
        return;
    const int index = ARow - 1;
    const QString none = QStringLiteral("/");
    devices::TKVInterfaceSlaveUnitUnderTest* slaveUnit = GetInterfaceSlaveUnitUnderTest();
    if (FCalDeviceMode == cdmTEDS && slaveUnit) {
        devices::IUnitTedsHelper& helper = slaveUnit->TedsHelper();
        teds::TTeds* teds = helper.Found(index) ? helper.Teds(index) : nullptr;
        if (!teds) {
            ACellProps.SetText(none);
        } else {
            switch (ACol) {
            case KDeviceListColType:
                ACellProps.SetText(amplifiers::TedsAdapterModelName(*teds));
                if (!slaveUnit->SupportsKVICalibration(slaveUnit, index, teds)) {
                    ACellProps.SetCellState(controls::csError);
                    ACellProps.SetHint(QStringLiteral("Calibration of this module is not supported on this device."));
                }
                break;
            case KDeviceListColSN:
                ACellProps.SetText(helper.SerialNumber(index));
                break;
            case KDeviceListColCalDate:
                ACellProps.SetText(DeviceListFormatDate(amplifiers::TedsCalDate(*teds)));
                break;
            case KDeviceListColHWVer:
                ACellProps.SetText(amplifiers::TedsVersionText(*teds));
                break;
            case KDeviceListColCalAdapter: {
                const QStringList& assignments = instruments::StandardExternalDevices().ChargeAdapters().Assignments();
                const QString serial = index < assignments.size() ? assignments[index] : none;
                ACellProps.SetText(serial);
                ACellProps.SetEnabled(true);
                const instruments::TChargeAdapterProps* adapter =
                    instruments::StandardExternalDevices().ChargeAdapters().FindBySerialNumber(serial);
                if (adapter && core::Now() > adapter->ExpDate()) {
                    ACellProps.SetCellState(controls::csError);
                    ACellProps.SetHint(QStringLiteral("Adapter calibration expired on ") +
                                       DeviceListFormatDate(adapter->ExpDate()) + QStringLiteral("."));
                }
                break;
            }
            default:
                ACellProps.SetText(none);
                break;
            }
        }
        if (ACol == KDeviceListColIdx)
            ACellProps.SetText(QString::number(ARow));
        return;
    }
    if (!unit->SupportsAmplifiers())
        return;
    devices::TUnitUnderTestModule* module = unit->Modules().GetModule(index);
    if (module && module->IsValid()) {
        switch (ACol) {
        case KDeviceListColType:
            ACellProps.SetText(module->ModuleName());
            break;
        case KDeviceListColSN:
            ACellProps.SetText(DeviceListCustomSerial(module->SerialNumber()));
            break;
        case KDeviceListColCalDate:
            ACellProps.SetText(DeviceListFormatDate(module->CalDate()));
            break;
        case KDeviceListColId:
            ACellProps.SetText(module->ModuleId());
            break;
        case KDeviceListColHWVer:
            ACellProps.SetText(module->HWVersion());
            break;
        case KDeviceListColFWVer:
            ACellProps.SetText(module->FWVersion());
            if (module->NewFwNeeded()) {
                ACellProps.SetCellState(controls::csError);
                ACellProps.SetHint(QStringLiteral("Firmware on this module is old and needs to be upgraded."));
            }
            break;
        default:
            ACellProps.SetText(none);
            break;
        }
    } else {
        ACellProps.SetText(none);
    }
    if (ACol == KDeviceListColIdx)
        ACellProps.SetText(ARow == 9 ? QStringLiteral("Ext") : QStringLiteral("Ch ") + QString::number(ARow));
    if (ACol == KDeviceListColCalAdapter)
        ACellProps.SetEnabled(false);
}

void TMKUSBDeviceFrame::ModulesGridCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AComboItems)
{
    if (FCalDeviceMode != cdmTEDS || ACol != KDeviceListColCalAdapter || ARow == 0)
        return;
    AComboItems.ComboItems().push_back(std::make_unique<controls::TKVCellComboItem>(QStringLiteral("/")));
    const instruments::TChargeAdapterPropsList& adapters = instruments::StandardExternalDevices().ChargeAdapters();
    for (int i = 0; i < adapters.Count(); ++i)
        AComboItems.ComboItems().push_back(std::make_unique<controls::TKVCellComboItem>(adapters.Items(i).SerialNumber()));
}

void TMKUSBDeviceFrame::ModulesGridCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput)
{
    if (FCalDeviceMode != cdmTEDS || ACol != KDeviceListColCalAdapter || ARow == 0)
        return;
    QStringList& assignments = instruments::StandardExternalDevices().ChargeAdapters().Assignments();
    const QString text = ACellInput.Text();
    if (text != QStringLiteral("/") && assignments.contains(text)) {
        core::ShowMessageDialog(QStringLiteral("Adapter already used by another module."), core::mtWarning,
                                {core::mbOK}, core::mrOk, core::sfWarn);
        return;
    }
    const int index = ARow - 1;
    while (assignments.size() <= index)
        assignments << QStringLiteral("/");
    assignments[index] = text;
}

void TMKUSBDeviceFrame::ModulesGridCellAction(int ACol, int ARow, controls::TKVCellAction& ACellAction)
{
    if (ARow == 0 || DeviceListAutomationMode())
        return;
    TControls& c = *FControls;
    if (ACellAction.ActionType() == controls::atSecondary) {
        const bool advanced = core::CalOptions().AdvancedModeEnabled() && FCalDeviceMode == cdmNormal;
        c.MenuItemViewCalibrationData->setVisible(advanced);
        c.MenuItemViewModuleEnterCalibrationDataManually->setVisible(advanced && core::CalOptions().InternalModeEnabled());
        c.ModulePopup->popup(QCursor::pos());
    } else if (ACellAction.ActionType() == controls::atDouble && ACol == KDeviceListColSN) {
        devices::TUnitUnderTest* unit = SelectedUnit();
        devices::TUnitUnderTestModule* module = unit ? unit->Modules().GetModule(ARow - 1) : nullptr;
        if (module && !module->SerialNumber().isEmpty())
            OpenERPSerialLink(module->SerialNumber());
    }
}

void TMKUSBDeviceFrame::ModeTabControlChange()
{
    TControls& c = *FControls;
    const auto mode = devices::TCalDeviceMode(std::clamp(c.ModeTabControl->TabIndex(), 0, int(cdmCurrentClamps)));
    devices::TKVInterfaceSlaveUnitUnderTest* slaveUnit = GetInterfaceSlaveUnitUnderTest();
    if (slaveUnit && mode != FCalDeviceMode) {
        slaveUnit->SetCalDeviceMode(mode);
        if (mode == cdmNormal || mode == cdmTEDS) {
            FSingleCurrentClampFrame.reset();
            FCurrentClampsFrame.reset();
        } else {
            families::adapters::TCurrentClampFrameBase* created = nullptr;
            if (core::CalOptions().CalibrationMode() == core::cmHighCurrent) {
                if (!FCurrentClampsFrame) {
                    FCurrentClampsFrame = std::make_unique<TCurrentClampsFrame>(c.PanelDeviceModules);
                    created = FCurrentClampsFrame.get();
                }
            } else if (!FSingleCurrentClampFrame) {
                FSingleCurrentClampFrame = std::make_unique<TCurrentClampFrame>(c.PanelDeviceModules);
                created = FSingleCurrentClampFrame.get();
            }
            if (created) {
                c.PanelDeviceModules->layout()->addWidget(created);
                created->SetInterfaceSlave(slaveUnit->InterfaceSlave());
                created->SetTedsHelper(amplifiers::TedsHelperOf(*slaveUnit));
                created->SetNotificationWindow(FNotificationWindow);
                created->show();
            }
        }
        FCalDeviceMode = mode;
    }
    controls::TKVGridColumns& columns = c.ModulesGrid->Columns();
    columns[KDeviceListColHWVer].Visible = FCalDeviceMode == cdmNormal || FCalDeviceMode == cdmTEDS;
    columns[KDeviceListColFWVer].Visible = FCalDeviceMode == cdmNormal;
    columns[KDeviceListColCalAdapter].Visible = FCalDeviceMode == cdmTEDS;
    c.ModulesGrid->ApplyColumns();
    RefreshSelectedDevice();
    UpdateComboEnabling();
}

void TMKUSBDeviceFrame::IsChargeAdapterCalClick()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    const instruments::TDuvEziType boardType = devices.DuvEziProps().DuvEziType();
    // The first-generation boards are driven through the DAQ application.
    const bool firstGeneration = boardType == instruments::cbtDuvEzi1v3 || boardType == instruments::cbtDuvEzi1v1;
    if (firstGeneration) {
        daq::TMarokin& marokin = devices.Marokin();
        marokin.Init(devices.MarokinFilenameAbsPath(), devices.MarokinVisible(), 7);
        marokin.CopyProject(QStringLiteral("CalibratorProject.vzp"));
        marokin.SetNotificationEnabled(true);
        if (!marokin.StartMarokin()) {
            core::ShowMessageDialog(QStringLiteral("Marokin failed to start."), core::mtError, {core::mbOK}, core::mrOk,
                                    core::sfNone);
            return;
        }
        if (devices.NeedsDuvEzi())
            devices.ConnectDuvEzi();
        devices.LoadMarokinSetup(QStringLiteral("Testboard"));
    }
    if (instruments::TDuvEziTestBoard* board = devices.TestBoard()) {
        board->EnableChargeAdapterMode(instruments::caCharge);
        board->Apply();
    }
    if (firstGeneration)
        devices.Marokin().StopMarokin();
    ButtonRefreshClick();
}

// ---------------------------------------------------------------------------------------------
// Report folders and calibration-data views

QString TMKUSBDeviceFrame::FindReportFolder(TReportType AReportType, bool AModuleWanted, int AIndex)
{
    devices::TUnitUnderTest* unit = SelectedUnit();
    core::TCalOptions& options = core::CalOptions();
    const QString database = DeviceListFolder(options.DatabasePath());
    devices::TKVInterfaceSlaveUnitUnderTest* slaveUnit = GetInterfaceSlaveUnitUnderTest();
    devices::IUnitTedsHelper* helper = slaveUnit ? &slaveUnit->TedsHelper() : nullptr;
    const bool tedsFound = FCalDeviceMode == cdmTEDS && helper && helper->Found(AIndex);
    const bool moduleRoute = FCalDeviceMode != cdmTEDS && AModuleWanted && unit->SupportsAmplifiers();
    devices::TUnitUnderTestModule* module = moduleRoute ? unit->Modules().GetModule(AIndex) : nullptr;

    if (AReportType == rtXml) {
        if (FCalDeviceMode == cdmTEDS && !AModuleWanted)
            return DeviceListFolder(database + QStringLiteral("KVI"));
        QString name;
        QString serial;
        if (FCalDeviceMode == cdmTEDS) {
            if (tedsFound) {
                name = amplifiers::TedsAdapterModelName(*helper->Teds(AIndex));
                serial = helper->SerialNumber(AIndex);
            }
        } else if (moduleRoute) {
            if (module) {
                name = module->ModuleName();
                serial = module->SerialNumber();
            }
        } else {
            name = unit->DeviceName();
            serial = unit->SerialNumber();
        }
        if (name.isEmpty() || serial.isEmpty())
            return QString();
        const QString folder = DeviceListFolder(DeviceListFolder(database + name) + serial);
        if (QDir(folder).exists())
            return folder;
        if (tedsFound) {
            const QString line = name.contains(QStringLiteral("JWQ")) ? QStringLiteral("JWQ") : QStringLiteral("KVI");
            return DeviceListFolder(DeviceListFolder(DeviceListFolder(database + line) + name) + serial);
        }
        if (moduleRoute && module)
            return DeviceListFolder(database + DeviceListFamilyPath(module->SerialNumber()));
        return DeviceListFolder(database + DeviceListFamilyPath(unit->SerialNumber()));
    }
    if (AReportType == rtPdf) {
        QString reports = options.GetDeviceReportFilePath();
        reports.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (reports.endsWith(QLatin1Char('/')))
            reports.chop(1);
        const QString folderName = reports.mid(reports.lastIndexOf(QLatin1Char('/')) + 1);
        QString serial;
        if (FCalDeviceMode != cdmTEDS)
            serial = unit->SupportsAmplifiers() ? unit->SystemSerialNumber() : unit->SerialNumber();
        else if (AModuleWanted)
            serial = helper && helper->Found(AIndex) ? helper->SerialNumber(AIndex) : QString();
        else
            return DeviceListFolder(database + folderName);
        if (folderName.isEmpty() || serial.isEmpty())
            return QString();
        return DeviceListFolder(DeviceListFolder(database + folderName) + serial);
    }
    throw core::Exception(QStringLiteral("Invalid report type."));
}

void TMKUSBDeviceFrame::OpenXmlOrPdfReportFolder(TReportType AReportType, int ATagNum)
{
    if (!SelectedUnit())
        return;
    const int index = FControls->ModulesGrid->Row() - 1;
    const QString folder = FindReportFolder(AReportType, ATagNum == 1, index);
    if (!folder.isEmpty() && QDir(folder).exists()) {
        // The shell answers false where the desktop has no file manager to take the folder.
        if (!platform::Shell().OpenFolder(folder))
            core::ShowMessageDialog(QStringLiteral("No file manager is available to open %1.").arg(folder),
                                    core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);
    } else
        core::ShowMessageDialog(QStringLiteral("No reports found."), core::mtWarning, {core::mbOK}, core::mrOk,
                                core::sfWarn);
}

void TMKUSBDeviceFrame::MenuItemViewCalibrationDataClick()
{
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (!unit)
        return;
    const int index = FControls->ModulesGrid->Row() - 1;
    QStringList list;
    if (devices::TUnitUnderTestModule* module = unit->Modules().GetModule(index))
        module->ListCalibrationData(list);
    else
        unit->ListCalibrationData(list);
    if (list.isEmpty()) {
        core::ShowMessageDialog(QStringLiteral("No calibration data available to show."), core::mtInformation,
                                {core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    controls::TMemoForm form(this);
    form.InitCalInfo(list);
    form.setWindowModality(Qt::WindowModal);
    form.exec();
}

void TMKUSBDeviceFrame::MenuItemViewModuleEnterCalibrationDataManuallyClick()
{
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (!unit)
        return;
    devices::TUnitUnderTestModule* module = unit->Modules().GetModule(FControls->ModulesGrid->Row() - 1);
    if (module && !module->EnterCalibrationDataManually())
        core::ShowMessageDialog(QStringLiteral("Operation has failed or is not supported on this module."),
                                core::mtInformation, {core::mbOK}, core::mrOk, core::sfNone);
}

// ---------------------------------------------------------------------------------------------
// ERP user indicator, log-in handlers and links

QString TMKUSBDeviceFrame::AccountText() const
{
    if (!FMarokinERP || !FMarokinERP->IsUserAuthenticated())
        return QString();
    QString text = QStringLiteral("Account: ") + FMarokinERP->UserEmail();
    if (core::CalOptions().InternalModeEnabled())
        text += QStringLiteral("\r\nLog-in time: ") + core::DateTimeToStr(FMarokinERP->UserLoginTime()) +
                QStringLiteral("\r\nExpire time: ") + core::DateTimeToStr(FMarokinERP->UserExpireTime());
    return text;
}

void TMKUSBDeviceFrame::RefreshUser()
{
    TControls& c = *FControls;
    const bool available = FMarokinERP && FMarokinERP->IsAvailable();
    QString text;
    QString hint;
    QString picture;
    QImage avatar;
    if (available && FMarokinERP->IsUserAuthenticated()) {
        text = FMarokinERP->UserDisplayName();
        hint = AccountText();
        avatar = FMarokinERP->UserAvatar();
        if (avatar.isNull())
            picture = QStringLiteral("ICO32_PICTURE");
    } else if (FMarokinERP && FMarokinERP->IsAuthenticationActive()) {
        text = QStringLiteral("In progress...");
        hint = QStringLiteral("Active log-in is in progress.");
        picture = QStringLiteral("ICO32_BATTERY_REMAINING_TIME");
    } else if (available) {
        text = QStringLiteral("Offline");
        hint = QStringLiteral("Log-in to be able to perform remote operations.");
        picture = QStringLiteral("ICO32_PICTURE");
    } else {
        text = QStringLiteral("Unavailable");
        hint = QStringLiteral("Authentication library is not available and remote operations are disabled.");
        picture = QStringLiteral("ICO32_NO");
    }
    c.LabelAuth->setText(text + QStringLiteral("  "));
    c.LabelAuth->setToolTip(hint);
    c.ImageAuth->setToolTip(hint);
    if (!picture.isEmpty()) {
        try {
            const QImage image = controls::IconResources().Load(picture);
            if (!image.isNull())
                avatar = image;
        } catch (...) {
            // A picture that does not load leaves the old one.
        }
    }
    if (!avatar.isNull())
        c.ImageAuth->setPixmap(QPixmap::fromImage(avatar.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    const Qt::CursorShape cursor = available ? Qt::PointingHandCursor : Qt::ArrowCursor;
    c.LabelAuth->setCursor(cursor);
    c.ImageAuth->setCursor(cursor);
}

void TMKUSBDeviceFrame::LabelAuthClick()
{
    if (!FMarokinERP || !FMarokinERP->IsAvailable())
        return;
    if (FMarokinERP->IsUserAuthenticated())
        MenuItemAuthUserInformationClick();
    else
        MenuItemAuthLogInClick();
}

void TMKUSBDeviceFrame::ShowAuthPopup()
{
    TControls& c = *FControls;
    const bool available = FMarokinERP && FMarokinERP->IsAvailable();
    const bool loggedIn = available && FMarokinERP->IsUserAuthenticated();
    c.MenuItemAuthLogIn->setVisible(true);
    c.MenuItemAuthLogIn->setEnabled(available && !loggedIn);
    c.MenuItemAuthLogOut->setVisible(true);
    c.MenuItemAuthLogOut->setEnabled(loggedIn);
    c.MenuItemAuthN1->setVisible(loggedIn);
    c.MenuItemAuthUserInformation->setVisible(loggedIn);
    c.MenuItemAuthUserRolesAndPermissions->setVisible(loggedIn && core::CalOptions().InternalModeEnabled());
    c.MenuItemAuthUserRolesAndPermissions->setEnabled(loggedIn);
}

void TMKUSBDeviceFrame::MenuItemAuthLogInClick()
{
    if (!FMarokinERP)
        return;
    FMarokinERP->LogInAsync();
    RefreshUser();
}

void TMKUSBDeviceFrame::MenuItemAuthLogOutClick()
{
    if (!FMarokinERP)
        return;
    TDeviceListOverlayGuard overlay(FNotificationWindow, QStringLiteral("Logging out..."));
    FMarokinERP->LogOut();
}

void TMKUSBDeviceFrame::MenuItemAuthUserInformationClick()
{
    if (!FMarokinERP || !FMarokinERP->IsAvailable() || !FMarokinERP->IsUserAuthenticated())
        return;
    FMarokinERP->UpdateUserData();
    QString text = QStringLiteral("User name: ") + FMarokinERP->UserDisplayName() + QStringLiteral("\r\n") + AccountText();
    if (core::CalOptions().InternalModeEnabled())
        text += QStringLiteral("\r\nPermissions:") + FMarokinERP->UserPermissions().GetCalibrationPermissionListing() +
                QStringLiteral("\r\nRoles:") + FMarokinERP->UserPermissions().GetCalibrationRoleListing();
    controls::TMemoForm form(this);
    form.setWindowTitle(QStringLiteral("User information"));
    form.SetLines(text.split(QStringLiteral("\r\n")));
    form.setWindowModality(Qt::WindowModal);
    form.exec();
}

void TMKUSBDeviceFrame::MenuItemAuthUserRolesAndPermissionsClick()
{
    if (!FMarokinERP || !FMarokinERP->IsAvailable() || !FMarokinERP->IsUserAuthenticated())
        return;
    QStringList lines;
    lines << QStringLiteral("----- Roles -----") << FMarokinERP->UserPermissions().Roles() << QString()
          << QStringLiteral("----- Permissions -----") << FMarokinERP->UserPermissions().Permissions();
    controls::TMemoForm form(this);
    form.setWindowTitle(QStringLiteral("User roles and permissions"));
    form.SetLines(lines);
    form.setWindowModality(Qt::WindowModal);
    form.exec();
}

bool TMKUSBDeviceFrame::OnERPLogInRequired()
{
    if (!FMarokinERP || !FMarokinERP->IsAvailable())
        return false;
    const core::TModalResult answer = core::ShowMessageDialog(
        QStringLiteral("Log in is required to continue.\r\nA new browser window will now open to perform login."),
        core::mtInformation, core::mbOKCancel, core::mrCancel, core::sfAlert);
    if (answer != core::mrOk)
        return false;
    TDeviceListOverlayGuard overlay(FNotificationWindow, QStringLiteral("Logging in..."));
    FMarokinERP->LogIn();
    return FMarokinERP->IsUserAuthenticated();
}

bool TMKUSBDeviceFrame::OnERPLogInOpenAuthorizeLink(const QString& ALink)
{
    return erp::ShowLogInLinkDialog(this, ALink, FMarokinERP->Authentication());
}

void TMKUSBDeviceFrame::OnERPRequestError(erp::TERPRequest& ARequest)
{
    if (FNotificationWindow)
        FNotificationWindow->SetVisible(false);
    const QString token = FMarokinERP ? FMarokinERP->UserAuthenticationToken() : QString();
    const QString text = DeviceListRequestStatusForClipboard(ARequest, token);
    try {
        core::TrySetClipboardText(text, KDeviceListClipboardAttempts, KDeviceListClipboardRetryMs);
    } catch (...) {
        // a clipboard that fails otherwise does not keep the message back
    }
    core::ShowMessageDialog(QStringLiteral("ERP Request failed:\r\n") + ARequest.GetShortRequestStatus(), core::mtError,
                            {core::mbOK}, core::mrOk, core::sfNone);
    if (FNotificationWindow)
        FNotificationWindow->SetVisible(true);
}

bool TMKUSBDeviceFrame::ERPUserCan(bool AIsoCalibrations) const
{
    if (!FMarokinERP || !FMarokinERP->IsAvailable() || !FMarokinERP->IsUserAuthenticated())
        return false;
    // Permission ids: 0 "view-serials", 8 "view-iso-calibrations".
    return FMarokinERP->UserPermissions().HasPermission(AIsoCalibrations ? 8 : 0);
}

void TMKUSBDeviceFrame::ReadERPDeviceInformation()
{
    FERPSerial->Clear();
    FERPIsoCalibrations->Clear();
    devices::TUnitUnderTest* unit = SelectedUnit();
    if (!unit || !ERPUserCan(false))
        return;
    if (!FMarokinERP->GetSerialBySerialNumber(unit->SerialOrSystemSerialNumber(), *FERPSerial))
        return;
    if (FERPSerial->IsValid() && core::CalOptions().ISO17025CalibrationEnabled() && ERPUserCan(true))
        FMarokinERP->GetIsoCalibrationsBySerialId(FERPSerial->Id(), *FERPIsoCalibrations);
}

void TMKUSBDeviceFrame::MenuItemDeviceOpenSerialOnERPClick()
{
    if (FERPSerial->IsValid())
        erp::TERPEndpoints::OpenLink(erp::TERPEndpoints::GetSerialsLink(FERPSerial->Id()));
    else
        core::ShowMessageDialog(QStringLiteral("Serial number not found in the ERP."), core::mtError, {core::mbOK},
                                core::mrOk, core::sfNone);
}

void TMKUSBDeviceFrame::MenuItemDeviceOpenCalibrationTaskOnERPClick()
{
    if (FERPIsoCalibrations->IsValid())
        erp::TERPEndpoints::OpenLink(erp::TERPEndpoints::GetIsoCalibrationsLink(FERPIsoCalibrations->Id()));
    else
        core::ShowMessageDialog(QStringLiteral("Calibration task not found in the ERP."), core::mtError, {core::mbOK},
                                core::mrOk, core::sfNone);
}

void TMKUSBDeviceFrame::OpenERPSerialLink(const QString& ASerialNumber)
{
    if (ASerialNumber.isEmpty() || !ERPUserCan(false))
        return;
    erp::TERPSerial serial;
    if (FMarokinERP->GetSerialBySerialNumber(ASerialNumber, serial) && serial.IsValid())
        erp::TERPEndpoints::OpenLink(erp::TERPEndpoints::GetSerialsLink(serial.Id()));
}

} // namespace velmora::app
