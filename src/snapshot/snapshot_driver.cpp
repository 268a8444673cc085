// The snapshot-compare run: the same set-up as a normal run with the
// snapshot option table (memory, symbolics, configuration, options), the
// probe of both snapshot files, the version banner, the echo lines and the
// option dump. The comparison itself is not built yet.
#include "config/symbols.h"
#include "options/cmdline.h"
#include "options/help.h"
#include "options/options.h"
#include "run/messages.h"
#include "run/os_services.h"
#include "run/pools.h"
#include "run/run_normal.h"
#include "run/run_state.h"
#include "run/text.h"

namespace tolvan {

int runSSc(int, char**) {
    run.msgCount = 0;
    setUpPools();
    buildSymbols(true);
    setupDefArgsAndParseSSc();
    for (Opt o : {Opt::Ssnf, Opt::Sspf}) {
        os::InFile f;
        if (f.open(ov(o)) != 0)
            fatalMsg(110, o == Opt::Ssnf ? "(/Ssnf:) fatal error opening '%s'\n" : "(/Sspf:) fatal error opening '%s'\n",
                     ov(o).c_str());
    }
    io.messageMode = ovc(Opt::Ce) >= '0' && ovc(Opt::Ce) <= '3' ? ovc(Opt::Ce) - '0' : 0;
    versionBanner();
    int level = ovc(Opt::Ve) - '0';
    if (level >= 1) {
        echoLines("tolvan /Sscm", level);
        if (level > 3) {
            if (!symbols.envDefArgsSscm.empty())
                outLine("envVar tolvanDefArgsSscm:(%s)", symbols.envDefArgsSscm.c_str());
            else if (!symbols.defArgsSscmValue.empty())
                outLine("/$tolvanDefArgsSscm$/:(%s)", symbols.defArgsSscmValue.c_str());
        }
    }
    const std::string& dumpo = ov2(Opt::Dumpo);
    char letter = dumpo.empty() ? 'N' : dumpo[0];
    if (letter == 'Y') dumpSettingsSSc(true, false);
    os::flushAll();
    if (letter != 'N' && !(dumpo.size() > 2 && iequals(std::string_view(dumpo).substr(2), "/C"))) endRun(0);
    timingLines(strf("Pt> total processing elapsed time:%4d seconds ", int(os::now() - run.startTime)));
    releasePools();
    return 0;
}

}  // namespace tolvan
