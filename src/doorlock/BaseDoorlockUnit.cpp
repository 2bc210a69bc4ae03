/*
 * Holds the installed encoder driver pointer, null until it is set.
 */
#include "doorlock/BaseDoorlockUnit.h"

namespace doorlock {
TBaseDoorlock* DoorlockDevice = nullptr;
}
