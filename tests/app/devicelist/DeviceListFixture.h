// The device list frame's test bench: units and modules whose answers a test sets, the
// registered options, instrument sets and device controller the frame reads, a recording
// message hook and shell, a frame built in the main window's calling order, and memory chips
// holding real adapter TEDS for a unit's own TEDS helper to read.
#pragma once

#include "amplifiers/AmplifierStation.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/TedsHelper.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitTedsHelper.h"
#include "devices/uut/DevicePreviewRequest.h"

#include <QColor>
#include <QPainter>
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/station/usb/SimulatedOneWire.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/system/Shell.h"
#include "support/QtPrinters.h"
#include "teds/Teds.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"

#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::app::devicelisttest {

// A module whose answers the test sets.
class TFrameTestModule : public devices::TUnitUnderTestModule {
public:
    TFrameTestModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner) : TUnitUnderTestModule(AIndex, AOwner) {}
    bool IsValid() override { return Valid; }
    QString ModuleId() override { return Id; }
    std::int32_t ModuleType() override { return 1; }
    QString ModuleName() override { return Name; }
    QString SerialNumber() override { return Serial; }
    QString HWVersion() override { return HW; }
    QString FWVersion() override { return FW; }
    core::TDateTime CalDate() override { return Date; }
    std::int32_t HWCapabilities() override { return 0; }
    std::int32_t FWCapabilities() override { return 0; }
    std::int32_t ConnectorType() override { return 0; }
    QString ConnectorName() override { return QString(); }
    std::int32_t HWMajorVersion() override { return 0; }
    std::int32_t PCBVersion() override { return 0; }
    std::int32_t HWAssemblyVersion() override { return 0; }
    std::int32_t HWFrontVersion() override { return 0; }
    bool NewFwNeeded() override { return OldFirmware; }
    void Initialize() override {}
    bool ListCalibrationData(QStringList& AList) override
    {
        AList << CalibrationData;
        return !CalibrationData.isEmpty();
    }

    bool Valid = true;
    QString Id = QStringLiteral("M-ID");
    QString Name = QStringLiteral("Module");
    QString Serial;
    QString HW = QStringLiteral("1.0.0.0");
    QString FW = QStringLiteral("2.0");
    core::TDateTime Date = 0;
    bool OldFirmware = false;
    QStringList CalibrationData;
};

// A picture of a set size.
class TFrameTestPreview : public devices::IDevicePreview {
public:
    TFrameTestPreview(int AWidth, int AHeight) : FBaseWidth(AWidth), FBaseHeight(AHeight) {}
    void SetBackColor(const QColor& AValue) override { FBackColor = AValue; }
    void PreparePreview(double AScaleFactor, devices::TDevicePreviewType) override
    {
        FWidth = int(FBaseWidth * AScaleFactor);
        FHeight = int(FBaseHeight * AScaleFactor);
    }
    std::int32_t Width() const override { return FWidth; }
    std::int32_t Height() const override { return FHeight; }
    void DrawDevice(QPainter& ACanvas, const QPoint& APosition) override
    {
        ACanvas.fillRect(QRect(APosition, QSize(FWidth, FHeight)), FBackColor);
    }

private:
    int FBaseWidth;
    int FBaseHeight;
    int FWidth = 0;
    int FHeight = 0;
    QColor FBackColor;
};

// Answers set by the test; LED states are recorded.
struct TFrameTestUnitAnswers {
    QString Name = QStringLiteral("Device");
    QString Serial = QStringLiteral("SN1");
    QString SystemSerial;
    QString HW = QStringLiteral("1.2.3.4");
    QString FW = QStringLiteral("5.6");
    core::TDateTime CalDate = 0;
    std::int32_t Id = 4;
    std::int32_t MaxModules = 0;
    bool Ready = true;
    bool Properties = true;
    bool Amplifiers = false;
    bool Led = true;
    bool KVI = false;
    bool KVIInput = true; // whether an input's adapter can be calibrated
    int PreviewHeight = -1; // -1: no picture
    bool TemperatureValid = false;
    std::vector<float> Temperatures; // NaN: that sensor gives no value
    QStringList CalibrationData;
    std::vector<int> Leds;
    // Runs while the hardware version is read (a device's memory read that takes its time).
    std::function<void()> OnRead;
};

