#include "buffer_cache_fixture.h"
