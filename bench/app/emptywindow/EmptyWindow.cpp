// The launch benchmark's baseline: an empty Qt Widgets window of the main window's start size,
// reporting through the same probe as the program.
#include "app/launch/LaunchProbe.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velmora::bench::TLaunchProbe probe;
    app.installEventFilter(&probe);
    QWidget window;
    window.resize(734, 600);
    window.show();
    return app.exec();
}
