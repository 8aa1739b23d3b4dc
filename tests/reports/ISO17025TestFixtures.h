// ISO 17025 result files for the certificate tests, written in the layout the module writer and
// the ISO 17025 tests give them: header with descriptions, users and clients, and channels of
// analog direct-voltage points.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::reports::reportstests {

// Builds the text of an ISO 17025 result document from a set of field values and saves it for a
// test to read. A test changes the fields it cares about and hands the spec to WriteISOResult,
// which takes the document from ISOResultXml, which in turn takes the measured points from
// ISOResultChannels. The spec is passed along unchanged and no state is kept between calls. Field
// values go into the XML as they stand, so a value with & or < has to be escaped by the caller.
struct TISOResultSpec {
    QString ModuleName = QStringLiteral("TAVREN-AI8");
    QString DeviceName = QStringLiteral("TAVREN-AI8");
    QString FullDeviceName = QStringLiteral("TAVREN-AI8 8-channel analog input");
    QString SerialNumber = QStringLiteral("12345");
    // Left empty, this and the next two fields still give their elements, with no text in them.
    QString SystemSN;
    QString MotherboardSN;
    QString Slot;
    QString FoundLeft = QStringLiteral("As-left");
    QString Time = QStringLiteral("14.12.2026 10:11:12");
    QString CertificateNo = QStringLiteral("ISO-2026-0042");
    // Drives both the CalibrationPass text in the header and the verdict of one point, so the two
    // agree as long as that point exists.
    bool Pass = true;
    int Channels = 1;         // channels 1 .. n, each with PointsPerChannel points
    // The failing point is the second one, so a spec with Pass false needs at least 2 here and one
    // channel.
    int PointsPerChannel = 3;
    bool Descriptions = true; // the "ISO17025CalDescriptions" element
    // Used for the opening and the closing tag alike, so another name still gives well-formed XML.
    QString Root = QStringLiteral("Velmora");
    QString Version = QStringLiteral("1.0");
};

// One direct-voltage test per channel; point i has the reference i + 1 V and reads 0.1 mV high,
// point 1 of channel 1 fails when the file is to fail (Pass false).
inline QString ISOResultChannels(const TISOResultSpec& ASpec)
{
    QString text;
    for (int channel = 1; channel <= ASpec.Channels; ++channel) {
        QString points;
        for (int i = 0; i < ASpec.PointsPerChannel; ++i) {
            // i counts from 0, so i == 1 is the point with reference 2 V. The other points and
            // channels stay passed.
            const bool pass = ASpec.Pass || channel != 1 || i != 1;
            // Four decimals keep the 0.1 mV offset visible: i = 0 gives reference 1 and output
            // 1.0001, i = 1 gives 2 and 2.0001.
            points += QStringLiteral("<SingleMeasurement><Reference>%1</Reference><Output>%2</Output>"
                                     "<Uncertainty>0.00002</Uncertainty><Pass>%3</Pass></SingleMeasurement>")
                          .arg(i + 1)
                          .arg(i + 1.0001, 0, 'f', 4)
                          .arg(pass ? QStringLiteral("True") : QStringLiteral("False"));
        }
        // The first arg replaces both %1 markers, so channel 2 gets Index 2 and the name "Input
        // 2". The points then fill %2.
        text += QStringLiteral("<Channel Index=\"%1\" Name=\"Input %1\"><ISO17025AIDCTest Range=\"10V\" "
                               "Samplerate=\"1000\"><AbsErr>0.0002</AbsErr><RelErr>0.01</RelErr><Unit>V</Unit>%2"
                               "</ISO17025AIDCTest></Channel>")
                    .arg(channel)
                    .arg(points);
    }
    return text;
}

