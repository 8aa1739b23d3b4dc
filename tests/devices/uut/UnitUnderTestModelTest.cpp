// The unit-under-test model: channel-count sums, the option texts, system serial numbers, the
// unit list's look-ups, internal shunt texts and how units are constructed.
#include "devices/uut/UnitUnderTestUnit.h"

#include "devices/uut/DevicePreviewRequest.h"

#include "core/runtime/SysUtils.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>

using namespace velmora::devices;

namespace {

// A concrete unit whose identity the test sets.
class TTestUnit : public TUnitUnderTest {
public:
    QString FSerial;
    QString FSystemSerial;
    bool FSupportsSystemSerial = false;
    bool FReady = true;
    // Optional counter that the test owns. Null means the destruction is not counted. Otherwise
    // the int must outlive the unit, because the destructor writes through this pointer.
    int* FDestroyed = nullptr;

    ~TTestUnit() override
    {
        if (FDestroyed)
            ++*FDestroyed;
    }
    QString DeviceName() override { return QStringLiteral("TestDevice"); }
    std::int32_t DeviceId() override { return 4; }
    QString SerialNumber() override { return FSerial; }
    QString SystemSerialNumber() override { return FSystemSerial; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    velmora::core::TDateTime AdjustmentDate() override { return 0; }
    velmora::core::TDateTime CalibrationDate() override { return 0; }
    // The zero does not stop the module list from taking modules: a test further down adds two
    // modules to a unit of this kind.
    std::int32_t MaxModulesCount() override { return 0; }
    bool Connect() override { return FReady; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return FReady; }
    bool SupportsSystemSerialNumber() override { return FSupportsSystemSerial; }
};

// Goes through Create instead of calling the constructor, because Create also builds the
// properties and channel counts and runs the virtual Initialize. The serials are filled in
// afterwards, so Initialize still sees them empty. FSupportsSystemSerial stays false, and a test
// that needs the system serial to count as valid must switch it on itself.
std::unique_ptr<TTestUnit> MakeUnit(const QString& ASerial, const QString& ASystemSerial = {})
{
    auto unit = TUnitUnderTest::Create<TTestUnit>();
    unit->FSerial = ASerial;
    unit->FSystemSerial = ASystemSerial;
    return unit;
}

// Options whose Is/Has and Supports flags the test sets one by one.
class TFlagProperties : public TUnitUnderTestProperties {
public:
    using TUnitUnderTestProperties::TUnitUnderTestProperties;
    // Each option is a pair: the flag itself and its Sup partner, which says whether the flag is
    // supported. All start false, so a test sets only the pairs it is about, and can set one half
    // alone to show that this is not enough.
    bool Box = false, SupBox = false, VRack = false, SupVRack = false, Isolated = false, SupIsolated = false;
    bool IsoPower = false, SupIsoPower = false, Rugged = false, SupRugged = false, Mini = false, SupMini = false;
    bool HD = false, SupHD = false, CAN = false, SupCAN = false, CANFD = false, SupCANFD = false;
    bool GPS = false, SupGPS = false, Fanless = false, SupFanless = false;

