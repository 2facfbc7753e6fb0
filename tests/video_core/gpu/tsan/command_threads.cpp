// Command lists through the GPU thread under ThreadSanitizer: lists pushed
// from this thread run on the GPU thread of a null-renderer GPU, asynchronous
// then synchronous, while this thread waits on their syncpoint increments
// and reads what they wrote. Any report fails the run (halt_on_error).
#include <cstdio>

#include "submission_order.h"

int main() {
    for (const bool async : {true, false}) {
        if (const auto error = CommandFixture::CheckSubmissionOrder(async)) {
            std::fprintf(stderr, "%s: %s\n", async ? "asynchronous" : "synchronous", error->c_str());
            return 1;
        }
    }
    return 0;
}
