#pragma once

#include <functional>
#include <memory>
#include <string>

namespace wendlow {

// What the overlay that covers the web view during startup and stop is made of.
struct StartupOverlayDescription {
    std::string labelText;
    double labelFontPoints = 18;
    int labelFontWeight = 500;      // medium
    int spinnerGapAboveLabel = 18;  // spinner bottom = label top - 18
    std::string buttonTitle;
    int buttonGapBelowLabel = 24;  // button top = label bottom + 24
    std::function<void()> buttonAction;
};

class TextLabel {
public:
    virtual ~TextLabel() = default;
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
};

class StartupOverlay {
public:
    virtual ~StartupOverlay() = default;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual std::shared_ptr<TextLabel> label() const = 0;
};

}  // namespace wendlow