    bool IsBox() override { return Box; }
    bool SupportsBoxFlag() override { return SupBox; }
    bool IsVerticalRack() override { return VRack; }
    bool SupportsVerticalRackFlag() override { return SupVRack; }
    bool IsIsolated() override { return Isolated; }
    bool SupportsIsolatedFlag() override { return SupIsolated; }
    bool IsIsoPower() override { return IsoPower; }
    bool SupportsIsoPowerFlag() override { return SupIsoPower; }
    bool IsRugged() override { return Rugged; }
    bool SupportsRuggedFlag() override { return SupRugged; }
    bool IsMini() override { return Mini; }
    bool SupportsMiniFlag() override { return SupMini; }
    bool IsHD() override { return HD; }
    bool SupportsHDFlag() override { return SupHD; }
    bool HasCAN() override { return CAN; }
    bool SupportsCANFlag() override { return SupCAN; }
    bool HasCANFD() override { return CANFD; }
    bool SupportsCANFD() override { return SupCANFD; }
    bool HasGPS() override { return GPS; }
    bool SupportsHasGPSFlag() override { return SupGPS; }
    bool IsFanless() override { return Fanless; }
    bool SupportsFanlessFlag() override { return SupFanless; }
};

// A module with a list of internal shunts.
class TShuntModule : public TUnitUnderTestModule {
public:
    using TUnitUnderTestModule::TUnitUnderTestModule;
    // The order matters, since the joined text lists the shunts in this order. The count below is
    // taken from the same vector, so the count and the values cannot disagree.
    std::vector<float> FShunts;
    bool IsValid() override { return true; }
    QString ModuleId() override { return {}; }
    std::int32_t ModuleType() override { return 0; }
    QString ModuleName() override { return {}; }
    QString SerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    velmora::core::TDateTime CalDate() override { return 0; }
    std::int32_t HWCapabilities() override { return 0; }
    std::int32_t FWCapabilities() override { return 0; }
    std::int32_t ConnectorType() override { return 0; }
    QString ConnectorName() override { return {}; }
    std::int32_t HWMajorVersion() override { return 0; }
    std::int32_t PCBVersion() override { return 0; }
    std::int32_t HWAssemblyVersion() override { return 0; }
    std::int32_t HWFrontVersion() override { return 0; }
    std::int32_t InternalShuntCount() override { return std::int32_t(FShunts.size()); }
    // A negative index becomes a huge size_t in the cast, so at() throws std::out_of_range for it
    // just as for an index past the end.
    float GetInternalShunt(std::int32_t AIndex) override { return FShunts.at(std::size_t(AIndex)); }
    void Initialize() override {}
    bool ListCalibrationData(QStringList&) override { return false; }
};

} // namespace

TEST(TUnitUnderTestChannelsCount, AddsKindByKindAndStopsAtAnOverflowKeepingEarlierSums)
{
    TUnitUnderTestChannelsCount total;
    total.Init(1, 2, 3, 4);
    TUnitUnderTestChannelsCount more;
    more.Init(10, 20, 30, 40);
    total.Add(more);
    EXPECT_EQ(total.AICount(), 11);
    EXPECT_EQ(total.AOCount(), 22);
    EXPECT_EQ(total.CNTCount(), 33);
    EXPECT_EQ(total.CANCount(), 44);

    // AO overflows: AI has been added already, CNT and CAN are left as they were.
    TUnitUnderTestChannelsCount big;
    // AI is 11 + 1 = 12 and fits, while AO would be 22 + INT_MAX and does not.
    big.Init(1, INT_MAX, 1, 1);
    // Add is not all or nothing. A caller that needs the old sums after an overflow has to keep
    // its own copy.
    EXPECT_THROW(total.Add(big), velmora::core::EIntOverflow);
    EXPECT_EQ(total.AICount(), 12);
    EXPECT_EQ(total.AOCount(), 22);
    EXPECT_EQ(total.CNTCount(), 33);
    EXPECT_EQ(total.CANCount(), 44);

    // Adding a record to itself doubles it.
    total.Add(total);
    // 12 + 12 = 24 here and 44 + 44 = 88 for CAN. This holds as long as Add finishes one kind
    // before it reads the next, with no kind's sum feeding another.
    EXPECT_EQ(total.AICount(), 24);
    EXPECT_EQ(total.CANCount(), 88);
}

TEST(TUnitUnderTestProperties, AddOptionTreatsEmptyAndSlashAsEmpty)
{
    struct TCase {
        const char* Text;
        const char* Item;
        const char* Expected;
    };
    // Text is the list so far and "/" stands for "no options". The two sides are not symmetric:
    // "/" as the item leaves "HD" alone but is kept when the text is empty, and an empty item
    // turns the text "/" into an empty string.
    const TCase cases[] = {
        {"/", "HD", "HD"}, {"HD", "/", "HD"},     {"", "", ""},           {"", "/", "/"},
        {"A", "B", "A, B"}, {"A", "", "A"},       {"", "B", "B"},         {"/", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " + " + c.Item);
        EXPECT_EQ(TUnitUnderTestProperties::AddOption(QString::fromLatin1(c.Text), QString::fromLatin1(c.Item),
                                                      QStringLiteral(", ")),
                  QString::fromLatin1(c.Expected));
    }
}

TEST(TUnitUnderTestProperties, TextsUseAnOptionOnlyWhenBothPairMembersAreTrue)
{
    // A null owner is enough here, as none of the texts asked for needs the unit.
    TUnitUnderTestProperties base(nullptr);
    EXPECT_EQ(base.OptionsText(), QStringLiteral("/"));
    EXPECT_EQ(base.CaseText(), QStringLiteral("Single"));
    EXPECT_EQ(base.IsolationText(), QStringLiteral("Non-isolated"));
    EXPECT_TRUE(base.SupportsAutodetect());
    // The class can be created, but its Initialize only raises at run time, so a descendant that
    // needs Initialize has to override it.
    EXPECT_THROW(base.Initialize(), velmora::core::EAbstractError);

    TFlagProperties box(nullptr);
    box.Box = box.SupBox = box.Isolated = box.SupIsolated = box.Rugged = box.SupRugged = true;
    box.Mini = true; // not supported: left out
    EXPECT_EQ(box.CaseText(), QStringLiteral("Box, Isolated, Rugged"));

    TFlagProperties rack(nullptr);
    // A vertical rack alone is enough for IsRack and SupportsAnyRackFlag, while SupportsRackFlag
    // stays false because it speaks only for the plain rack flag. The case text says "Rack" all
    // the same.
    rack.VRack = rack.SupVRack = rack.Fanless = rack.SupFanless = true;
    EXPECT_TRUE(rack.IsRack());
    EXPECT_TRUE(rack.SupportsAnyRackFlag());
    EXPECT_FALSE(rack.SupportsRackFlag());
    EXPECT_EQ(rack.CaseText(), QStringLiteral("Rack, Fanless"));

    TFlagProperties fanlessOnly(nullptr);
    // Fanless is an addition and not a case form, so "Single" stays as the first word.
    fanlessOnly.Fanless = fanlessOnly.SupFanless = true;
    EXPECT_EQ(fanlessOnly.CaseText(), QStringLiteral("Single, Fanless"));

    TFlagProperties isoPower(nullptr);
    isoPower.IsoPower = isoPower.SupIsoPower = true;
    isoPower.Isolated = true; // without its Supports flag
    EXPECT_EQ(isoPower.IsolationText(), QStringLiteral("Iso-power"));

    TFlagProperties options(nullptr);
    // CAN and CAN-FD are both set, yet only CAN-FD is listed, since it takes the place of CAN.
    options.HD = options.SupHD = options.CAN = options.SupCAN = options.CANFD = options.SupCANFD = true;
    options.GPS = options.SupGPS = true;
    EXPECT_EQ(options.OptionsText(), QStringLiteral("HD, CAN-FD, Has GPS"));
    // Dropping support for CAN-FD brings plain CAN back, although the CANFD flag itself is still
    // true.
    options.SupCANFD = false;
    EXPECT_EQ(options.OptionsText(), QStringLiteral("HD, CAN, Has GPS"));
    options.SupHD = false;
    options.SupGPS = false;
    EXPECT_EQ(options.OptionsText(), QStringLiteral("CAN"));
}

TEST(TUnitUnderTest, SystemSerialNumberCountsOnlyWhenSupportedNonZeroHexadecimal)
{
    struct TCase {
        const char* SystemSerial;
        bool Supported;
        bool Valid;
    };
    // The limit is an unsigned 64-bit value: sixteen F digits are the largest that fits, and the
    // seventeen-digit number is rejected, not cut short. "-1" is refused and does not wrap round,
    // and "00" counts as zero however many digits it has.
    const TCase cases[] = {
        {"", true, false},   {"0", true, false}, {"00", true, false}, {"XYZ", true, false},
        {"1A2B", true, true}, {"1A2B", false, false}, {"-1", true, false},
        {"FFFFFFFFFFFFFFFF", true, true}, {"10000000000000000", true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.SystemSerial) + (c.Supported ? " supported" : " not supported"));
        auto unit = MakeUnit(QStringLiteral("SN1"), QString::fromLatin1(c.SystemSerial));
        unit->FSupportsSystemSerial = c.Supported;
        EXPECT_EQ(unit->HasValidSystemSerialNumber(), c.Valid);
        // An invalid system serial falls back to the ordinary serial number, and a valid one is
        // returned as its text.
        EXPECT_EQ(unit->SerialOrSystemSerialNumber(), c.Valid ? QString::fromLatin1(c.SystemSerial) : QStringLiteral("SN1"));
    }
}

