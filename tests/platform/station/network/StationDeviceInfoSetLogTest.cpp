// The simulated device-information tool keeps every set command it carried out, in order.
#include "platform/station/network/StationDeviceInfo.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::platform::station::network {
namespace {

TEST(StationDeviceInfoTool, KeepsEverySetCommandInOrderAndNoRefusedOne)
{
    TStationFileSystem files;
    TStationShell shell(files);
    TStationDeviceInfo tool(files);
    tool.Install(shell);
    files.MakeDir(QStringLiteral("/tmp"), true);
    files.Put(QStringLiteral("/tmp/calibration3.bin"), "rec");
    shell.Run(QStringLiteral("deviceinfo -p device -s hwversion -v \"1.2.3.4\""));
    shell.Run(QStringLiteral("deviceinfo -p device -g hwversion"));
    shell.Run(QStringLiteral("deviceinfo -p 3 -s calibration -v /tmp/calibration3.bin"));
    shell.Run(QStringLiteral("deviceinfo -p 4 -s calibration -v /tmp/missing.bin"));
    shell.Run(QStringLiteral("deviceinfo -p 1 -s connectortype -v \"5\""));
    QStringList log;
    for (const auto& command : tool.SetCommands())
        log << command.Target + QLatin1Char(' ') + command.Key + QLatin1Char(' ') + command.Value;
    EXPECT_EQ(log, QStringList({"device hwversion 1.2.3.4", "3 calibration /tmp/calibration3.bin", "1 connectortype 5"}));
    tool.ClearSetCommands();
    EXPECT_TRUE(tool.SetCommands().empty());
}

} // namespace
} // namespace velmora::platform::station::network
