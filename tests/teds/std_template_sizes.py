#!/usr/bin/env python3
"""Bit sizes of the standard templates' smallest and largest layouts, from the layout table.

The layouts below are written down from the template layout table (record order and widths, the
select cases and their lists' lengths), not from the C++ definitions. For every template the script
picks, select by select, the case that gives the fewest and the most bits and prints one C++ row per
layout: the template ID, the special key, the select values in the order they are to be set (outer
selects first) and the BitSize including the 2-bit selector and the 8-bit template ID.

Run: python3 tests/teds/std_template_sizes.py > tests/teds/StdTemplateSizes.inc
"""

import sys


def rec(rid, bits):
    return ("r", rid, bits)


def sel(rid, bits, items, cases):
    """A select of `bits` bits over a list of `items` entries; cases maps a case to its records."""
    return ("s", rid, bits, items, cases)


def count(rid, bits, element, value):
    """A count record followed by `value` copies of the element records (numbered from 1)."""
    return ("c", rid, bits, element, value)


def extremes(items):
    """(min bits, min assignment, max bits, max assignment) of a record sequence."""
    lo, lo_set, hi, hi_set = 0, [], 0, []
    for item in items:
        kind = item[0]
        if kind == "r":
            lo += item[2]
            hi += item[2]
        elif kind == "s":
            _, rid, bits, nitems, cases = item
            options = []
            for case in range(nitems):
                clo, clo_set, chi, chi_set = extremes(cases.get(case, []))
                options.append((case, clo, clo_set, chi, chi_set))
            best_lo = min(options, key=lambda o: (o[1], o[0]))
            best_hi = max(options, key=lambda o: (o[3], -o[0]))
            lo += bits + best_lo[1]
            lo_set += [(rid, best_lo[0])] + best_lo[2]
            hi += bits + best_hi[3]
            hi_set += [(rid, best_hi[0])] + best_hi[4]
        elif kind == "c":
            _, rid, bits, element, value = item
            elo, _, _, _ = extremes(element)
            lo += bits
            hi += bits + value * elo
            hi_set += [(rid, value)]
    return lo, lo_set, hi, hi_set


CAL_TAIL = [rec("%CalDate", 16), rec("%CalInitials", 15), rec("%CalPeriod", 12), rec("%MeasID", 11)]
S_BLOCK = [rec("passive", 1 + 4 + 2 + 2 + 10), rec("switched", 1 + 4 + 2 + 2 + 4 + 4), rec("%DefaultFR", 2),
           rec("%Passive", 1)]
SENS_PAIR = [rec("Sens01", 16), rec("Sens10", 16)]
HP_PAIR = [rec("HP01", 8), rec("HP10", 8)]
ATTACHED = [rec("%Attached_MfgrID", 14), rec("%Attached_ModelNum", 15), rec("%Attached_VersionLetter", 5),
            rec("%Attached_VersionNum", 6), rec("%Attached_SerialNum", 24)]
EXT = "SELECTCASE:Extended Functionality"
TF = "SELECTCASE:Transfer Function"
FSEV = "SELECTCASE:Full Scale Electrical Value Precision"


def phys_measurand():
    # 46 list entries, two 32-bit values each
    return sel("SELECTCASE:Physical Measurand", 6, 46, {m: [rec("min", 32), rec("max", 32)] for m in range(46)})


def elec(*widths):
    return {case: ([rec("min", w), rec("max", w)] if w else []) for case, w in enumerate(widths)}


MIC_TF = [rec("%Resp_Type", 1), rec("%TF_HP_S", 7), rec("%TF_HP_S1", 8), rec("%TF_SP", 7), rec("%TF_SZm", 8),
          rec("%TF_KPr", 8), rec("%TF_KPq", 8), rec("%TF_KPr1", 6), rec("%TF_KPq1", 7)]


def t28(with_initials):
    initials = [rec("%CalInitials", 15)] if with_initials else []
    preamp = [rec("%Rin", 6), rec("%Cin", 6), rec("%TF_HP_S", 8), rec("%TF_SP", 7), rec("%Rout", 5), rec("%Gate", 1),
              sel(EXT, 1, 2, {0: [rec("%Gain", 12)], 1: S_BLOCK + [rec("g01", 12), rec("g10", 12)]})]
    case0 = preamp + [sel("SELECTCASE:Appended Microphone TEDS", 1, 2,
                          {1: ATTACHED + [rec("%Appended_TEDS_location", 5)]})]
    case1 = [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16)], 1: S_BLOCK + SENS_PAIR}),
             sel("SELECTCASE:Additional Basic TEDS", 1, 2, {0: ATTACHED, 1: ATTACHED}),
             rec("%RefPol", 2), sel("SELECTCASE:System Test (Test Gain)", 1, 2, {1: [rec("%TestGain", 10)]}),
             rec("%MicType", 2), rec("%MicSize", 2), rec("%Equi_Vol", 8), sel(TF, 1, 2, {1: MIC_TF})]
    case2 = preamp + ATTACHED + [rec("%Sens@Ref", 16), rec("%RefPol", 2), rec("%MicType", 2), rec("%MicSize", 2),
                                 rec("%Cmic", 9), rec("%Cstray", 5), rec("%Equi_Vol", 8), rec("%TF_HP_S", 8),
                                 rec("%RefTemp", 5), rec("%RefPress", 6), rec("%Reffreq", 8), rec("%CalDate", 16)] \
        + initials + [rec("%CalPeriod", 12)]
    return [sel("SELECTCASE:TEDS selection", 2, 3, {0: case0, 1: case1, 2: case2}),
            rec("%Sign", 1), rec("%RefTemp", 5), rec("%RefPress", 6), rec("%Reffreq", 8), rec("%CalDate", 16)] \
        + initials + [rec("%CalPeriod", 12), rec("%MeasID", 11)]


