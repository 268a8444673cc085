// Output files: /Of:, /Pfof:, one file per report, and their banners.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "base/run.h"

namespace tolvan {

struct OutFiles {
    std::vector<std::unique_ptr<os::OutStream>> owned;
    os::OutStream* reportStream[20] = {};
    std::string reportName[20];
    std::string reportSubopts[20];
    bool multipleFileMode = false;
    bool previewFlush = true;
    char previewDigit = '0';
    std::string ofName, ofSubopts, pfofName, pfofSubopts;
    bool pfofOwnFile = false;
};
// The run's OutFiles (base/run.h).
inline OutFiles& outFiles() { return currentRun().outFiles.get(); }

// Checks the sub-option letters of an output-file value ("AT" of
// "x.txt/AT") by the option grammar of `optionName`: the checked letters,
// or an error text beginning with '!'. The option parser supplies it.
using SuboptionCheck = std::string (*)(std::string_view letters, std::string_view optionName);

// An output-file value as typed, the option it belongs to and the check of
// its sub-option letters.
struct OutFileValue {
    const char* optionName;  // "/Of:"
    const std::string& value;
    SuboptionCheck check;
};
// Splits and checks an output-file value into its file name and its
// sub-options (message 106).
void checkOutFile(const OutFileValue& v, std::string& name, std::string& subopts);
// Checks it, then opens it into `slot` (left as it is for "stdout:"),
// with the begin banner when `banner` is set.
void openOutFile(const OutFileValue& v, std::string& name, std::string& subopts, os::OutStream*& slot, bool banner);
// Checks the /Pf value (message 110).
void checkPfValue();
// The output set-up of a normal run; sets the message mode at its end.
void setUpOutputs(int reportCount, SuboptionCheck check);
// The same for a snapshot-compare run: /Of: and its report files only.
void setUpOutputsSSc(int reportCount, SuboptionCheck check);
// The stream report `i` (from 0) writes to. In multiple-file mode each
// report from the second on has a file of its own, announced on the
// current output with an "Of>" line (an empty line before the first).
os::OutStream* reportOutput(size_t i, const std::string& listText);
// End banners of every file that asked for them.
void writeEndBanners();
// Closes every output file at the end of the run. A file that replaces an
// earlier report takes its place when the run succeeded, or when it is
// `keep` (it holds the fatal message that ended the run); otherwise it is
// removed and the earlier report stays as it was.
void closeOutFiles(bool succeeded, const os::OutStream* keep = nullptr);

}  // namespace tolvan
