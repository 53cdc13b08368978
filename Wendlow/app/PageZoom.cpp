// The page's zoom: Ctrl with plus, minus and 0, and Ctrl with the scroll wheel, in the steps
// of a browser. The level is the user's choice and is kept for the next run.
#include "app/PageZoomLevels.h"
#include "app/WendlowApp.h"

namespace wendlow {
namespace {

constexpr const char* kZoomGroup = "Page";
constexpr const char* kZoomKey = "ZoomLevel";

}  // namespace

void WendlowApp::applyKeptPageZoom() {
    if (auto text = platform.preferences.value(kZoomGroup, kZoomKey)) {
        if (auto level = parsePageZoom(*text)) pageZoom = *level;
    }
    if (webView && pageZoom != 1.0) webView->setZoomLevel(pageZoom);
}

// Only the page zooms: while the overlay covers it (the start, a stop) nothing does.
void WendlowApp::pageZoomRequested(PageZoomCommand command) {
    if (!webView || webView->isHidden()) return;
    if (!startupOverlay || !startupOverlay->isHidden()) return;
    double level = 1.0;
    switch (command) {
    case PageZoomCommand::ZoomIn: level = zoomedIn(pageZoom); break;
    case PageZoomCommand::ZoomOut: level = zoomedOut(pageZoom); break;
    case PageZoomCommand::ActualSize: level = 1.0; break;
    }
    if (level == pageZoom) return;
    pageZoom = level;
    webView->setZoomLevel(level);
    platform.preferences.setValue(kZoomGroup, kZoomKey, pageZoomText(level));
}

}  // namespace wendlow