LAYOUTS = {
    (0, 0): [rec("a", 16 + 16 + 8 + 12 + 1 + 2 + 9)],
    (1, 0): [rec("a", 16 + 16 + 8 + 12 + 1 + 12 + 9 + 8 + 7 + 6 + 9 + 2 + 9)],
    (12, 0): [rec("a", 16 + 16 + 1 + 9)],
    (24, 0): [rec("a", 16 + 16 + 8 + 1 + 12 + 12 + 9 + 7 + 7 + 9 + 5 + 2 + 11)],
    (25, 0): [sel("SELECTCASE:Transducer Type", 1, 2, {
        0: [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16), rec("%TF_HP_S", 8)], 1: S_BLOCK + SENS_PAIR + HP_PAIR})],
        1: [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16), rec("%TF_HP_S", 8), rec("%Stiffness", 6), rec("%Mass_Below", 6)],
                            1: S_BLOCK + SENS_PAIR + HP_PAIR + [rec("%Stiffness", 6), rec("%Mass_Below", 6),
                                                                rec("%PhaseCorrection", 6)]})]}),
        rec("%Direction", 2), rec("%Weight", 6), rec("%Sign", 1),
        sel(TF, 1, 2, {1: [rec("%TF_SP", 7), rec("%TF_KPr", 9), rec("%TF_KPq", 9), rec("%TF_SL", 7),
                           rec("%TempCoef", 6)]}),
        rec("%Reffreq", 8), rec("%RefTemp", 5)] + CAL_TAIL,
    (26, 0): [sel("SELECTCASE:Attached Transducer", 1, 2, {
        0: [sel(EXT, 1, 2, {0: [rec("%Gain", 13), rec("%TF_HP_S", 8), rec("%TF_SP", 7)],
                            1: S_BLOCK + [rec("g01", 13), rec("g10", 13)] + HP_PAIR + [rec("%TF_SP", 7)]})],
        1: ATTACHED + [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16), rec("%TF_HP_S", 8), rec("%TF_SP", 7)],
                                       1: S_BLOCK + SENS_PAIR + HP_PAIR + [rec("%TF_SP", 7)]}),
                       rec("%Direction", 2),
                       sel(TF, 1, 2, {1: [rec("%TF_KPr", 9), rec("%TF_KPq", 9), rec("%TF_SL", 7),
                                          rec("%TempCoef", 6)]})]}),
        rec("%Sign", 1), rec("%PhaseCorrection", 6), rec("%Reffreq", 8), rec("%RefTemp", 5)] + CAL_TAIL,
    (27, 0): [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16)], 1: S_BLOCK + SENS_PAIR}),
              rec("%Reffreq", 8), rec("%RefPol", 2),
              sel("SELECTCASE:System Test (Test Gain)", 1, 2, {1: [rec("%TestGain", 10)]}),
              rec("%MicType", 2), rec("%MicSize", 2), rec("%Equi_Vol", 8), sel(TF, 1, 2, {1: MIC_TF}),
              rec("%Sign", 1)] + CAL_TAIL,
    (28, 0): t28(True),
    (28, 6): t28(False),
    (29, 0): [rec("a", 16 + 2 + 2 + 2 + 9 + 5 + 8 + 8 + 5 + 6 + 8 + 16 + 15 + 12)],
    (30, 0): [phys_measurand(), sel(FSEV, 2, 4, elec(0, 0, 11, 32)), rec("%ACDCCoupling", 1),
              rec("%SensorImped", 12), rec("%RespTime", 6),
              sel("SELECTCASE:Excitation/Power Requirements", 1, 2, {1: [rec("e", 9 * 3 + 2 + 6)]})] + CAL_TAIL,
    (31, 0): [phys_measurand(), sel(FSEV, 1, 2, elec(0, 32)), rec("%RespTime", 6),
              sel("SELECTCASE:Loop powered versus external powered", 1, 2,
                  {0: [rec("min", 9), rec("max", 9)], 1: [rec("%ExciteType", 1), rec("draw", 6)]})] + CAL_TAIL,
    (32, 0): [phys_measurand(), sel(FSEV, 2, 4, elec(7, 10, 16, 32)), rec("%MapMeth", 2), rec("%RespTime", 6),
              rec("nom", 8), rec("max", 8)] + CAL_TAIL,
    (33, 0): [phys_measurand(), sel(FSEV, 2, 3, elec(11, 19, 32)), rec("%BridgeType", 2), rec("%SensorImped", 18),
              rec("%RespTime", 6), rec("e", 27)] + CAL_TAIL,
    (34, 0): [sel("SELECTCASE:Units of Displacement", 3, 5, {c: [rec("min", 32), rec("max", 32)] for c in range(5)}),
              sel(FSEV, 1, 2, elec(11, 32)), rec("%RespTime", 6), rec("nom", 8), rec("max", 8),
              rec("freq", 36), rec("%SensorImped", 7)] + CAL_TAIL,
    (35, 0): [rec("a", 14 * 4 + 5 + 13 + 9 + 20 + 14 + 14 + 7 + 2 + 13 + 6 + 8 + 8)] + CAL_TAIL,
    (36, 0): [rec("a", 11 + 11 + 7 + 7 + 4 + 1 + 12 + 6)] + CAL_TAIL,
    (37, 0): [rec("a", 11 + 11 + 11 + 13), sel("SELECTCASE:R0 resistance", 2, 4, {3: [rec("r0", 20)]}),
              sel("SELECTCASE:RTDCurve", 3, 8, {6: [rec("abc", 13 + 10 + 7)], 7: [rec("abc", 96)]}),
              rec("%RespTime", 6), rec("nom", 8), rec("max", 8)] + CAL_TAIL,
    (38, 0): [rec("a", 11 + 11 + 18 + 18 + 96 + 6 + 8 + 8 + 5)] + CAL_TAIL,
    (39, 0): [phys_measurand(), sel(FSEV, 1, 2, elec(0, 20)), rec("%SensorImped", 12), rec("%RespTime", 6),
              rec("e", 27), rec("%ExciteType", 2)] + CAL_TAIL,
    (40, 0): [rec("%CalTable_Domain", 1), count("STRUCTARRAY:CalTable", 7, [rec("d", 16), rec("r", 21)], 127)],
    (42, 0): [count("STRUCTARRAY:TF_Table", 7, [rec("f", 15), rec("a", 21)], 127)],
    (43, 0): [sel("SELECTCASE:Attached Transducer", 1, 2, {
        0: [sel(EXT, 1, 2, {0: [rec("%Gain", 12), rec("%TF_HP_S", 8), rec("%TF_SP", 7)],
                            1: S_BLOCK + [rec("g01", 12), rec("g10", 12)] + HP_PAIR + [rec("%TF_SP", 7)]})],
        1: ATTACHED + [sel(EXT, 1, 2, {0: [rec("%Sens@Ref", 16), rec("%TF_HP_S", 8), rec("%TF_SP", 7)],
                                       1: S_BLOCK + SENS_PAIR + HP_PAIR + [rec("%TF_SP", 7)]}),
                       rec("%Direction", 2),
                       sel(TF, 1, 2, {1: [rec("%TF_KPr", 9), rec("%TF_KPq", 9), rec("%TF_SL", 7),
                                          rec("%TempCoef", 6), rec("%Stiffness", 6), rec("%Mass_Below", 6)]})]}),
        rec("%Sign", 1), rec("%PhaseCorrection", 6), rec("%Reffreq", 8), rec("%RefTemp", 5)] + CAL_TAIL,
}

