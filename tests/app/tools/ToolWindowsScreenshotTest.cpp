// Offscreen screenshots of the four tool windows, written to build/<preset>/screenshots/tool-*.png;
// each picture is read back and must have the window's size.
#include "app/tools/ChargeAdapterEditorFormUnit.h"
#include "app/tools/CustomSerialNumbersEditorFormUnit.h"
#include "app/tools/ExtDevicesUncertaintiesFormUnit.h"
#include "app/tools/TCCalculatorFormUnit.h"

#include "core/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

// Renders tool windows offscreen and checks that each picture survives a trip through a PNG file.
// The test builds one window per inner block, gives some of them a little data so the picture is
// not blank, and hands it to the helper, which shows, grabs, saves, reloads and hides it. A failed
// save ends only the helper, so the remaining windows are still shot. The pictures land in a
// folder beside the one that holds the test executable.
void ShootToolWindow(QWidget& AWindow, const QString& AName)
{
    QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    dir.mkpath(QStringLiteral("."));
    const QString file = dir.absoluteFilePath(QStringLiteral("tool-%1.png").arg(AName));
    AWindow.show();
    // Pending layout and paint events run here, so the grab sees the window in its shown state.
    QCoreApplication::processEvents();
    const QPixmap picture = AWindow.grab();
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
    const QImage back(file);
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_GE(back.width(), 500);
    EXPECT_GE(back.height(), 400);
    AWindow.hide();
}

TEST(ToolWindowsScreenshot, TheFourToolWindows)
{
    QTemporaryDir dir;
    // Declared after the temporary directory, so it is destroyed first, while that directory still
    // exists.
    core::TScopedProgramFolder folder(dir.path());
    {
        TTCCalculatorForm calculator;
        ShootToolWindow(calculator, QStringLiteral("thermocouple-calculator"));
    }
    {
        TChargeAdapterEditorForm adapters;
        adapters.ChargeAdapterList().Add(std::make_unique<instruments::TChargeAdapterProps>());
        ShootToolWindow(adapters, QStringLiteral("charge-adapter-editor"));
    }
    {
        TCustomSerialNumbersEditorForm serials;
        procedure::TCustomSerialNumberProp entry;
        entry.SetDeviceName(QStringLiteral("Rack"));
        entry.SetCustomSerialNumber(QStringLiteral("C-17"));
        serials.CustomSerialNumbers().AddOrSetValue(QStringLiteral("D000000001"), entry);
        ShootToolWindow(serials, QStringLiteral("custom-serial-numbers-editor"));
    }
    {
        TExtDevicesUncertaintiesForm uncertainties;
        uncertainties.SigGenUncert().SetNumOfDCVoltageUncert(3);
        uncertainties.ModeSelectChange();
        ShootToolWindow(uncertainties, QStringLiteral("accuracy-table-editor"));
    }
}

} // namespace
} // namespace velmora::app
