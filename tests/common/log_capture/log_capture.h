// The log lines written since the last Take, as "<Level>: <message>".
#pragma once

#include <string>
#include <vector>

namespace LogCapture {

std::vector<std::string> Take();

// Number of soft assertions that failed since the last Take.
int SoftAssertCount();

} // namespace LogCapture