LEADING = 2 + 8  # selector and template ID


def cpp_row(tid, key, name, bits, assignment):
    sets = ", ".join('{"%s", %d}' % (rid, value) for rid, value in assignment)
    return '    {%d, %d, "%s", %d, {%s}},' % (tid, key, name, bits + LEADING, sets)


def main():
    out = ["// Written by tests/teds/std_template_sizes.py from the template layout table; do not edit.",
           "// {template ID, special key, layout, BitSize with selector and template ID, selects in order}"]
    for (tid, key), items in sorted(LAYOUTS.items()):
        lo, lo_set, hi, hi_set = extremes(items)
        out.append(cpp_row(tid, key, "smallest", lo, lo_set))
        if hi != lo or hi_set != lo_set:
            out.append(cpp_row(tid, key, "largest", hi, hi_set))
    # Template 41: no segment, and two segments of three and one terms.
    out.append(cpp_row(41, 0, "smallest", 1 + 8, []))
    out.append(cpp_row(41, 0, "two segments", 1 + 8 + 2 * (13 + 7) + 4 * (7 + 32),
                       [("STRUCTARRAY:CalCurve", 2), ("STRUCTARRAY:CalCurve_Poly1", 3),
                        ("STRUCTARRAY:CalCurve_Poly2", 1)]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
