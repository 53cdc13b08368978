/*
 * Fits the opening content and the smallest window to the work area, each side on its own.
 */
#include "app/WindowFit.h"

#include <algorithm>

namespace wendlow {

WindowFit fitWindow(Size wantedContent, Size wantedMinimum, Size frameExtra, std::optional<Size> workArea) {
    if (!workArea) return {wantedContent, wantedMinimum};
    WindowFit fit;
    // With 728 of height and 40 taken by the frame, 820 becomes 688; a frame larger than the work
    // area would go negative, hence the floor of one.
    fit.content.width = std::max(1, std::min(wantedContent.width, workArea->width - frameExtra.width));
    fit.content.height = std::max(1, std::min(wantedContent.height, workArea->height - frameExtra.height));
    fit.minimum.width = std::min(wantedMinimum.width, workArea->width);
    fit.minimum.height = std::min(wantedMinimum.height, workArea->height);
    return fit;
}

}  // namespace wendlow
