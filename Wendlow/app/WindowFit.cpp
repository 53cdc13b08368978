#include "app/WindowFit.h"

#include <algorithm>

namespace wendlow {
namespace {

struct Side {
    int content;
    int minimum;
};

Side fitSide(int wantedContent, int wantedMinimum, int bars, int frame, std::optional<int> workArea) {
    int minimum = wantedMinimum - frame;
    if (workArea) minimum = std::min(minimum, *workArea - frame);
    minimum = std::max(1, minimum);
    int content = std::max(wantedContent, minimum - bars);
    if (workArea) content = std::min(content, *workArea - frame - bars);
    return {std::max(1, content), minimum};
}

}  // namespace

WindowFit fitWindow(Size wantedContent, Size wantedMinimum, Size bars, FrameExtents frame,
                    std::optional<Size> workArea) {
    const Size frameSize = frame.size();
    const Side width = fitSide(wantedContent.width, wantedMinimum.width, bars.width, frameSize.width,
                               workArea ? std::optional(workArea->width) : std::nullopt);
    const Side height = fitSide(wantedContent.height, wantedMinimum.height, bars.height, frameSize.height,
                                workArea ? std::optional(workArea->height) : std::nullopt);
    return {{width.content, height.content}, {width.minimum, height.minimum}};
}

}  // namespace wendlow
