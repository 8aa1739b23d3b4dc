// Fuzz target lab_files: the first byte chooses the file kind, the rest is the file as it lies on
// disk, read by the program's reader from a scratch folder.
//   0  the customer serial number list: imported, exported, imported again into an empty list:
//      the same entries, and exporting that gives the same file.
//   1  the charge adapter list: the same round trip, compared by the exported files.
//   2  a multimeter and 3 a calibrator accuracy table: loaded and saved; the saved table loads
//      and saves to the same text.
//   4  the deployment file: a file that loads has trimmed values and no error; one that does not
//      has no values and names its error.
//   5  the global settings file: a holder that changes nothing leaves the file as it was; a file
//      that does not load is kept as its backup, byte for byte.
//   6  a measurement list (one number a line): no sample beyond 1e18, one sample a line, and the
//      samples written back in full precision read again to the same samples.
//   7  the text form of a charge adapter's TEDS: without a serial number nothing is taken; a record
//      that is taken goes into the adapter list file and comes back with the same fields.
// A reader's documented refusal of a damaged document (EXMLError, EStreamError) ends the input.
#include "FuzzSupport.h"

#include "app/services/DeploymentFileUnit.h"
#include "core/measurement/MeasurementListUnit.h"
#include "core/options/GlobalXMLSettingsUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "procedure/CustomSerialNumbersDict.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace labfilesfuzz {
namespace {

using namespace velmora;

QString LabFilesFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir; // kept for the whole run
    return folder->path();
}

QString LabFilesPath(const char* AName) { return LabFilesFolder() + QLatin1Char('/') + QLatin1String(AName); }

QString LabFilesPut(const char* AName, const QByteArray& ABytes)
{
    const QString path = LabFilesPath(AName);
    QFile file(path);
    VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ABytes) == ABytes.size());
    return path;
}

