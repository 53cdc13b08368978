#pragma once

#include <webkit2/webkit2.h>

namespace wendlow {

// Takes the browser's items out of a page's context menu: going back and forward,
// stopping, reloading, opening a link, image, frame or media in a window of its own,
// downloading, and (unless `inspector`) inspecting. Editing, spelling and copying stay.
// Separators left at an end or next to each other go too; submenus are treated alike.
void keepPageItems(WebKitContextMenu* menu, bool inspector);

}  // namespace wendlow
