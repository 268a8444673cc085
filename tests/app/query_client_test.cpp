// tolvanq's reading of the monitor's answers.
#include <gtest/gtest.h>

#include "app/query_client.h"

namespace tolvan {
namespace {

// Each pair holds a raw monitor reply and the text expected from it. In the progress rows the
// second number goes with the phase, and the next two become dirs and entries with thousands
// separators: 2, 1204 and 73844 give finding, 1,204 and 73,844. The done field is expected just in
// the crc row, as 20,000 (25%).
TEST(QueryClient, ProgressAsLabelledFields) {
    const std::pair<const char*, const char*> cases[] = {
        {"0   2   1204     73844         0   0   0  finding C:\\usr\\share\\doc\\*.*\n",
         "dirs 1,204  entries 73,844  phase finding  current C:\\usr\\share\\doc\n"},
        {"0  12   1300     80000     20000  25  50M Tot/CRC:C:\\usr\\share\\a.txt\n",
         "dirs 1,300  entries 80,000  phase crc  done 20,000 (25%)  current C:\\usr\\share\\a.txt\n"},
        {"0   1      0         0         0   0   0  schStr3,1:(zebraaa  ) C:\\t\\big0.txt\n",
         "dirs 0  entries 0  phase searching  current C:\\t\\big0.txt\n"},
        {"0  30   1300     80000     80000 100 100L   500000 sortIteration <processing> '/List:/*'\n",
         "dirs 1,300  entries 80,000  phase sorting\n"},
        {"0  31   1300     80000     80000 100 100L <processing> '/List:/*'\n",
         "dirs 1,300  entries 80,000  phase listing  current '/List:/*'\n"},
        {"0   0      0         0         0   0   0  \n", "dirs 0  entries 0  phase starting\n"},
        // Not a progress line: the text without its status digits.
        {"0okay\n", "okay\n"},
        {"1life   dirs\n0time traver\n", "life   dirs\ntime traver\n"},
    };
    // The reply is added to the failure text because gtest itself prints the two results but not
    // the input row.
    for (const auto& [reply, text] : cases) EXPECT_EQ(labelledProgress(reply), text) << reply;
}

}  // namespace
}  // namespace tolvan
