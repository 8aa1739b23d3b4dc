// The rows of the known-template table. The bit lengths are printed as the summary has always shown
// them; where they disagree with the layouts (templates 25 to 27, 29, 31, 35, 38, ...) the layouts are
// the format and these numbers stay as they are.
#include "teds/TedsKnownTemplates.h"

#include <iterator>

namespace velmora::teds {

namespace {

// Holds the constant table of template kinds and looks rows up by template ID, manufacturer ID and
// layout. KnownTemplates hands out the whole table, FindKnownTemplate one row of it; both refer to
// static storage, so nothing is copied and the results stay valid for the whole run. A failed
// lookup ends at row 0, the placeholder.
constexpr const char* KKnownV10 = "IEEE 1451.4 V1.0";

// Row 0 has to stay the placeholder, since a failed lookup returns it; the order of the others
// does not affect lookups, because no two rows share template ID, manufacturer ID and layout flag.
// Template IDs alone do repeat: 1 appears under manufacturers 0, 23 and 1109, and 28 twice under 0
// with different flags. The last number needs its 32-bit field, as 1268132 exceeds 65535.
constexpr TKnownTemplate KKnownTemplateRows[] = {
    {-1, 0, "", "empty", "", false, 0, 0, 0},
    {25, 0, KKnownV10, "Accelerometer/Force transducer w. const. curr. ampl.", "Accel/Force", false, 0, 116, 193},
    {26, 0, KKnownV10, "Charge Amplifier (incl. attached accelerometer)", "Charge-Accel", false, 0, 112, 242},
    {27, 0, KKnownV10, "Microphones w. built-in preamp.", "Mic IEPE", false, 0, 148, 261},
    {28, 0, KKnownV10, "Microphone Preamps. w. attached micr. or system", "Mic preamps", false, 0, 241, 365},
    {29, 0, KKnownV10, "Microphones (capacitive)", "Mic capacitive", false, 0, 189, 189},
    {30, 0, KKnownV10, "High-Level Voltage Output Sensors", "High-Level Voltage", false, 0, 154, 253},
    {31, 0, KKnownV10, "Current Loop Output Sensors", "Current Loop", false, 0, 158, 238},
    {32, 0, KKnownV10, "Resistance Sensors", "Resistance", false, 0, 172, 222},
    {33, 0, KKnownV10, "Bridge Sensors", "Bridge", false, 0, 209, 251},
    {34, 0, KKnownV10, "AC Linear/Rotary Variable Differential Transformer (LVDT/RVDT) Sensors", "LVDT/RVDT", false,
     0, 217, 259},
    {35, 0, KKnownV10, "Strain Gage", "Strain", false, 0, 236, 236},
    {36, 0, KKnownV10, "Thermocouple", "Thermocouple", false, 0, 121, 121},
    {37, 0, KKnownV10, "Resistance Temperature Detectors (RTDs)", "RTDs", false, 0, 135, 251},
    {38, 0, KKnownV10, "Thermistor", "Thermistor", false, 0, 264, 264},
    {39, 0, KKnownV10, "Potentiometric Voltage Divider", "Poti", false, 0, 180, 220},
    {40, 0, KKnownV10, "Calibration Table", "Cal Table", false, 0, 16, 4715},
    {41, 0, KKnownV10, "Calibration Curve (Polynomial)", "Cal Curve", false, 0, 17, 1268132},
    {42, 0, KKnownV10, "Frequency Response Table", "FreqResp Table", false, 0, 15, 4587},
    {43, 0, KKnownV10, "Charge Amplifier (incl. attached force transducer)", "Charge Force", false, 0, 111, 252},
    {0, 0, "IEEE 1451.4 V0.9", "Accelerometer", "", false, 0, 0, 0},
    {1, 0, "IEEE 1451.4 V0.9", "Accelerometer transfer function", "", false, 0, 0, 0},
    {12, 0, "IEEE 1451.4 V0.9", "Microphone, integrated preamplifier", "", false, 0, 0, 0},
    {24, 0, "IEEE 1451.4 V0.91", "Accelerometer, transfer function", "", false, 0, 0, 0},
    {28, 0, "IEEE 1451.4 V1.0 Wrong printed", "Microphone Preamps. w. attached micr. or system", "Mic preamps", true,
     0, 241, 365},
    {2, 106, "Marokin V1.0", "Marokin Frequency Response Table", "KV FreqResp Table", false, 0, 15, 6746},
    {3, 106, "Marokin V1.1", "Marokin Additional Properties (obsolete)", "", false, 0, 0, 0},
    {4, 106, "Marokin V1.0", "Marokin Sensor ID (obsolete)", "", false, 0, 0, 0},
    {5, 106, "Marokin V1.0", "Marokin Sensor Header Properties (obsolete)", "", false, 0, 0, 0},
    {6, 106, "Marokin V1.0", "Marokin Amplifier Properties", "KV Ampl", false, 0, 32, 1166},
    {7, 106, "Marokin V1.0", "Marokin Sensor Properties", "KV Sensor", false, 0, 39, 2774},
    {8, 106, "Marokin V1.0", "Marokin Basic JWQ", "KV JWQ", false, 0, 128, 128},
    {9, 106, "Marokin V1.0", "Marokin Calibration Capacitor", "KV CalCap", false, 0, 94, 416},
    {10, 106, "Marokin V1.1", "Marokin KVI Adapters", "KV KVI", false, 0, 64, 187},
    {11, 106, "Marokin V1.0", "Marokin Channel Properties", "KV Channel", false, 0, 37, 3202},
    // Other manufacturers' templates, under neutral texts.
    {3, 31, "Mfr. 31 V1.0", "Unit Conversion", "Unit Conv.", false, 0, 96, 96},
    {7, 31, "Mfr. 31 V1.0", "Channel Name", "Channel Name", false, 0, 0, 0},
    {1, 23, "Mfr. 23 V0.9", "Modal Hammer", "Hammer", false, 0, 0, 0},
    {1, 1109, "Mfr. 1109 V1.0", "Sensor and Axis Identification", "Sensor/Axis ID", false, 0, 35, 3765},
};

// Stops the build when a row is added or removed without changing this count, which the header
// also states.
static_assert(std::size(KKnownTemplateRows) == 39);

} // namespace

std::span<const TKnownTemplate> KnownTemplates() { return KKnownTemplateRows; }

const TKnownTemplate& FindKnownTemplate(std::int32_t ATemplateID, std::int32_t AManufacturerID,
                                        std::int32_t ASpecialKey)
{
    // The flag is compared for equality, so key 6 matches the second row of template 28 and no
    // other: (28, 0, 6) gives that row, (28, 0, 0) the ordinary one and (25, 0, 6) the
    // placeholder.
    const bool alternative = ASpecialKey == 6;
    for (const TKnownTemplate& row : KKnownTemplateRows)
        if (row.TemplateID == ATemplateID && row.ManufacturerID == AManufacturerID && row.AltLayout == alternative)
            return row;
    // No error is raised: a caller detects an unknown template by TemplateID -1. Asking for (-1,
    // 0, 0) gives the same row.
    return KKnownTemplateRows[0];
}

} // namespace velmora::teds
