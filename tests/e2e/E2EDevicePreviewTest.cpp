// The device list's pictures on the default station: the single box shows its RI43 front with its
// sixteen inputs, the rack device an Orben slice with the connectors of its two amplifier modules,
// a module of the EtherCAT rack its tall front plate, and the rack device in "KVI" mode the
// sensor-interface adapter. Every picture shows whole in its panel. Each picture is saved as a
// screenshot, and none of them is the "NO PREVIEW" text.
#include "e2e/E2EFixture.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "configurators/previews/KVBoxPreviews.h"
#include "configurators/previews/KVOrbenPreview.h"
#include "configurators/previews/KVPelmirPreview.h"
#include "controls/KVTabControl.h"

#include <QScrollArea>
#include <QScrollBar>

namespace velmora::e2etests {
namespace {

using configurators::previews::TDevicePreview;
class E2EDevicePreview : public E2EProgram {
protected:
    static TDevicePreview* ChooseDevice(app::TMainForm& AForm, int AIndex);
};

// The device list's picture after choosing entry AIndex.
TDevicePreview* E2EDevicePreview::ChooseDevice(app::TMainForm& AForm, int AIndex)
{
    QComboBox* combo = DeviceCombo(AForm);
    if (!combo || combo->count() <= AIndex)
        return nullptr;
    combo->setCurrentIndex(AIndex);
    Q_EMIT combo->activated(AIndex);
    QCoreApplication::processEvents();
    return dynamic_cast<TDevicePreview*>(AForm.MKUSBDeviceFrame()->DevicePreview());
}

// The picture panel shows the picture's own pixels whole, without scrolling.
void ExpectPainted(app::TMainForm& AForm, TDevicePreview& APreview)
{
    auto* box = AForm.findChild<QWidget*>(QStringLiteral("PaintBoxDevicePreview"));
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->width(), APreview.Width());
    EXPECT_GE(box->height(), APreview.Height());
    auto* scroll = AForm.findChild<QScrollArea*>(QStringLiteral("ScrollBoxDevicePreview"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    // What the panel lets the operator see of the paint box.
    const QImage shown = scroll->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& picture = APreview.Image();
    const int x = (box->width() - APreview.Width()) / 2 + (APreview.Width() - picture.width()) / 2;
    const int y = (box->height() - APreview.Height()) / 2 + (APreview.Height() - picture.height()) / 2;
    ASSERT_GE(shown.width(), x + picture.width());
    ASSERT_GE(shown.height(), y + picture.height());
    EXPECT_EQ(shown.copy(x, y, picture.width(), picture.height()), picture.convertToFormat(QImage::Format_RGB32));
}

TEST_F(E2EDevicePreview, TheBoxTheRackSliceAndTheAdapterModeShowTheirPictures)
{
    const int result = RunProgram([&](app::TMainForm& AForm) {
        TDevicePreview* box = ChooseDevice(AForm, 0);
        auto* ri43 = dynamic_cast<configurators::previews::TKVMK43DevicePreview*>(box);
        ASSERT_NE(ri43, nullptr) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(ri43->NumOfInterestPoints(), 16);
        EXPECT_EQ(ri43->Width(), 542);
        ExpectPainted(AForm, *ri43);
        Shoot(AForm, QStringLiteral("preview-box"));

        auto* slice = dynamic_cast<configurators::previews::TKVOrbenBasePreview*>(ChooseDevice(AForm, 1));
        ASSERT_NE(slice, nullptr) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        int inputs = 0;
        for (int i = 0; i < slice->NumOfInterestPoints(); ++i)
            if (slice->InterestPoints(i).InterestType == configurators::previews::itAIChannel)
                ++inputs;
        EXPECT_EQ(inputs, 2);
        ExpectPainted(AForm, *slice);
        Shoot(AForm, QStringLiteral("preview-rack-slice"));

        // A module of the EtherCAT rack: its tall front plate shows whole.
        configurators::previews::TKVPelmirDevicePreview* module = nullptr;
        for (int i = 0; module == nullptr && i < DeviceCombo(AForm)->count(); ++i)
            module = dynamic_cast<configurators::previews::TKVPelmirDevicePreview*>(ChooseDevice(AForm, i));
        ASSERT_NE(module, nullptr) << DeviceEntries(AForm).join(QStringLiteral(" | ")).toStdString();
        EXPECT_GT(module->Height(), 340);
        ExpectPainted(AForm, *module);
        Shoot(AForm, QStringLiteral("preview-ethercat-module"));
        ChooseDevice(AForm, 1);

        auto* tabs = AForm.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
        ASSERT_NE(tabs, nullptr);
        tabs->SetTabIndex(devices::cdmTEDS);
        tabs->OnChange(tabs);
        QCoreApplication::processEvents();
        ASSERT_EQ(AForm.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
        auto* adapter = dynamic_cast<configurators::previews::TKVIDevicePreview*>(
            dynamic_cast<TDevicePreview*>(AForm.MKUSBDeviceFrame()->DevicePreview()));
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->Width(), 290);
        ExpectPainted(AForm, *adapter);
        Shoot(AForm, QStringLiteral("preview-adapter-mode"));
        tabs->SetTabIndex(devices::cdmNormal);
        tabs->OnChange(tabs);
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace velmora::e2etests