TEST(TUnitUnderTestList, FindsBySerialThenSystemSerialExactly)
{
    TUnitUnderTestList list(true);
    list.Add(MakeUnit(QStringLiteral("A1"), QStringLiteral("S1")));
    list.Add(MakeUnit(QStringLiteral("B2"), QStringLiteral("A1X")));
    list.Add(MakeUnit(QStringLiteral("A1X"), QStringLiteral("")));

    // The system serial number of the second unit matches before the third unit's serial.
    EXPECT_EQ(list.IndexOf(QStringLiteral("A1X")), 1);
    // These units report no support for system serials, yet the look-up still matches them. It
    // compares the raw text and does not ask whether the number is valid.
    EXPECT_EQ(list.IndexOf(QStringLiteral("S1")), 0);
    // The comparison is case-sensitive, so "b2" does not find "B2".
    EXPECT_EQ(list.IndexOf(QStringLiteral("b2")), -1);
    EXPECT_EQ(list.FindBySerialNumber(QStringLiteral("B2")), list.Items(1));
    EXPECT_EQ(list.FindBySerialNumber(QStringLiteral("none")), nullptr);

    TUnitUnderTestList empties(true);
    empties.Add(MakeUnit(QString(), QString()));
    empties.Add(MakeUnit(QString(), QString()));
    // An empty key is not refused: it matches an empty serial, and among duplicates the lowest
    // index wins.
    EXPECT_EQ(empties.IndexOf(QString()), 0);
}