// An interface-slave unit (the kind on which the sensor-adapter and clamp modes work).
class TFrameTestUnit : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    TFrameTestUnitAnswers A;

    QString DeviceName() override { return A.Name; }
    std::int32_t DeviceId() override { return A.Id; }
    QString SerialNumber() override { return A.Serial; }
    QString SystemSerialNumber() override { return A.SystemSerial; }
    QString SerialOrSystemSerialNumber() override { return A.SystemSerial.isEmpty() ? A.Serial : A.SystemSerial; }
    QString HWVersion() override
    {
        if (A.OnRead)
            A.OnRead();
        return A.HW;
    }
    QString FWVersion() override { return A.FW; }
    core::TDateTime AdjustmentDate() override { return A.CalDate; }
    core::TDateTime CalibrationDate() override { return A.CalDate; }
    std::int32_t MaxModulesCount() override { return A.MaxModules; }
    bool ListCalibrationData(QStringList& AList) override
    {
        AList << A.CalibrationData;
        return !A.CalibrationData.isEmpty();
    }
    bool IsReady() override { return A.Ready; }
    bool SupportsProperties() override { return A.Properties; }
    bool SupportsAmplifiers() override { return A.Amplifiers; }
    bool SupportsSetLed() override { return A.Led; }
    void SetLed(std::uint8_t AState) override { A.Leds.push_back(AState); }
    bool SupportsKVICalibration() override { return A.KVI; }
    bool SupportsKVICalibration(devices::TUnitUnderTest*, std::int32_t, const teds::TTeds*) override
    {
        return A.KVIInput;
    }
    std::unique_ptr<devices::IDevicePreview> CreateDevicePreview() override
    {
        if (A.PreviewHeight < 0)
            return nullptr;
        return std::make_unique<TFrameTestPreview>(200, A.PreviewHeight);
    }
    bool SupportsTemperatureReadout() override { return A.TemperatureValid; }
    bool GetTemperatureReadout(float& ATemperature) override
    {
        ATemperature = A.Temperatures.empty() ? 0.0f : A.Temperatures.front();
        return A.TemperatureValid;
    }
    bool GetTemperatureReadout(std::int32_t AIndex, float& ATemperature) override
    {
        const float value = AIndex < std::int32_t(A.Temperatures.size()) ? A.Temperatures[std::size_t(AIndex)] : NAN;
        ATemperature = value;
        return value == value;
    }
    std::int32_t GetTemperatureReadoutCount() override { return std::int32_t(A.Temperatures.size()); }

    // Adds a module (owned by the unit) and returns it.
    TFrameTestModule& AddModule(const QString& AName, const QString& ASerial)
    {
        auto module = std::make_unique<TFrameTestModule>(Modules().Count(), this);
        module->Name = AName;
        module->Serial = ASerial;
        return static_cast<TFrameTestModule&>(*Modules().Add(std::move(module)));
    }
};

