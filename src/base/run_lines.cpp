/*
 * Writes a run's optional banner, its command-line echo and its closing timing lines, all through
 * outLine. The banner and timing routines look up their own option character and return silently
 * on other values, while the echo goes by the level its caller passes.
 */
#include "base/run_lines.h"

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "os/os.h"

namespace tolvan {

void versionBanner() {
    char v = ovc(Opt::Vn);
    if (v != '1' && v != '2') return;
    outLine("** tolvan ver %s **", kVersion);
    if (v == '2') {
        outLine("build date:%s", buildStamp());
        outLine("platform  :OS/2 or eCS");
    }
}

void echoLines(const char* prefix, int level) {
    const std::string& typed = run().typedLine;
    const std::string& combined = run().combinedLine;
    const std::string& fin = run().finalLine;
    outLine("%s%s", prefix, typed.c_str());
    bool line2 = false;
    if (level >= 3 && fin != typed) {
        outLine("%s%s", prefix, combined.c_str());
        line2 = true;
    }
    if (level >= 2) {
        if (fin != combined) {
            outLine("%s%s", prefix, fin.c_str());
        } else if (level == 2 && !line2 && fin != typed) {
            // Reached when substitution changed nothing but default arguments did: level 2 then
            // shows the combined text, which equals the final one. At level 3 that text was
            // already printed above.
            outLine("%s%s", prefix, combined.c_str());
        }
    }
}

void timingLines(const std::string& totalLine) {
    char pt = ovc(Opt::Pt);
    if (pt != '1' && pt != '3' && pt != '4') return;
    if (pt == '4') {
        outLine("\nPt> begTime:%s", os::formatLocalTime(run().startTime, "%Y-%m-%d %X %a").c_str());
        outLine("Pt> endTime:%s", os::formatLocalTime(os::now(), "%Y-%m-%d %X %a").c_str());
    } else {
        outLine("%s", "");
    }
    outLine("%s", totalLine.c_str());
}

}  // namespace tolvan
