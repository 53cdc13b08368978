#include "platform/linux/desktop/GtkTextLabel.h"

#include <pango/pango.h>

namespace wendlow {

namespace {

// The system font at the given size and weight: only size and weight are set, the family
// stays the desktop's interface font. A point of the original platform is one logical pixel
// here (at 96 dpi a typographic point is 4/3 of one), so the size is absolute: in pixels,
// which GDK_SCALE still doubles on a high-density screen.
PangoAttrList* fontAttributes(double fontPoints, int fontWeight) {
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(int(fontPoints * PANGO_SCALE)));
    pango_attr_list_insert(attributes, pango_attr_weight_new(PangoWeight(fontWeight)));
    return attributes;
}

}  // namespace

GtkTextLabel::GtkTextLabel(const std::string& text, double fontPoints, int fontWeight)
    : label_(retainObject(gtk_label_new(text.c_str()))) {
    GtkLabel* label = GTK_LABEL(label_.get());
    gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
    gtk_label_set_xalign(label, 0.5f);
    gtk_label_set_selectable(label, FALSE);
    gtk_label_set_single_line_mode(label, TRUE);
    g_autoptr(PangoAttrList) attributes = fontAttributes(fontPoints, fontWeight);
    gtk_label_set_attributes(label, attributes);
}

void GtkTextLabel::setText(const std::string& text) { gtk_label_set_text(GTK_LABEL(label_.get()), text.c_str()); }

std::string GtkTextLabel::text() const {
    const char* text = gtk_label_get_text(GTK_LABEL(label_.get()));
    return text ? text : "";
}

}  // namespace wendlow