QByteArray LabFilesRead(const QString& APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void LabFilesCustomSerials(const QByteArray& ABytes)
{
    const QString input = LabFilesPut("serials.xml", ABytes);
    procedure::TCustomSerialNumbersDict list;
    try {
        if (!list.ImportXML(input))
            return;
    } catch (const core::EXMLError&) {
        return;
    }
    QStringList keys = list.Keys();
    keys.sort();
    const QString exported = LabFilesPath("serials-out.xml");
    VELMORA_FUZZ_CHECK(list.ExportXML(keys, exported));
    procedure::TCustomSerialNumbersDict again;
    VELMORA_FUZZ_CHECK(again.ImportXML(exported));
    QStringList keysAgain = again.Keys();
    keysAgain.sort();
    // An empty key list exports every entry, so an empty list stays empty either way.
    VELMORA_FUZZ_CHECK_MSG(keysAgain == keys, QStringLiteral("%1 entries read back as %2").arg(keys.size()).arg(keysAgain.size()));
    for (const QString& key : keys)
        VELMORA_FUZZ_CHECK_MSG(list.TryGetValue(key) == again.TryGetValue(key), velmora::fuzz::Visible(key));
    const QString exportedAgain = LabFilesPath("serials-again.xml");
    VELMORA_FUZZ_CHECK(again.ExportXML(keysAgain, exportedAgain));
    VELMORA_FUZZ_CHECK(LabFilesRead(exported) == LabFilesRead(exportedAgain));
}

void LabFilesChargeAdapters(const QByteArray& ABytes)
{
    const QString input = LabFilesPut("adapters.xml", ABytes);
    instruments::TChargeAdapterPropsList list;
    if (!list.ImportXML(input))
        return;
    VELMORA_FUZZ_CHECK(list.Assignments().size() <= instruments::TChargeAdapterPropsList::ChannelCount);
    const QString exported = LabFilesPath("adapters-out.xml");
    VELMORA_FUZZ_CHECK(list.ExportXML({}, exported));
    instruments::TChargeAdapterPropsList again;
    VELMORA_FUZZ_CHECK(again.ImportXML(exported));
    VELMORA_FUZZ_CHECK_MSG(again.Count() == list.Count(),
                           QStringLiteral("%1 adapters read back as %2").arg(list.Count()).arg(again.Count()));
    const QString exportedAgain = LabFilesPath("adapters-again.xml");
    VELMORA_FUZZ_CHECK(again.ExportXML({}, exportedAgain));
    const QByteArray first = LabFilesRead(exported);
    const QByteArray second = LabFilesRead(exportedAgain);
    VELMORA_FUZZ_CHECK_MSG(first == second, velmora::fuzz::Visible(first.left(1500)) + QStringLiteral("\n  saved again as\n  ") +
                                                velmora::fuzz::Visible(second.left(1500)));
}

template <typename TTable>
void LabFilesAccuracyTable(const QByteArray& ABytes, const QString& ARootName)
{
    const QString path = LabFilesPut("table.xml", ABytes);
    TTable table;
    try {
        table.LoadSettings(path);
    } catch (const core::EXMLError&) {
        return;
    }
    // Lookups on a table as read never fail.
    for (const double value : {0.0, 1e-3, 1.0, 10.0, -10.0, 1e3}) {
        if constexpr (std::is_same_v<TTable, instruments::TDMMUncertainties>) {
            (void)table.GetDCVoltageUncert(value, value);
            (void)table.GetACVoltageUncert(value, value, 1e3);
        } else {
            (void)table.GetDCVoltageUncert(value);
            (void)table.GetACVoltageUncert(value, 1e3);
            (void)table.GetACFreqUncert(value, 1e3);
            (void)table.GetTemperatureUncert(value, QStringLiteral("K"));
        }
    }
    table.SaveSettings(ARootName);
    const QByteArray saved = LabFilesRead(path);
    TTable again;
    try {
        again.LoadSettings(path);
    } catch (const core::EXMLError& e) {
        velmora::fuzz::FailCheck("the saved table loads", __FILE__, __LINE__, e.Message());
    }
    again.SaveSettings(ARootName);
    const QByteArray savedAgain = LabFilesRead(path);
    VELMORA_FUZZ_CHECK_MSG(saved == savedAgain, velmora::fuzz::Visible(saved.left(1500)) + QStringLiteral("\n  saved again as\n  ") +
                                                    velmora::fuzz::Visible(savedAgain.left(1500)));
}

// What a settings document keeps of a text (XML holds no control characters but TAB, LF and CR).
QString LabFilesKeptText(const QString& AText)
{
    core::TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Velmora"), 0);
    setup.SetWrite(true);
    setup.WriteString(setup.StartNode(), QStringLiteral("Text"), AText, QString());
    QByteArray saved;
    setup.SaveToString(saved, false);
    core::TXMLSetup again;
    VELMORA_FUZZ_CHECK(again.LoadFromString(saved, false));
    QString text;
    again.ReadString(again.StartNode(), QStringLiteral("Text"), text, QString());
    return text;
}

// The text form of a charge adapter's TEDS: "%token" TAB value TAB for each field.
void LabFilesAdapterTedsText(const QByteArray& ABytes)
{
    instruments::TChargeAdapterProps props;
    const instruments::TChargeAdapterProps fresh;
    try {
        props.ReadProps(QString::fromUtf8(ABytes));
    } catch (const core::EConvertError&) {
        return;
    }
    if (!props.Initialized()) {
        VELMORA_FUZZ_CHECK(props.SerialNumber() == fresh.SerialNumber() && props.CertNumber() == fresh.CertNumber() &&
                           props.CalDate() == fresh.CalDate() && props.CalPeriod() == fresh.CalPeriod() &&
                           props.ExpDate() == fresh.ExpDate());
        return;
    }
    // The record as read goes into the adapter list file and comes back from it.
    instruments::TChargeAdapterPropsList list;
    auto item = std::make_unique<instruments::TChargeAdapterProps>();
    item->Assign(props);
    list.Add(std::move(item));
    const QString exported = LabFilesPath("adapter-teds.xml");
    VELMORA_FUZZ_CHECK(list.ExportXML({}, exported));
    instruments::TChargeAdapterPropsList again;
    VELMORA_FUZZ_CHECK(again.ImportXML(exported));
    VELMORA_FUZZ_CHECK(again.Count() == 1);
    const instruments::TChargeAdapterProps& back = again.Items(0);
    VELMORA_FUZZ_CHECK_MSG(back.SerialNumber() == LabFilesKeptText(props.SerialNumber()) &&
                               back.CertNumber() == LabFilesKeptText(props.CertNumber()) && back.CalPeriod() == props.CalPeriod(),
                           velmora::fuzz::Visible(back.SerialNumber()));
}

void LabFilesDeployment(const QByteArray& ABytes)
{
    const QString path = LabFilesPut("Deployment.xml", ABytes);
    app::TDeploymentFile file;
    QString error;
    if (file.Load(path, error)) {
        VELMORA_FUZZ_CHECK(error.isEmpty());
        for (auto it = file.Values().cbegin(); it != file.Values().cend(); ++it)
            VELMORA_FUZZ_CHECK_MSG(it.value() == it.value().trimmed(), velmora::fuzz::Visible(it.value()));
    } else {
        VELMORA_FUZZ_CHECK(file.Values().isEmpty());
        VELMORA_FUZZ_CHECK(!error.isEmpty());
    }
}

void LabFilesGlobalSettings(const QByteArray& ABytes)
{
    // The file lies in the current folder; the target works in its scratch folder.
    const QString path = LabFilesFolder() + QLatin1Char('/') + core::TGlobalXMLSettings::FileName();
    const QString backup = path + QStringLiteral(".bak");
    QFile::remove(backup);
    LabFilesPut("GlobalSettings.xml", ABytes);
    {
        core::TGlobalXMLSettingsRef settings;
        for (const char* group : {"Firmware", "Firmware/Package", "Startup"}) {
            core::PVzNode node = settings->ReadNode(QString::fromLatin1(group));
            if (node) {
                QString text;
                settings->XMLSetup().ReadString(node, QStringLiteral("LastPackage"), text, QString());
                std::int32_t count = 0;
                settings->XMLSetup().ReadInteger(node, QStringLiteral("MessageCount"), count, 0);
            }
        }
    }
    if (QFile::exists(backup)) {
        VELMORA_FUZZ_CHECK(LabFilesRead(backup) == ABytes);
    } else {
        VELMORA_FUZZ_CHECK_MSG(LabFilesRead(path) == ABytes, QStringLiteral("a holder that changed nothing rewrote the file"));
    }
}

void LabFilesMeasurements(const QByteArray& ABytes)
{
    const QString path = LabFilesPut("measurements.txt", ABytes);
    core::TMeasurementList list(1e-3);
    try {
        list.GenerateFromFile(path);
    } catch (const core::EStreamError&) {
        return;
    }
    QString written;
    for (const double value : list) {
        VELMORA_FUZZ_CHECK_MSG(std::isnan(value) || std::fabs(value) <= 1e18, QString::number(value));
        written += (std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 17)) + QStringLiteral("\r\n");
    }
    (void)list.CalculateDecayFrequency();
    (void)list.FindValue(list.Count() > 0 ? list.ValueAt(0) / 2 : 0.0);
    (void)list.PrintMeasurements();
    LabFilesPut("measurements-out.txt", written.toUtf8());
    core::TMeasurementList again(1e-3);
    again.GenerateFromFile(LabFilesPath("measurements-out.txt"));
    VELMORA_FUZZ_CHECK_MSG(again.Count() == list.Count(), QStringLiteral("%1 samples read back as %2").arg(list.Count()).arg(again.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const double a = list.Items(i);
        const double b = again.Items(i);
        VELMORA_FUZZ_CHECK_MSG((std::isnan(a) && std::isnan(b)) || a == b,
                               QStringLiteral("sample %1: %2 read back as %3").arg(i).arg(a, 0, 'g', 17).arg(b, 0, 'g', 17));
    }
}

} // namespace
} // namespace labfilesfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace labfilesfuzz;
    velmora::fuzz::EnsureApplication();
    QDir::setCurrent(LabFilesFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace labfilesfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint8_t selector = input.Byte();
        const QByteArray rest = input.Rest();
        switch (selector % 8) {
        case 0: LabFilesCustomSerials(rest); break;
        case 1: LabFilesChargeAdapters(rest); break;
        case 2: LabFilesAccuracyTable<instruments::TDMMUncertainties>(rest, QStringLiteral("DMMUncertainties")); break;
        case 3: LabFilesAccuracyTable<instruments::TSignalGeneratorUncertainties>(rest, QStringLiteral("SigGenUncertainties")); break;
        case 4: LabFilesDeployment(rest); break;
        case 5: LabFilesGlobalSettings(rest); break;
        case 6: LabFilesMeasurements(rest); break;
        default: LabFilesAdapterTedsText(rest); break;
        }
    });
}
