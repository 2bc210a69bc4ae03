#include "app/CheckPasswordFormUnit.h"

namespace app {

// Until the password dialog exists, every guarded action goes through.
bool CheckPassword(QWidget*) { return true; }

} // namespace app
