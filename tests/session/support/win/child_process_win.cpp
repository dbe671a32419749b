#include "session/support/child_process.h"

namespace session_test {

// The Windows build runs under Wine, whose processes are no second native host: the tests of
// two processes run natively.
ChildProcess::~ChildProcess() = default;

bool ChildProcess::Start(const std::string&, const std::vector<std::string>&) { return false; }

int ChildProcess::Wait(std::chrono::milliseconds) { return -1; }

}  // namespace session_test
