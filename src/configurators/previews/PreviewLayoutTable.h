// The one table of the device pictures: every picture name with its size, the caption drawn on it
// and the connector areas at which the picture shows connectors and the classes put their interest
// points. The build-time art tool draws the pictures from it; the picture classes take their points
// from it. Plain data, built once; any thread may read it.
#pragma once

#include "configurators/previews/PreviewTypes.h"

#include <vector>

class QString;

namespace velmora::configurators::previews {

struct TPictureLayout {
    const char* Name = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // The connector areas in the order the classes append them (the first containing area wins a
    // hit test).
    std::vector<TLayoutPoint> Points;
};

// Every picture, in no particular order.
const std::vector<TPictureLayout>& PictureLayouts();
// The row of a name (compared without case); nullptr when there is none.
const TPictureLayout* FindPictureLayout(const QString& AName);

} // namespace velmora::configurators::previews
