// The tool buttons of the list editors.
#include "app/tools/ListEditorToolButtons.h"

#include "controls/KVToolButton.h"
#include "core/ui/ScaleUnit.h"

#include <QFontMetrics>

#include <algorithm>

namespace velmora::app {

controls::TKVToolButton* MakeListEditorToolButton(QWidget* AParent, const QString& AIcon, const QString& AHint,
                                                  const QStringList& ACaptions)
{
    auto* button = new controls::TKVToolButton(AParent);
    // The theme has no colour icons of these names: the coloured kind would draw placeholders.
    button->SetIconType(controls::itBlack);
    button->SetIconName(AIcon);
    button->setToolTip(AHint);
    const int icon = button->Sizes().IconSize;
    const int height = icon + core::ScaleValue(6);
    if (ACaptions.isEmpty()) {
        button->setFixedSize(height, height);
        return button;
    }
    button->SetCaption(ACaptions.first());
    button->SetLayout(controls::blIconLeft);
    const QFontMetrics metrics(core::ScaledFont());
    int text = 0;
    for (const QString& caption : ACaptions)
        text = std::max(text, metrics.horizontalAdvance(caption));
    // The caption starts at a + 2 (a div 4) (the icon-left placement) and keeps a margin behind it.
    button->setFixedSize(icon + 2 * (icon / 4) + text + core::ScaleValue(8), height);
    return button;
}

} // namespace velmora::app
