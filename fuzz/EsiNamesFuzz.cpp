// Fuzz target esi_names: the file names of a firmware package's slave-information files. The input
// is a bus number byte, then pieces split at 0xFF: the device's full name, its device type and the
// file names of the package. Each name parses to the same items with a folder in front of it; its
// description is empty only for an empty plain name; the choice of the device's file answers one
// of the package's names or none, and none when the package holds the chosen name twice.
#include "FuzzSupport.h"

#include "ethercat/SIIDefinitionParserUnit.h"

namespace esinamesfuzz {
namespace {

using namespace velmora;

QString EsiNamesItems(const ethercat::TSIIFileDescription& A)
{
    return QStringList{A.DeviceFamilyValid() ? A.DeviceFamily() : QStringLiteral("-"),
                       A.DeviceNameValid() ? A.DeviceName() : QStringLiteral("-"),
                       A.BusNumberValid() ? QString::number(A.BusNumber()) : QStringLiteral("-"),
                       A.RevisionValid() ? QString::number(A.Revision()) : QStringLiteral("-"),
                       A.DescriptionValid() ? A.Description() : QStringLiteral("-"),
                       A.LatestValid() ? QString::number(A.Latest()) : QStringLiteral("-"), A.PlainFileName()}
        .join(QLatin1Char('|'));
}

} // namespace
} // namespace esinamesfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace esinamesfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const int bus = input.Byte() % 4;
        QList<QByteArray> pieces = velmora::fuzz::SplitAtFF(input.Rest());
        const QString deviceName = QString::fromUtf8(pieces.takeFirst());
        const QString deviceType = pieces.isEmpty() ? QString() : QString::fromUtf8(pieces.takeFirst());
        QStringList names;
        for (const QByteArray& piece : pieces)
            names << QString::fromUtf8(piece);

        for (const QString& name : names) {
            ethercat::TSIIFileDescription description;
            description.SetFileName(name);
            const QString items = EsiNamesItems(description);
            const QString text = description.ItemDescription();
            VELMORA_FUZZ_CHECK(!text.isEmpty() || description.PlainFileName().isEmpty());
            if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))) {
                ethercat::TSIIFileDescription inFolder;
                inFolder.SetFileName(QStringLiteral("package/") + name);
                VELMORA_FUZZ_CHECK_MSG(EsiNamesItems(inFolder) == items,
                                       velmora::fuzz::Visible(items) + QStringLiteral(" in a folder: ") +
                                           velmora::fuzz::Visible(EsiNamesItems(inFolder)));
            }
        }
        const QString found = ethercat::TSIIFileDescription::GetMatchedEsiFilename(names, deviceName, bus, deviceType);
        VELMORA_FUZZ_CHECK(found.isEmpty() || names.contains(found));
        if (!found.isEmpty())
            VELMORA_FUZZ_CHECK(ethercat::TSIIFileDescription::GetMatchedEsiFilename(names + QStringList{found}, deviceName,
                                                                                     bus, deviceType)
                                   .isEmpty());
    });
}
