// Optima of the netlib LPs kept in tests/data (from the shared data's optima
// table), smallest first, for the tests that solve them.
#pragma once

namespace netlibknown {

struct Known {
  const char *name;
  double optimum;
};

inline constexpr Known kSmall[] = {
    {"afiro", -464.75314286},    {"sc50b", -70.0},           {"sc50a", -64.575077059},
    {"sc105", -52.202061212},    {"kb2", -1749.9001299},     {"adlittle", 225494.96316},
    {"stocfor1", -41131.976219}, {"blend", -30.812149846},   {"sc205", -52.202061212},
    {"scagr7", -2331389.8243},   {"share2b", -415.73224074}, {"recipe", -266.616},
    {"vtpbase", 129831.46246},   {"lotfi", -25.264706062},   {"share1b", -76589.318579},
    {"boeing2", -315.01872802},  {"bore3d", 1373.0803942},   {"scorpion", 1878.1248227},
    {"capri", 2690.0129138},     {"scagr25", -14753433.061}, {"sctap1", 1412.25},
    {"brandy", 1518.5098965},    {"israel", -896644.82186},  {"etamacro", -755.71523330},
    {"agg", -35991767.287},      {"scfxm1", 18416.759028},   {"grow7", -47787811.815},
    {"bandm", -158.62801845},    {"finnis", 172791.06560},   {"e226", -11.638929066},
    {"agg2", -20239252.356},     {"agg3", 10312115.935},
};

}  // namespace netlibknown
