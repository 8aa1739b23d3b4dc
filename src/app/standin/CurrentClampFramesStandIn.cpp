// STAND-IN current-clamp frames (see the header).
#include "app/standin/CurrentClampFramesStandIn.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora::app {

// Builds the widgets of the two clamp frames on a shared base. The base constructor runs first and
// installs the vertical layout and the caption, which both derived constructors then fill and
// extend. Qt parent ownership frees the child widgets, so the destructors have nothing to delete.
TCurrentClampFrameBase::TCurrentClampFrameBase(QWidget* AOwner) : QFrame(AOwner)
{
    auto* layout = new QVBoxLayout(this);
    FCaption = new QLabel(this);
    FCaption->setAlignment(Qt::AlignHCenter);
    layout->addWidget(FCaption);
}

TCurrentClampFrameBase::~TCurrentClampFrameBase() = default;

void TCurrentClampFrameBase::RefreshDevice() { ++FRefreshCount; }

TCurrentClampFrame::TCurrentClampFrame(QWidget* AOwner) : TCurrentClampFrameBase(AOwner)
{
    setObjectName(QStringLiteral("CurrentClampFrame"));
    FCaption->setText(QStringLiteral("Current clamp"));
    // Created without a parent because the frame already has its layout, and a widget accepts only
    // one; addLayout below hands over ownership.
    auto* form = new QFormLayout;
    FSpinChannelNumber = new QSpinBox(this);
    FSpinChannelNumber->setObjectName(QStringLiteral("SpinChannelNumber"));
    // Inputs count from 1; setting the range also lifts the spin box's initial 0 to 1.
    FSpinChannelNumber->setRange(1, 8);
    FComboCurrentClamp = new QComboBox(this);
    FComboCurrentClamp->setObjectName(QStringLiteral("ComboCurrentClamp"));
    FComboCurrentClamp->setEditable(true);
    FEditCurrentClampSN = new QLineEdit(this);
    FEditCurrentClampSN->setObjectName(QStringLiteral("EditCurrentClampSN"));
    form->addRow(QStringLiteral("Channel:"), FSpinChannelNumber);
    form->addRow(QStringLiteral("Clamp:"), FComboCurrentClamp);
    form->addRow(QStringLiteral("Serial number:"), FEditCurrentClampSN);
    // The unchecked cast relies on the base constructor having installed a QVBoxLayout; changing
    // that type there breaks both derived frames.
    static_cast<QVBoxLayout*>(layout())->addLayout(form);
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

TCurrentClampFrame::~TCurrentClampFrame() = default;

TCurrentClampsFrame::TCurrentClampsFrame(QWidget* AOwner) : TCurrentClampFrameBase(AOwner)
{
    setObjectName(QStringLiteral("CurrentClampsFrame"));
    FCaption->setText(QStringLiteral("Current clamps"));
    // The stretch takes the spare height, keeping the caption at the top.
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

TCurrentClampsFrame::~TCurrentClampsFrame() = default;

} // namespace velmora::app
