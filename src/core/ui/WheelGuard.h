// Combo boxes and spin boxes take the mouse wheel only when they have the keyboard focus, so a
// wheel notch that scrolls past one over a dialog changes no value unseen; the wheel then goes on
// to what lies under the box (a scrolling panel). A wheel no longer gives them the focus.
#pragma once

class QWidget;

namespace velmora::core {

// Installs the application's wheel filter (once; later calls only add ARoot's boxes) and takes
// the wheel focus from the boxes ARoot holds now; boxes made later lose it when first polished.
// User-interface thread, after the application object.
void GuardWheelOfInputs(QWidget* ARoot = nullptr);

} // namespace velmora::core
