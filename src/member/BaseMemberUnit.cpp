/*
 * Defines the process-wide member card driver slot, which starts empty.
 */
#include "member/BaseMemberUnit.h"

namespace member {
TBaseMember* MemberDevice = nullptr;
}
