// The runtime program `ovit`.
#include "rt.h"

int main() {
    rt::Log("ovit: start-up is not built yet");
    return 0;
}
