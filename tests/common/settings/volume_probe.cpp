// Exits 0 when the registry reads its default volume.
#include "common/settings.h"

int main() {
    return Settings::values.volume.GetValue() == 100 ? 0 : 1;
}