TEST(TUnitUnderTestList, FreesItsUnitsOnlyWhenOwning)
{
    // Declared before the unit so that it is destroyed after it, which keeps the unit's pointer to
    // it good even if the test ends early.
    int destroyed = 0;
    auto kept = MakeUnit(QStringLiteral("K"));
    kept->FDestroyed = &destroyed;
    {
        TUnitUnderTestList borrowing(false);
        borrowing.Add(kept.get());
        // With a list that does not own its units, Clear only forgets the pointers, and kept
        // remains the owner.
        borrowing.Clear();
    }
    EXPECT_EQ(destroyed, 0);
    {
        TUnitUnderTestList owning(true);
        // Ownership moves into the list and kept is null from here on. The unit dies when the list
        // goes out of scope, which the count then shows.
        owning.Add(std::unique_ptr<TUnitUnderTest>(std::move(kept)));
        EXPECT_EQ(owning.Count(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(TUnitUnderTestModule, InternalShuntsAreJoinedInTheUsersNumberFormat)
{
    auto unit = MakeUnit(QStringLiteral("U"));
    TShuntModule module(0, unit.get());
    EXPECT_EQ(module.GetInternalShuntsString(), QString());

    module.FShunts = {100.0f, 12.5f};
    EXPECT_EQ(module.GetInternalShuntsString(), QStringLiteral("100:12.5"));

    // The single-precision value widened to double: 59.88f is 59.880001068115234375.
    module.FShunts = {59.88f};
    // The widened value is written with 15 significant digits, so the float's rounding error shows
    // in the text.
    EXPECT_EQ(module.GetInternalShuntsString(), QStringLiteral("59.8800010681152"));

    // The locale is shared beyond this module, so the text is captured first and US English is put
    // back before the check. Otherwise later number texts would use a decimal comma. The colon
    // between shunts does not depend on the locale.
    velmora::core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    module.FShunts = {100.0f, 12.5f};
    const QString german = module.GetInternalShuntsString();
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(german, QStringLiteral("100:12,5"));

    std::uint16_t cmr = 0;
    EXPECT_FALSE(module.GetCmrSetting(0, 0, false, cmr));
    // The output is overwritten even though the call returns false, so a caller must not expect
    // its earlier value to survive.
    EXPECT_EQ(cmr, 127);
}

TEST(TUnitUnderTestModuleList, GetModuleAnswersNothingOutsideTheList)
{
    auto unit = MakeUnit(QStringLiteral("U"));
    // The index given to the constructor is chosen to equal the position in the list, so the Index
    // check below can tell the two modules apart.
    unit->Modules().Add(std::make_unique<TShuntModule>(0, unit.get()));
    unit->Modules().Add(std::make_unique<TShuntModule>(1, unit.get()));
    EXPECT_EQ(unit->Modules().GetModule(-1), nullptr);
    EXPECT_EQ(unit->Modules().GetModule(2), nullptr);
    // ASSERT, not EXPECT, because the next lines dereference the result and must not run on null.
    ASSERT_NE(unit->Modules().GetModule(1), nullptr);
    EXPECT_EQ(unit->Modules().GetModule(1)->Index(), 1);
    EXPECT_EQ(unit->Modules().GetModule(1)->Owner(), unit.get());
}

namespace {

// A unit that names its own options and channel-count classes and extends Initialize.
class TCountedChannels : public TUnitUnderTestChannelsCount {};

class TOwnClassesUnit : public TTestUnit {
public:
    int FInitializeCalls = 0;
    // Names the class to build through the address of a template instance for that type, which
    // lets Create make the right properties object without knowing the descendant.
    TUnitUnderTestPropertiesClass GetPropertiesClass() const override { return &PropertiesClassOf<TFlagProperties>; }
    TUnitUnderTestChannelsCountClass GetChannelsCountClass() const override
    {
        return &ChannelsCountClassOf<TCountedChannels>;
    }
    // Runs the inherited Initialize first and counts only afterwards, so a call that throws is not
    // counted.
    void Initialize() override
    {
        TTestUnit::Initialize();
        ++FInitializeCalls;
    }
};

} // namespace

TEST(TUnitUnderTest, CreateUsesTheDescendantsClassesAndInitialize)
{
    // A virtual call made in a base constructor would not reach this class's overrides. That is
    // why construction goes through Create, which can call them on the finished object.
    auto unit = TUnitUnderTest::Create<TOwnClassesUnit>();
    EXPECT_NE(dynamic_cast<TFlagProperties*>(&unit->Properties()), nullptr);
    EXPECT_EQ(unit->Properties().Owner(), unit.get());
    EXPECT_NE(dynamic_cast<TCountedChannels*>(&unit->ChannelsCount()), nullptr);
    EXPECT_EQ(unit->FInitializeCalls, 1);
    EXPECT_EQ(unit->DeviceIndex(), -1);

    unit->SetDeviceIndex(5);
    // Disconnect resets the index from 5 to -1 and runs the virtual Initialize again, so an
    // override must cope with being called more than once on the same unit.
    unit->Disconnect();
    EXPECT_EQ(unit->DeviceIndex(), -1);
    EXPECT_EQ(unit->FInitializeCalls, 2);

    const TDevicePreviewRequest preview = unit->DevicePreviewRequest();
    // This is the class name a unit reports when it does not name a preview of its own.
    EXPECT_EQ(preview.ClassName, QStringLiteral("TMissingDevicePreview"));
    EXPECT_EQ(preview.DeviceName, QStringLiteral("TestDevice"));
    // Without the program's picture hook there is no picture at all.
    EXPECT_EQ(unit->CreateDevicePreview(), nullptr);

    // Starts at a non-zero value so that the check can tell a written 0 from an untouched
    // variable.
    float temperature = 1.0f;
    EXPECT_FALSE(unit->GetTemperatureReadout(temperature));
    EXPECT_EQ(temperature, 0.0f);
}
