#pragma once

namespace wendlow {

// The application's desktop id. It names the desktop entry (<id>.desktop), the AppStream
// metadata, the icon in the hicolor theme, the program name (the Wayland app id) and
// both halves of the X11 window class, so docks group the window under its launcher and
// show its icon. The files in data/ carry the same name.
inline constexpr char kApplicationId[] = "com.teskar.Wendlow";

}  // namespace wendlow
