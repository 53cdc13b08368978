#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/GLibHandles.h"
#include "platform/StartupOverlay.h"
#include "platform/linux/desktop/GtkTextLabel.h"

namespace wendlow {

// The view that covers the web view while the server starts or stops: the theme's window
// background, a status label exactly centred, a running spinner above it and a quit button
// below it, at the gaps the description asks for, all three at their natural sizes and
// horizontally centred. A GtkOverlay places them (get-child-position), so they follow
// every size the overlay takes. Shown when made.
class GtkStartupOverlay final : public StartupOverlay {
public:
    explicit GtkStartupOverlay(const StartupOverlayDescription& description);
    ~GtkStartupOverlay() override;
    GtkStartupOverlay(const GtkStartupOverlay&) = delete;
    GtkStartupOverlay& operator=(const GtkStartupOverlay&) = delete;

    void setHidden(bool hidden) override;
    bool isHidden() const override;
    std::shared_ptr<TextLabel> label() const override { return label_; }

    // The widget to lay over the web view; it fills whatever area it is given.
    GtkWidget* widget() const { return root_.get(); }
    GtkWidget* spinnerWidget() const { return spinner_.get(); }
    GtkWidget* buttonWidget() const { return button_.get(); }

private:
    static gboolean onChildPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                                    GtkStartupOverlay* self);
    static void onButtonClicked(GtkButton* button, GtkStartupOverlay* self);

    int spinnerGap_;
    int buttonGap_;
    std::function<void()> buttonAction_;
    GObjectPtr<GtkWidget> root_;
    GObjectPtr<GtkWidget> background_;
    std::shared_ptr<GtkTextLabel> label_;
    GObjectPtr<GtkWidget> spinner_;
    GObjectPtr<GtkWidget> button_;
};

}  // namespace wendlow
