// The fragment table, built once at compile time by the rules of
// rtf_format.h.
#include "convert/rtf_format.h"

constexpr std::array<Fragment, 256> FragmentTable = BuildFragmentTable();
