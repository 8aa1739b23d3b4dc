// The group details window: a list in Courier New and a Close button.
#include "procedure/ui/ProcedureDetailsFormUnit.h"

#include "core/ui/ScaleUnit.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::procedure {

TProcedureDetailsForm::TProcedureDetailsForm(QWidget* AOwner) : QDialog(AOwner)
{
    setWindowTitle(QStringLiteral("Procedure details"));
    resize(446, 407);
    auto* layout = new QVBoxLayout(this);
    FListBoxDetails = new QListWidget(this);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(core::ScaleValue(11));
    FListBoxDetails->setFont(font);
    // Lines differ in length: the list measures each, so that it scrolls to the end of the longest.
    FListBoxDetails->setUniformItemSizes(false);
    layout->addWidget(FListBoxDetails, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    FButtonClose = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(FButtonClose);
    layout->addLayout(buttons);
    QObject::connect(FButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TProcedureDetailsForm::~TProcedureDetailsForm() = default;

void TProcedureDetailsForm::SetLines(const QStringList& ALines)
{
    FListBoxDetails->clear();
    FListBoxDetails->addItems(ALines);
    // The window grows to show the longest line whole, up to the screen's width; beyond that the
    // list scrolls sideways.
    const QFontMetrics metrics(FListBoxDetails->font());
    int longest = 0;
    for (const QString& line : ALines)
        longest = std::max(longest, metrics.horizontalAdvance(line));
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * FListBoxDetails->frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) + core::ScaleValue(8);
    int wanted = longest + chrome;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width() * 9 / 10);
    if (wanted > width())
        resize(wanted, height());
}

QStringList TProcedureDetailsForm::Lines() const
{
    QStringList lines;
    for (int i = 0; i < FListBoxDetails->count(); ++i)
        lines << FListBoxDetails->item(i)->text();
    return lines;
}

} // namespace velmora::procedure
