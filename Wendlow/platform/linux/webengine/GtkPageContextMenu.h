#pragma once

#include <webkit2/webkit2.h>

namespace wendlow {

// Keeps what belongs to an application's page in the context menu WebKit built, whatever
// the context (a selection, a link, an image, media, editable text, a misspelled word):
// editing (cut, copy, paste, delete, select all, input methods, Unicode and emoji, the
// font styles of editable text), spelling, copying an image, and playing media. Everything
// else goes: the browser's items (back, forward, stop, reload, opening a link, image, frame
// or media in a window of its own, downloading), copying an address of the local server (a
// link's, an image's, a media's, a highlight's), WebKit's items without a stock action,
// and (unless `inspector`) inspecting. Separators left at an end or next to each other go
// too; submenus are treated alike, and a submenu left empty goes.
void keepPageItems(WebKitContextMenu* menu, bool inspector);

}  // namespace wendlow
