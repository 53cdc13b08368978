#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/GLibHandles.h"
#include "platform/StartupOverlay.h"

namespace wendlow {

// A non-editable, single-line GtkLabel with centred text. Screen readers read its text.
class GtkTextLabel final : public TextLabel {
public:
    GtkTextLabel(const std::string& text, double fontPoints, int fontWeight);

    void setText(const std::string& text) override;
    std::string text() const override;

    GtkWidget* widget() const { return label_.get(); }

private:
    GObjectPtr<GtkWidget> label_;
};

}  // namespace wendlow
