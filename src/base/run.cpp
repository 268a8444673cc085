/*
 * Builds the process-wide record on the first call; being heap-allocated, it gets no static
 * destructor at exit.
 */
#include "base/run.h"

namespace tolvan {

ProcessRecord& processRecord() {
    static ProcessRecord& record = *new ProcessRecord;
    return record;
}

}  // namespace tolvan
