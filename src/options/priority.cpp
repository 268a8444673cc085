#include "options/priority.h"

#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "os/os.h"

namespace tolvan {

void applyPriority() {
    SysInfo& s = run().sys;
    s.reqPriorityClass = s.startPriorityClass;
    s.reqPriorityLevel = s.startPriorityLevel;
    const std::string& py = ov(Opt::Py);
    if (py != "*" && !py.empty() && py[0] != '*') {
        int v = int(parseLeadingInt(py));
        if (v > 31) {
            s.reqPriorityClass = 2;
            s.reqPriorityLevel = v - 32;
            s.monPriorityClass = 2;
            s.monPriorityLevel = v - 31;
        } else {
            s.reqPriorityClass = 1;
            s.reqPriorityLevel = v;
            if (v == 31) {
                s.monPriorityClass = 2;
                s.monPriorityLevel = 0;
            } else {
                s.monPriorityClass = 1;
                s.monPriorityLevel = v + 1;
            }
        }
        os::setThreadPriority(s.reqPriorityClass, -31);
        os::setThreadPriority(s.reqPriorityClass, s.reqPriorityLevel);
    } else if (s.startPriorityLevel > 30) {
        s.monPriorityClass = s.startPriorityClass + 1;
        s.monPriorityLevel = 0;
    } else {
        s.monPriorityClass = s.startPriorityClass;
        s.monPriorityLevel = s.startPriorityLevel + 1;
    }
}

}  // namespace tolvan
