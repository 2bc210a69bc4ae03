#pragma once
// The pictures of the dialogs (AppPictures.qrc, under ":/app/pictures/").

namespace gui {

/// Registers the pictures with the toolkit; call before a form that shows them is set up. The
/// resources live in a static library, where nothing would otherwise pull them into the program.
void LoadPictures();

} // namespace gui
