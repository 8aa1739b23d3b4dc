// The pages a prepare produces: what to draw where, in template units, with the page number and
// the page total left open until export. Internal to the report engine.
#pragma once

#include "platform/report/Report.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velmora::platform::report {

struct TReportTextPiece {
    enum TKind : std::uint8_t { tpText, tpPageNo, tpTotalPages };
    TKind Kind = tpText;
    QString Text;
};

struct TReportPreparedItem {
    enum TKind : std::uint8_t { ikText, ikImage, ikLine };
    TReportPreparedItem() = default;
    TReportPreparedItem(const TReportPreparedItem&) = default;
    TReportPreparedItem& operator=(const TReportPreparedItem&) = default;
    // QFont has no move of its own; its copy only shares its data and cannot throw, so a page's
    // items move when their vector grows instead of being copied.
    TReportPreparedItem(TReportPreparedItem&&) noexcept = default;
    TReportPreparedItem& operator=(TReportPreparedItem&&) noexcept = default;

    TKind Kind = ikText;
    QRectF Rect;
    // ikText
    std::vector<TReportTextPiece> Pieces;
    QFont Font;
    QColor FontColor;
    QColor FillColor;
    QColor FrameColor;
    double FrameWidth = 0;
    Qt::Alignment Alignment;
    bool WordWrap = true;
    bool Clipped = true;
    bool Html = false;
    // ikImage
    QImage Image;
    bool Center = false;
    bool KeepAspect = false;
    // ikLine (from the rectangle's top left to its bottom right)
    double PenWidth = 1;
    QColor LineColor;
};

struct TReportPreparedPage {
    QSizeF Size;
    std::vector<TReportPreparedItem> Items;
};

} // namespace velmora::platform::report