inline QString ISOResultXml(const TISOResultSpec& ASpec)
{
    // The % in the humidity text is followed by a tag, not a digit, so arg does not take it for a
    // place marker.
    const QString descriptions = QStringLiteral(
        "<ISO17025CalDescriptions>"
        "<ProcedureDescription><ISO17025AIDCTest><Description>Direct voltage at the input terminals.</Description>"
        "</ISO17025AIDCTest></ProcedureDescription>"
        "<MeasurementDescription><ISO17025AIDCTest><TestType>1</TestType><Description>Mean of 1000 samples."
        "</Description></ISO17025AIDCTest></MeasurementDescription>"
        "<ParameterDescription><Measured><ParamType>1</ParamType><Description>Measured value</Description></Measured>"
        "<Uncert><ParamType>8</ParamType><Description>Expanded uncertainty|k = 2</Description></Uncert>"
        "</ParameterDescription>"
        "<ReportHeaderDescriptions><CalMethodDesc>Comparison with a calibrator.</CalMethodDesc>"
        "<EnvConditionsDesc>Temperature: 23 \u00B1 1 \u00B0C|Humidity: 45 \u00B1 10 %</EnvConditionsDesc>"
        "<UncertaintyDesc>Expanded uncertainty with k = 2.</UncertaintyDesc></ReportHeaderDescriptions>"
        "</ISO17025CalDescriptions>");
    // The first arg call fills %1 to %9 with nine strings, the second %10 to %15 with six, so
    // marker order and argument order must change together. The second call scans the text put in
    // by the first, so those nine values must not hold a % followed by a digit.
    return QStringLiteral(
               "<%1 Version=\"%2\"><Header>"
               "<General><Time>%3</Time><CertificateNo>%4</CertificateNo></General>"
               "<User><PerformedBy><UserName>Ann Example</UserName></PerformedBy>"
               "<ApprovedBy><UserName>Bob Example</UserName></ApprovedBy></User>"
               "<Procedure><Name>ISO check</Name><Version>3</Version><FoundLeft>%5</FoundLeft>"
               "<ISO17025CalibrationVersion>1</ISO17025CalibrationVersion></Procedure>"
               "<Module><Name>%6</Name><DeviceName>%7</DeviceName><FullDeviceName>%8</FullDeviceName>"
               "<CalibrationPass>%9</CalibrationPass><SN>%10</SN><SystemSN>%11</SystemSN>"
               "<MotherboardSN>%12</MotherboardSN><Slot>%13</Slot><HWVersion>2.1</HWVersion>"
               "<FWVersion>5.0.7</FWVersion></Module>"
               "<Custom><Field><Name>Order</Name><Value>PO-77</Value></Field></Custom>"
               "<ExternalDevices><Device><DeviceCompany>Cal Co</DeviceCompany><DeviceName>C5500</DeviceName>"
               "<DeviceDescription>Calibrator</DeviceDescription><DeviceSerial>CAL-1</DeviceSerial>"
               "<CertificateNo>K-19</CertificateNo><DueDate>01.06.2027</DueDate></Device></ExternalDevices>"
               "<Clients><Owner><Name>Owner Ltd</Name><Address>Main Street 1|1000 Town</Address></Owner>"
               "<Applicant><Name>Applicant Inc</Name><Address>Side Road 2</Address></Applicant></Clients>"
               "%14</Header>%15</%1>")
        .arg(ASpec.Root, ASpec.Version, ASpec.Time, ASpec.CertificateNo, ASpec.FoundLeft, ASpec.ModuleName,
             ASpec.DeviceName, ASpec.FullDeviceName, ASpec.Pass ? QStringLiteral("True") : QStringLiteral("False"))
        .arg(ASpec.SerialNumber, ASpec.SystemSN, ASpec.MotherboardSN, ASpec.Slot,
             ASpec.Descriptions ? descriptions : QString(), ISOResultChannels(ASpec));
}

inline QString WriteISOResult(const QString& AFileName, const TISOResultSpec& ASpec)
{
    QFile file(AFileName);
    // ASSERT_TRUE works only in functions that return void, so a failed open is recorded and the
    // function goes on. QFile creates no folders, so the target folder must exist.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << AFileName.toStdString();
    // The text has no XML declaration, and XML is then read as UTF-8, which the ± and ° signs
    // depend on.
    file.write(ISOResultXml(ASpec).toUtf8());
    // The file is closed as the function returns, so the caller can read it at once; the name
    // comes back for use in the same expression.
    return AFileName;
}

} // namespace velmora::reports::reportstests
