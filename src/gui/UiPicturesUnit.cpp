#include "gui/UiPicturesUnit.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitAppPictures() {
    Q_INIT_RESOURCE(AppPictures);
}

namespace gui {

void LoadPictures() {
    static const bool loaded = (InitAppPictures(), true);
    (void)loaded;
}

} // namespace gui
