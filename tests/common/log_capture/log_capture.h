// The log lines written since the last Take, as "<Level>: <message>".
#pragma once

#include <string>
#include <vector>

namespace LogCapture {

std::vector<std::string> Take();
// The same lines with their class first: "<Class> <Level>: <message>".
std::vector<std::string> TakeWithClass();

// Number of soft assertions that failed since the last Take.
int SoftAssertCount();

} // namespace LogCapture
