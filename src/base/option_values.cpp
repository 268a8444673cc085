/*
 * Tells which options keep a processed form apart from the value as typed, and lets readers ask
 * for that form without knowing where it is stored.
 */
#include "base/option_values.h"

namespace tolvan {

bool hasSecondSlot(Opt o) {
    switch (o) {
    case Opt::Ecrc:
    case Opt::Fcrc:
    case Opt::Laifs:
    case Opt::Lamcd:
    case Opt::Lanf:
    case Opt::Lanu:
    case Opt::Lasfw:
    case Opt::Lasmw:
    case Opt::Lxpo:
    case Opt::Lxtl:
    case Opt::Lxut:
    case Opt::Lxspc:
    case Opt::Lxxbo:
    case Opt::Lxxco:
    case Opt::Lxxso:
    case Opt::Lxxzo:
    case Opt::Lxxao:
    case Opt::a:
    case Opt::Lxlo:
    case Opt::Lxmf:
    case Opt::Lxuf:
    case Opt::Lxufao:
    case Opt::o:
    case Opt::Lxcf:
    case Opt::Lxuff:
    case Opt::Mf:
    case Opt::Dumpo:
    case Opt::Sch:
    case Opt::Xr1:
    case Opt::Xr2:
    case Opt::Wc:
    case Opt::Srd:
    case Opt::Srs:
    case Opt::Srz:
    case Opt::Src:
    case Opt::Tdir:
    case Opt::Dir:
    case Opt::Lxsrdd:
    case Opt::Lxsrds:
    case Opt::Lxsrdp: return true;
    default: return false;
    }
}

// Only the options listed above read the second array. Text stored there for another option is not
// seen through here, so a new processed form needs its case above as well.
const std::string& OptionValues::processed(Opt o) const {
    return hasSecondSlot(o) ? second[static_cast<size_t>(o)] : value[static_cast<size_t>(o)];
}

}  // namespace tolvan
