#include "platform/linux/desktop/GtkStartupOverlay.h"

#include <algorithm>

namespace wendlow {

namespace {

// What a screen reader says for the spinner; it runs both while starting and while stopping.
constexpr const char* kSpinnerAccessibleName = "请稍候";

// The spinner is GTK's own drawn one rather than the icon theme's: the theme's is an SVG, and
// the first time it is drawn the SVG loader and librsvg are loaded, which costs about 11 MiB
// and 10 ms on the main thread. With a quick server that first drawing falls in the stop,
// between the server's end and the shell's exit. The drawn spinner follows the theme's colour
// and keeps the theme's spin animation.
constexpr const char* kSpinnerStyle = "spinner { -gtk-icon-source: builtin; }";

void drawSpinnerWithoutIcons(GtkWidget* spinner) {
    GObjectPtr<GtkCssProvider> style = adoptObject(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style.get(), kSpinnerStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(spinner), GTK_STYLE_PROVIDER(style.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GdkRectangle naturalSize(GtkWidget* widget, int availableWidth) {
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(widget, &minimum, &natural);
    GdkRectangle size{0, 0, std::max(minimum.width, std::min(availableWidth, natural.width)), natural.height};
    return size;
}

}  // namespace

GtkStartupOverlay::GtkStartupOverlay(const StartupOverlayDescription& description)
    : spinnerGap_(description.spinnerGapAboveLabel),
      buttonGap_(description.buttonGapBelowLabel),
      buttonAction_(description.buttonAction),
      root_(retainObject(gtk_overlay_new())),
      background_(retainObject(gtk_event_box_new())),
      label_(std::make_shared<GtkTextLabel>(description.labelText, description.labelFontPoints,
                                            description.labelFontWeight)),
      spinner_(retainObject(gtk_spinner_new())),
      button_(retainObject(gtk_button_new_with_label(description.buttonTitle.c_str()))) {
    // The theme paints the ".background" class with the window background colour.
    gtk_style_context_add_class(gtk_widget_get_style_context(background_.get()), GTK_STYLE_CLASS_BACKGROUND);
    gtk_widget_set_hexpand(background_.get(), TRUE);
    gtk_widget_set_vexpand(background_.get(), TRUE);
    gtk_container_add(GTK_CONTAINER(root_.get()), background_.get());

    for (GtkWidget* child : {label_->widget(), spinner_.get(), button_.get()}) {
        gtk_overlay_add_overlay(GTK_OVERLAY(root_.get()), child);
        gtk_widget_show(child);
    }
    atk_object_set_name(gtk_widget_get_accessible(spinner_.get()), kSpinnerAccessibleName);
    drawSpinnerWithoutIcons(spinner_.get());
    gtk_spinner_start(GTK_SPINNER(spinner_.get()));

    g_signal_connect(root_.get(), "get-child-position", G_CALLBACK(onChildPosition), this);
    g_signal_connect(button_.get(), "clicked", G_CALLBACK(onButtonClicked), this);
    gtk_widget_show(background_.get());
    gtk_widget_show(root_.get());
}

GtkStartupOverlay::~GtkStartupOverlay() {
    g_signal_handlers_disconnect_by_data(root_.get(), this);
    g_signal_handlers_disconnect_by_data(button_.get(), this);
}

void GtkStartupOverlay::setHidden(bool hidden) { gtk_widget_set_visible(root_.get(), !hidden); }

bool GtkStartupOverlay::isHidden() const { return !gtk_widget_get_visible(root_.get()); }

// Positions, in the overlay's own coordinates:
//   label:   centre = overlay centre
//   spinner: bottom = label top - spinnerGap
//   button:  top    = label bottom + buttonGap
// each horizontally centred at its natural size.
gboolean GtkStartupOverlay::onChildPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                                            GtkStartupOverlay* self) {
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
    GdkRectangle label = naturalSize(self->label_->widget(), width);
    label.x = (width - label.width) / 2;
    label.y = (height - label.height) / 2;

    GdkRectangle placed;
    if (child == self->label_->widget()) {
        placed = label;
    } else if (child == self->spinner_.get()) {
        placed = naturalSize(child, width);
        placed.y = label.y - self->spinnerGap_ - placed.height;
    } else if (child == self->button_.get()) {
        placed = naturalSize(child, width);
        placed.y = label.y + label.height + self->buttonGap_;
    } else {
        return FALSE;
    }
    placed.x = (width - placed.width) / 2;
    *allocation = placed;
    return TRUE;
}

void GtkStartupOverlay::onButtonClicked(GtkButton*, GtkStartupOverlay* self) {
    if (self->buttonAction_) self->buttonAction_();
}

}  // namespace wendlow
