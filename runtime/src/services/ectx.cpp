// The error-context service "ectx:aw": the game may open it, but it has no
// command, so any request on it stops the run naming the service.
#include "ipc/service.h"

namespace rt {
namespace {

class ErrorContextWriter : public Service {
public:
    ErrorContextWriter() : Service("ectx:aw") {}
};

const bool registered = [] {
    RegisterServiceFactory("ectx:aw", [] { return std::make_shared<ErrorContextWriter>(); });
    return true;
}();

} // namespace
} // namespace rt
