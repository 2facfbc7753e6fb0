// The one place where every setting class is built.
#include "common/settings_instances.h"

namespace Settings {

#define ZUNT_DEFINE_SETTING_CLASS(...) template class __VA_ARGS__;
ZUNT_SETTING_CLASSES(ZUNT_DEFINE_SETTING_CLASS)
#undef ZUNT_DEFINE_SETTING_CLASS

} // namespace Settings
