// The special check as an operator chooses it: the settings' "Special test" list on the Advanced
// page, then the main window's check button; and the gains a gain-over-sample-rate check's result
// file holds, read from the file itself.
#pragma once

#include "app/main/MainFormUnit.h"
#include "app/settings/SettingsUnit.h"
#include "controls/properties/KVInputPropertyItems.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDomDocument>
#include <QFile>

#include <vector>

namespace velmora::e2etests {

// The operator opens "Settings...", picks AText in the "Special test" list and confirms.
inline void E2EChooseSpecialCheck(app::TMainForm& AForm, const QString& AText)
{
    bool found = false;
    AForm.SetMenuModalRunner([&](QDialog& ADialog) {
        auto* settings = dynamic_cast<app::TSettingsForm*>(&ADialog);
        if (settings == nullptr)
            return int(QDialog::Rejected);
        controls::TKVComboBox* combo = settings->ComboSpecialCheck->ComboBox();
        const int index = combo->findText(AText);
        found = index >= 0;
        if (!found)
            return int(QDialog::Rejected);
        combo->SetItemIndex(index);
        Q_EMIT combo->activated(index);
        settings->ButtonOKClick();
        return settings->result();
    });
    QAction* item = AForm.MenuItem(QStringLiteral("Settings..."));
    ASSERT_NE(item, nullptr);
    item->trigger();
    AForm.SetMenuModalRunner(nullptr);
    ASSERT_TRUE(found) << AText.toStdString();
}

// One analog-input test of a result file: its kind (element name), channel (the Index of the
// Channel element it stands in, from 1; 0 outside one), sample rate, range (its name and index;
// -1 without one), low-pass filter index (-1 without one), verdict and its points (reference, output).
struct TE2ERateTest {
    QString Kind;
    int Channel = 0;
    int SampleRate = 0;
    QString Range;
    int RangeIndex = -1;
    int LPFilter = -1;
    bool Pass = false;
    std::vector<std::pair<double, double>> Points;
};

inline std::vector<TE2ERateTest> E2ERateTests(const QString& AXmlFile)
{
    std::vector<TE2ERateTest> tests;
    QFile file(AXmlFile);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return tests;
    for (const QString& kind : {QStringLiteral("AITest"), QStringLiteral("LinearityTest")}) {
        const QDomNodeList found = document.documentElement().elementsByTagName(kind);
        for (int i = 0; i < found.count(); ++i) {
            const QDomElement element = found.at(i).toElement();
            TE2ERateTest test;
            test.Kind = kind;
            for (QDomNode parent = element.parentNode(); !parent.isNull(); parent = parent.parentNode())
                if (parent.nodeName() == QLatin1String("Channel")) {
                    test.Channel = parent.toElement().attribute(QStringLiteral("Index")).toInt();
                    break;
                }
            test.SampleRate = element.attribute(QStringLiteral("Samplerate")).toInt();
            test.Range = element.attribute(QStringLiteral("Range"));
            // A test of a range writes its index unless it is the first.
            const QDomElement rangeIndex = element.firstChildElement(QStringLiteral("RangeIdx"));
            if (!rangeIndex.isNull())
                test.RangeIndex = rangeIndex.text().toInt();
            else if (element.hasAttribute(QStringLiteral("Range")))
                test.RangeIndex = 0;
            test.LPFilter = element.attribute(QStringLiteral("LPFilterIndex"), QStringLiteral("-1")).toInt();
            test.Pass = element.firstChildElement(QStringLiteral("Pass")).text() == QLatin1String("True");
            for (QDomElement point = element.firstChildElement(QStringLiteral("SingleMeasurement")); !point.isNull();
                 point = point.nextSiblingElement(QStringLiteral("SingleMeasurement")))
                test.Points.emplace_back(point.firstChildElement(QStringLiteral("Reference")).text().toDouble(),
                                         point.firstChildElement(QStringLiteral("Output")).text().toDouble());
            tests.push_back(test);
        }
    }
    return tests;
}

// The gain a test's points show: the least-squares slope of output over reference.
inline double E2EPointsGain(const std::vector<std::pair<double, double>>& APoints)
{
    double sr = 0, so = 0, srr = 0, sro = 0;
    for (const auto& [reference, output] : APoints) {
        sr += reference;
        so += output;
        srr += reference * reference;
        sro += reference * output;
    }
    const double n = double(APoints.size());
    const double d = n * srr - sr * sr;
    return d != 0 ? (n * sro - sr * so) / d : 0;
}

} // namespace velmora::e2etests
