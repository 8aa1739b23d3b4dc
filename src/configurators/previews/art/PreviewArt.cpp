// The build-time tool that draws the device pictures: for every row of the picture table a PNG of
// the row's size with a body, a connector glyph at each connector area (a circle for round areas,
// a rounded rectangle for rectangular ones) and the model word as caption; then the resource list
// that compiles them into the program. Runs on the offscreen platform: velmora_preview_art <folder>.
#include "configurators/previews/PreviewLayoutTable.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <set>
#include <tuple>

namespace {

using velmora::configurators::previews::itsRound;
using velmora::configurators::previews::TLayoutPoint;
using velmora::configurators::previews::TPictureLayout;

const QColor DarkBody(70, 72, 78);

// The model word: the name without its family word. Connector parts and the covers and extension
// of a slice carry none; a slice body carries its family word.
QString CaptionOf(const QString& AName)
{
    if (AName.startsWith(QLatin1String("CONNECTOR_")))
        return QString();
    if (AName.startsWith(QLatin1String("ORBEN_STANDARD_")))
        return AName.contains(QLatin1String("SLICE")) ? QStringLiteral("ORBEN") : QString();
    for (const char* family : {"PELMIR_", "TAVREN_", "SKELDA_", "ORBEN_"})
        if (AName.startsWith(QLatin1String(family)))
            return AName.mid(int(qstrlen(family))).replace(QLatin1Char('_'), QLatin1Char(' '));
    return QString(AName).replace(QLatin1Char('_'), QLatin1Char(' '));
}

void DrawGlyph(QPainter& APainter, const QRectF& ARect, bool ARound)
{
    const QRectF inner = ARect.adjusted(1.5, 1.5, -1.5, -1.5);
    APainter.setPen(QPen(QColor(40, 40, 40), 2));
    APainter.setBrush(QColor(150, 150, 155));
    if (ARound)
        APainter.drawEllipse(inner);
    else
        APainter.drawRoundedRect(inner, 4, 4);
    const QRectF core = inner.adjusted(inner.width() / 4, inner.height() / 4, -inner.width() / 4, -inner.height() / 4);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(QColor(25, 25, 25));
    if (ARound)
        APainter.drawEllipse(core);
    else
        APainter.drawRoundedRect(core, 2, 2);
}

QImage Draw(const TPictureLayout& ALayout)
{
    const QString name = QLatin1String(ALayout.Name);
    QImage image(ALayout.Width, ALayout.Height, QImage::Format_ARGB32);
    // A connector part is composed onto a dark slice body: it carries that body around its glyph.
    const bool part = name.startsWith(QLatin1String("CONNECTOR_"));
    image.fill(part ? DarkBody : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = name.startsWith(QLatin1String("ORBEN")) || name == QLatin1String("RACK_SLICE");
    if (!part) {
        painter.setPen(QPen(QColor(60, 60, 65), 2));
        painter.setBrush(dark ? DarkBody : QColor(205, 208, 212));
        painter.drawRoundedRect(QRectF(1, 1, ALayout.Width - 2, ALayout.Height - 2), 6, 6);
    }
    // Several channels may share one connector: each connector is drawn once.
    std::set<std::tuple<int, int, int, int>> drawn;
    for (const TLayoutPoint& p : ALayout.Points) {
        if (!drawn.insert({p.Left, p.Top, p.Right, p.Bottom}).second)
            continue;
        DrawGlyph(painter, QRectF(p.Left, p.Top, p.Right - p.Left, p.Bottom - p.Top), p.Shape == itsRound);
    }
    const QString caption = CaptionOf(name);
    if (!caption.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(ALayout.Width < 120 ? 9 : 12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(dark ? QColor(225, 228, 235) : QColor(20, 60, 140));
        const QRect box(4, 3, ALayout.Width - 8, painter.fontMetrics().height());
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                         painter.fontMetrics().elidedText(caption, Qt::ElideRight, box.width()));
    }
    painter.end();
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_preview_art <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QString list;
    QTextStream qrc(&list);
    qrc << "<RCC>\n  <qresource prefix=\"/previews\">\n";
    for (const TPictureLayout& layout : velmora::configurators::previews::PictureLayouts()) {
        const QString file = QLatin1String(layout.Name) + QLatin1String(".png");
        if (!Draw(layout).save(folder.filePath(file), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.filePath(file)));
            return 1;
        }
        qrc << "    <file>" << file << "</file>\n";
    }
    qrc << "  </qresource>\n</RCC>\n";
    qrc.flush();
    QSaveFile out(folder.filePath(QStringLiteral("previews.qrc")));
    if (!out.open(QIODevice::WriteOnly) || out.write(list.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "cannot write the resource list\n");
        return 1;
    }
    return 0;
}
