#include "police/BasePoliceUnit.h"

namespace police {
TBasePolice* PoliceDevice = nullptr;
}
