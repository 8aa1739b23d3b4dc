// The tool buttons of the list editors (custom serial numbers, charge adapters): the icon theme's
// monochrome symbols drawn in the button's text colour, sized for the screen's scale.
// Threads: main thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora::controls {
class TKVToolButton;
}

namespace velmora::app {

// A button with the symbol AIcon and the hint AHint. With ACaptions it shows the first caption
// right of the icon and is as wide as the longest of them (the captions it switches between).
controls::TKVToolButton* MakeListEditorToolButton(QWidget* AParent, const QString& AIcon, const QString& AHint,
                                                  const QStringList& ACaptions = {});

} // namespace velmora::app
