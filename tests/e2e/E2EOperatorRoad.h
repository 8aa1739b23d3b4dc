// Road 1's fixture: the station's single box with hidden gain and offset errors on its eight
// inputs, started from the main window's buttons with the procedure dialog answered, its ADC2
// descriptor read back through the device layer, the files of a run and what the ERP received.
#pragma once

#include "e2e/E2EFixture.h"

#include "app/procedure/TProcedureInitFormUnit.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QMap>

namespace velmora::e2etests {

// The hidden errors of input AInput: it reads (1 + Gain) x input + Offset (V).
struct TE2EInputError {
    double Gain;
    double Offset;
};
inline TE2EInputError E2EInputError(int AInput)
{
    return {0.0010 + 0.0004 * AInput, 0.00010 + 0.00003 * AInput};
}

class E2EOperatorRoad : public E2EProgram {
protected:
    void SetUp() override
    {
        E2EProgram::SetUp();
        if (HasFatalFailure())
            return;
        for (int input = 0; input < 8; ++input) {
            platform::station::TStationChannelErrors errors;
            errors.GainError = E2EInputError(input).Gain;
            errors.Offset = E2EInputError(input).Offset;
            Station().Station().Channel(input).SetErrors(errors);
        }
    }
    // The operator's start of a procedure from the main window's buttons (0 adjustment, 1 check):
    // the groups AUntick unticked in the procedure dialog, which is answered with Start; every
    // preview closed once its run has ended, and the device list is back.
    void Start(app::TMainForm& AForm, std::uint8_t AType, const QStringList& AUntick = {},
               const TE2EPreviewWatcher::TAction& AOnTick = nullptr, int AMaxSeconds = 120)
    {
        AForm.OnShowProcedureDialog = [AUntick](app::TProcedureInitForm& ADialog) {
            for (int i = 0; i < ADialog.TestGroupList()->count(); ++i)
                if (AUntick.contains(ADialog.TestGroupList()->item(i)->text()))
                    ADialog.TestGroupList()->item(i)->setCheckState(Qt::Unchecked);
            ADialog.ButtonStartClick();
            return ADialog.result();
        };
        TE2EPreviewWatcher watcher(AOnTick, AMaxSeconds);
        AForm.ButtonStartProcedureClick(AType);
        EXPECT_EQ(watcher.Previews(), 1);
        // The main window finds the devices again after the runs; the operator waits for the list.
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 120000));
    }
    // The single box's ADC2 descriptor as the device layer reads it for the selected unit.
    static devices::TRUVARED_Desc_ADC2 SelectedADC2(app::TMainForm& AForm)
    {
        auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AForm.UUTController().SelectedUUT());
        EXPECT_NE(unit, nullptr);
        devices::TKVDaqInterfaceSlave* slave = unit ? unit->InterfaceSlave() : nullptr;
        devices::TKVDadezMemoryModule* memory = slave ? slave->MemoryModule() : nullptr;
        EXPECT_NE(memory, nullptr);
        return memory ? memory->MKUSBADCDesc2() : devices::TRUVARED_Desc_ADC2();
    }
    static QByteArray Sha256(const QByteArray& ABytes)
    {
        return QCryptographicHash::hash(ABytes, QCryptographicHash::Sha256).toHex();
    }
    static QByteArray FileBytes(const QString& AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The SHA-256 of every file the ERP received, by its file name.
    QMap<QString, QByteArray> ReceivedFiles() const
    {
        QMap<QString, QByteArray> received;
        for (const testsupport::TFakeErpRequest& request : FErp->Requests())
            if (request.Method == QLatin1String("POST") && request.Path == QLatin1String("/v1/media"))
                for (const testsupport::TFakeErpPart& part : request.Parts)
                    if (!part.FileName.isEmpty())
                        received.insert(part.FileName, Sha256(part.Content));
        return received;
    }
    // The entries of a result file that did not pass, each with the lines before it that name it.
    static QString FailedEntries(const QString& AXml)
    {
        QFile file(AXml);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("(the result file cannot be read)");
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QStringList shown;
        for (qsizetype i = 0; i < lines.size() && shown.size() < 80; ++i)
            if (lines[i].contains(QLatin1String("Pass")) && lines[i].contains(QLatin1String("alse"), Qt::CaseInsensitive))
                shown << lines.mid(std::max<qsizetype>(0, i - 4), std::min<qsizetype>(i, 4) + 1) << QStringLiteral("--");
        return QStringLiteral("failed entries:\n") + shown.join(QLatin1Char('\n'));
    }
    QStringList Files(const QString& ASubFolder, const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(ASubFolder), {APattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    }
};

} // namespace velmora::e2etests
