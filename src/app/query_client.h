// tolvanq: asks a running tolvan how far it has got, through its monitor
// pipe. "tolvanq [PID]" prints the progress as labelled fields, "-w"
// repeats that every second until the run ends, "tolvanq PID QUERY" sends
// the query text as it is and prints the answer. Without a PID the one
// running tolvan of this user is asked, or the runs are listed when there
// are several.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// The progress answer of the monitor ("0   3     12       456 ...") as
// labelled fields: "dirs 12  entries 456  phase finding  current C:\x".
// A reply of another form is returned without its leading status digits.
std::string labelledProgress(std::string_view reply);

// The text of an answer without the status digit that begins each line.
std::string answerText(std::string_view reply);

int queryMain(int argc, char** argv);

}  // namespace tolvan
