// The first family's 6-channel strain-gauge module: its filters and its one excitation output.
#include "platform/station/ethercat/SimulatedStrainGaugeModule.h"

#include "platform/station/Station.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"

namespace velmora::platform::station {

void ShapeStationStrainGaugeInputs(TStation& AStation, const QString& ASerial, const std::vector<std::int32_t>& AInputs)
{
    for (std::size_t k = 0; k < AInputs.size(); ++k) {
        TStationChannel& channel = AStation.Channel(AInputs[k]);
        TStationAmplifierModel model = channel.Model();
        model.LowPassCorners = {0, StationStrainGaugeLowPassCorner};
        model.LowPassOrders = {1, 2};
        model.LowPassBessel = {false, true};
        channel.SetModel(model);
        // The one output: the application sets no type for it, the module's pair serves either way.
        const TStationExcitationError error = StationRackExcitationErrors(ASerial, int(k)).Unipolar;
        channel.SetExcitationError(QString(), error);
        channel.SetExcitationError(QStringLiteral("UNIPOLAR"), error);
    }
}

} // namespace velmora::platform::station
