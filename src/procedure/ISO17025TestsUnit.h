// The ISO 17025 calibration kinds of an analog input: DC voltage points measured like any analog
// measurement-group test, on the test board's low-voltage or high-voltage output, each owning its
// ISO 17025 uncertainty budget and writing the certificate's descriptions (procedure, measurement,
// report header and results columns) into the header of the result and specifications files.
// Used on the procedure thread.
#pragma once

#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"

#include <QString>

#include <memory>
#include <vector>

namespace velmora::instruments {
class TISO17025UncertaintyHelper;
} // namespace velmora::instruments

namespace velmora::procedure {

// The base of the ISO 17025 kinds: its element name follows from its test type.
class TISO17025Test : public TAnalogMeasurementGroupTest {
public:
    TISO17025Test();
    ~TISO17025Test() override;

    // The measurement group's elements, then the descriptions.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // Rebuilds the list of results columns the test describes, from the options at the moment.
    virtual void FillCalParameterTypes() = 0;
    // Into "Header"/"ISO17025CalDescriptions" of AXML's document: the procedure and measurement
    // description under the test's element name, and the report-header texts, each only where the
    // module writer created its parent (nothing without ISO 17025 calibration). A test element found
    // there is rewritten, so every name occurs once however many tests a module holds.
    virtual void WriteISO17025Descriptions(core::TXMLSetup& AXML);

    // The test's own ISO 17025 budget, created empty and configured by the test builders; hides
    // the factory helper of the base, which the inherited measurement entry points keep using.
    instruments::TISO17025UncertaintyHelper& UncertaintyCalcHelper() const { return *FTUncertCalcHelper; }
    const std::vector<TISO17025CalParameterType>& CalParameterTypeList() const { return FCalParameterTypeList; }
    TISO17025CalTestType TestType() const { return FTestType; }

    bool SkipInternalShort = false; // the perform step relies on the test board's short alone

protected:
    std::vector<TISO17025CalParameterType> FCalParameterTypeList;
    std::unique_ptr<instruments::TISO17025UncertaintyHelper> FTUncertCalcHelper;
    TISO17025CalTestType FTestType = ttNone;
};

// DC voltage accuracy through the low-voltage output.
class TISO17025AIDCTest : public TISO17025Test {
public:
    TISO17025AIDCTest();

    // In volts (unit trimmed, any letter case): more than 200 raises "More than 200 V on LV output
    // is not allowed."; other units are not checked.
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
    // Measured, Reference, Range, SR, AbsMeasError, MaxTol, PercOfTol, Uncertainty, PassFail;
    // without the ISO 17025 specifications option the limit, percent-of-limit and pass/fail
    // columns are left out.
    void FillCalParameterTypes() override;
    // The base descriptions, then one element per results column under "ParameterDescription".
    void WriteISO17025Descriptions(core::TXMLSetup& AXML) override;
    // In the analog input groups, with another ISO 17025 DC test: the same sample rate, short type,
    // number of points, group shape and first reference (within 1e-4), both allowing shared steps.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    bool AllowGroupTests = true; // false keeps the test out of shared steps
};

// The same through the high-voltage output. It keeps the low-voltage test type and element name:
// the certificate groups and describes both kinds as one.
class TISO17025AIHVDCTest : public TISO17025AIDCTest {
public:
    TISO17025AIHVDCTest();

    // More than 1000 in any unit raises "More than 1000 V on HV output is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
};

} // namespace velmora::procedure