// A unit that is not on a device-layer slave.
class TFramePlainUnit : public devices::TUnitUnderTest {
public:
    QString DeviceName() override { return QStringLiteral("Plain"); }
    std::int32_t DeviceId() override { return 4; }
    QString SerialNumber() override { return QStringLiteral("PLAIN1"); }
    QString SystemSerialNumber() override { return QString(); }
    QString HWVersion() override { return QStringLiteral("1"); }
    QString FWVersion() override { return QStringLiteral("1"); }
    core::TDateTime AdjustmentDate() override { return 0; }
    core::TDateTime CalibrationDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool Connect() override { return true; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
    bool SupportsKVICalibration() override { return true; }
};

// One adapter TEDS to put on a chip: the row of the adapter type table (see
// TTedsHelper::ChangeAdapterType), the header's identity, the serial text and calibration date of
// the first template. The tests have the table's two built-in rows; -1 is the charge calibration
// adapter ("QRN-PEL-ADAPTER").
struct TFrameTestAdapterTeds {
    std::int32_t AdapterType;
    std::int32_t ModelNumber;
    char VersionLetter;
    std::int32_t VersionNumber;
    QString Serial;
    core::TDateTime CalDate;
};

// DS2431 chips on the first TEDS channels of a simulated device, read through that device's TEDS
// memory access. Load puts a stored page 0 on a chip; Write puts adapter TEDS on the first chips
// through a unit's own helper and reads every chip back.
class TFrameTestTedsChips {
public:
    explicit TFrameTestTedsChips(std::uint32_t AChips)
    {
        FTeds.SetDeviceID(2);
        FTeds.SetFPGA(&FStation.Slave.Fpga);
        for (std::uint32_t ch = 0; ch < AChips; ++ch) {
            FChips.push_back(std::make_shared<platform::station::TSimOneWireChip>(
                platform::station::MakeSimOneWireChip(0x2D, {0x11, 0x22, 0x33, 0x44, std::uint8_t(0x55 + ch), 0x66})));
            FStation.Fpga().TedsLine(ch)->SetChip(FChips.back());
        }
    }
    void Load(std::uint32_t AChip, const QByteArray& APage0) { FChips.at(AChip)->Memory.replace(0, APage0.size(), APage0); }
    // AHelper reads AInputs inputs through these chips; the chips from AFirst on get ATeds in order.
    void Write(amplifiers::TTedsHelper& AHelper, std::int32_t AInputs, const std::vector<TFrameTestAdapterTeds>& ATeds,
               std::int32_t AFirst = 0)
    {
        AHelper.SetTedsModule(&FTeds);
        AHelper.SetCount(AInputs);
        AHelper.ScanTeds();
        for (std::size_t i = 0; i < ATeds.size(); ++i) {
            const TFrameTestAdapterTeds& t = ATeds[i];
            const std::int32_t index = AFirst + static_cast<std::int32_t>(i);
            ASSERT_TRUE(AHelper.ChangeAdapterType(index, t.AdapterType, QString(), t.ModelNumber, t.VersionLetter,
                                                  t.VersionNumber));
            teds::TTemplate& first = *AHelper.Teds(index)->TemplateArray().Items(0);
            first.SetSerialNr(t.Serial);
            first.SetCalDate(t.CalDate);
            ASSERT_TRUE(AHelper.WriteTeds(index));
        }
        AHelper.ScanTeds();
    }
    // Takes the chip off channel AChannel.
    void Unplug(std::uint32_t AChannel) { FStation.Fpga().TedsLine(AChannel)->SetChip(nullptr); }

private:
    amplifiers::ampltests::TAmplBusStation FStation{2};
    amplifiers::TKVTEDSModule FTeds;
    std::vector<std::shared_ptr<platform::station::TSimOneWireChip>> FChips;
};

struct TFrameTestMessage {
    QString Text;
    core::TMsgDlgType Type;
};

class DeviceListFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetDatabasePath(FDir.path());
        FOptions.SetCalibrationDateFormat(QStringLiteral("%dd.%mm.%yyyy"));
        core::SetCalOptions(&FOptions);
        instruments::SetStandardExternalDevices(&FStandard);
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.push_back({AMessage, AType});
            return ADefault;
        });
        FPreviousShell = platform::SetShell(FShell);
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
        FController = std::make_unique<devices::TUnitUnderTestController>();
        // The units carry the program's TEDS helper.
        devices::SetUnitTedsHelperFactory(
            []() -> std::unique_ptr<devices::IUnitTedsHelper> { return std::make_unique<amplifiers::TTedsHelper>(); });
    }
    void TearDown() override
    {
        FFrame.reset();
        FController.reset();
        devices::SetUnitTedsHelperFactory({});
        FDaq.reset();
        FServices.reset();
        FDispatcher.Pump();
        platform::SetShell(FPreviousShell);
        core::SetMessageDialogHook(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }

    // Units handed to the controller's list, in order; ASelected becomes the controller's choice.
    template <class TUnit = TFrameTestUnit>
    TUnit* AddUnit()
    {
        auto unit = devices::TUnitUnderTest::Create<TUnit>();
        TUnit* raw = unit.get();
        FPending.push_back(std::move(unit));
        return raw;
    }
    void InstallUnits(devices::TUnitUnderTest* ASelected = nullptr)
    {
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        for (auto& unit : FPending)
            list->Add(std::move(unit));
        FPending.clear();
        FController->SetUUTList(std::move(list));
        if (ASelected)
            FController->SetSelectedUUT(ASelected);
    }
    // The frame in the main window's order: create, controller, then the refresh, then InitFrame.
    TMKUSBDeviceFrame& MakeFrame()
    {
        FFrame = std::make_unique<TMKUSBDeviceFrame>();
        FFrame->resize(700, 600);
        FFrame->SetUUTController(FController.get());
        FFrame->SetMarokinERP(FErpClient);
        FFrame->RefreshDevices(false);
        FFrame->InitFrame();
        return *FFrame;
    }
    template <class TWidget>
    TWidget* Find(const char* AName) const
    {
        TWidget* widget = FFrame->findChild<TWidget*>(QString::fromLatin1(AName));
        EXPECT_NE(widget, nullptr) << AName;
        return widget;
    }
    QString LabelText(const char* AName) const { return Find<QLabel>(AName)->text(); }
    QStringList ComboTexts() const
    {
        QStringList texts;
        const QComboBox* combo = Find<QComboBox>("ComboBoxDeviceSelect");
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const TFrameTestMessage& message : FMessages)
            texts << message.Text;
        return texts;
    }

    QTemporaryDir FDir;
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FStandard;
    std::vector<TFrameTestMessage> FMessages;
    std::shared_ptr<platform::TRecordingShell> FShell = std::make_shared<platform::TRecordingShell>();
    std::shared_ptr<platform::IShell> FPreviousShell;
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    std::vector<std::unique_ptr<devices::TUnitUnderTest>> FPending;
    erp::TMarokinERP* FErpClient = nullptr; // handed to the frame when set
    std::unique_ptr<TMKUSBDeviceFrame> FFrame;
};

} // namespace velmora::app::devicelisttest
