// The main window of the real toolkit: content size below the menu bar, minimum size,
// the startup overlay's layout at several sizes, close requests and focus.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "gtk_test_support.h"
#include "platform/linux/desktop/GtkApp.h"
#include "platform/linux/desktop/GtkMainWindow.h"
#include "platform/linux/desktop/GtkStartupOverlay.h"
#include "platform/linux/desktop/GtkToolkit.h"

namespace wendlow {
namespace {

using testing::runMainLoopUntil;
using testing::testQueue;

// A widget's place in another widget's coordinates, in whole pixels. Centres are halved as
// doubles, so an odd size keeps its half: a width of 1501 from x 0 has its centre at 750.5. The
// bottom is the first row below the box, so two boxes that touch have one's bottom equal to the
// other's y.
struct Box {
    int x, y, width, height;
    double centreX() const { return x + width / 2.0; }
    double centreY() const { return y + height / 2.0; }
    int bottom() const { return y + height; }
};

// The size is the widget's allocation; the position comes from translating its own top left corner
// into the reference's coordinates. That needs both widgets realized and under one toplevel,
// otherwise x and y tell nothing, so tests show the window before they measure.
Box boxIn(GtkWidget* widget, GtkWidget* reference) {
    Box box{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    gtk_widget_translate_coordinates(widget, reference, 0, 0, &box.x, &box.y);
    return box;
}

// Keeps what the window reports, in order, for the tests to compare. A close request is refused
// unless a test sets the answer to true first.
class RecordingWindowDelegate final : public WindowDelegate {
public:
    bool windowShouldClose() override {
        ++asked;
        return answer;
    }
    void pageZoomRequested(PageZoomCommand command) override { zoomCommands.push_back(command); }
    void windowDidChangeSize(Size content, bool maximized) override { sizes.push_back({content, maximized}); }
    void windowFrameDidChange(FrameExtents frame) override { frames.push_back(frame); }
    std::vector<std::pair<Size, bool>> sizes;
    std::vector<FrameExtents> frames;
    bool answer = false;
    int asked = 0;
    std::vector<PageZoomCommand> zoomCommands;
};

class GtkMainWindowTest : public testing::GtkWindowTest {
protected:
    // One menu with one item is enough: it gives the menu bar a height to measure and the
    // application the Ctrl+Q accelerator that the chooser test activates.
    void prepareApplication(GtkApp& application) override {
        MainMenu menu;
        menu.menus.push_back(Menu{"", {MenuItem{"退出 TESKAR DUDIV", MenuAction::Terminate, "q"}}});
        application.setMainMenu(menu);
    }

    // Sets the window up without showing it, so a test can look at the state before the first
    // layout or change the size first. The overlay is in place from the start in every test here.
    void prepareWindow() override {
        // This minimum is for the whole window, menu bar included, so the content may end up less
        // than 600 high.
        window->setMinSize(900, 600);
        window->setTitle("TESKAR  DUDIV");
        window->center();
        window->setDelegate(&delegate);
        StartupOverlayDescription description;
        description.labelText = "正在准备音效库…";
        description.buttonTitle = "退出";
        description.buttonAction = [this] { ++buttonClicks; };
        // The toolkit hands out its general overlay type; the tests need the GTK one to reach the
        // label, spinner and button widgets.
        overlay = std::dynamic_pointer_cast<GtkStartupOverlay>(toolkit->makeStartupOverlay(description));
        window->addOverlay(overlay);
    }

    // Runs before the base class resets the window and the toolkit, so the fixture's own reference
    // does not keep the overlay alive past them.
    void releaseWindowContents() override { overlay.reset(); }

    // Allocations change only while the main loop runs, so asking for the window is not enough.
    // Callers assert the result, since measurements taken before the layout has settled would mean
    // nothing.
    bool showAndWaitForContentSize(int width, int height) {
        window->makeKeyAndOrderFront();
        return runMainLoopUntil([&] {
            return gtk_widget_get_allocated_width(window->contentArea()) == width &&
                   gtk_widget_get_allocated_height(window->contentArea()) == height;
        });
    }

    // Waits until the window and the overlay inside it have taken the new size.
    bool resizeAndWait(int width, int height) {
        // GTK resizes the whole toplevel, and the menu bar takes its share of the height. With a
        // bar of 30 pixels, asking for 900 by 600 leaves the overlay 900 by 570.
        gtk_window_resize(window->gtkWindow(), width, height);
        int barHeight = gtk_widget_get_allocated_height(app->mainMenu()->menuBar());
        return runMainLoopUntil([&] {
            return gtk_widget_get_allocated_width(overlay->widget()) == width &&
                   gtk_widget_get_allocated_height(overlay->widget()) == height - barHeight;
        });
    }

    // The cast is unchecked: it holds as long as the overlay's label is a GtkTextLabel.
    GtkWidget* labelWidget() const { return static_cast<GtkTextLabel*>(overlay->label().get())->widget(); }

    std::shared_ptr<GtkStartupOverlay> overlay;
    // The window is given this object's address. As a member of the fixture it outlives the
    // window, which TearDown resets before the members are destroyed.
    RecordingWindowDelegate delegate;
    int buttonClicks = 0;
};

TEST_F(GtkMainWindowTest, ContentBelowTheMenuBarOpensAtTheAskedSizeAndTheOverlayCoversIt) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    GtkWidget* menuBar = app->mainMenu()->menuBar();
    GtkWidget* toplevel = GTK_WIDGET(window->gtkWindow());
    Box bar = boxIn(menuBar, toplevel);
    Box content = boxIn(window->contentArea(), toplevel);
    EXPECT_EQ(bar.y, 0);
    EXPECT_GT(bar.height, 0);
    // Together with the full 820 of content height below, this shows that the bar is added to the
    // window's height and not cut from the content.
    EXPECT_EQ(content.y, bar.bottom());
    EXPECT_EQ(content.width, 1280);
    EXPECT_EQ(content.height, 820);

    Box covered = boxIn(overlay->widget(), window->contentArea());
    EXPECT_EQ(covered.x, 0);
    EXPECT_EQ(covered.y, 0);
    EXPECT_EQ(covered.width, 1280);
    EXPECT_EQ(covered.height, 820);
    EXPECT_STREQ(gtk_window_get_title(window->gtkWindow()), "TESKAR  DUDIV");
}

TEST_F(GtkMainWindowTest, TheScreensWorkAreaAndTheWindowsOwnBarsAreKnownBeforeItShows) {
    // The display of the tests is 1600 by 1000, without a window manager: all of it is work area.
    EXPECT_EQ(window->visibleScreenSize(), (Size{1600, 1000}));
    int barHeight = 0;
    // Before the window shows, the bar has no allocation to read, so its natural height is asked
    // for instead. At 30 pixels, content of 1280 by 820 would need a window of 1280 by 850.
    gtk_widget_get_preferred_height(app->mainMenu()->menuBar(), nullptr, &barHeight);
    ASSERT_GT(barHeight, 0);
    EXPECT_EQ(window->frameSizeForContentSize({1280, 820}), (Size{1280, 820 + barHeight}));

    window->setContentSize(1000, 700);  // the whole window stays above its minimum of 900 by 600
    ASSERT_TRUE(showAndWaitForContentSize(1000, 700));
    EXPECT_EQ(window->visibleScreenSize(), (Size{1600, 1000})) << "and once it shows, that of its monitor";
}

TEST_F(GtkMainWindowTest, ZoomKeysGoToTheDelegateAndNotToTheFocusedWidget) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    // Hands a key event straight to the toplevel and returns whether it was taken there. False
    // means that the window left the key for others.
    auto send = [&](GdkEventType type, guint keyval, GdkModifierType state) {
        GdkEvent* event = gdk_event_new(type);
        // The event owns a reference to its window and gdk_event_free drops it, so one is added
        // here; without it the window would lose a reference with each key sent.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window->gtkWindow()))));
        event->key.keyval = keyval;
        event->key.state = state;
        // Not a keyboard's real code, but a press and its release get the same one, and the
        // different keys sent here get different ones.
        event->key.hardware_keycode = static_cast<guint16>(keyval & 0xff);
        event->key.send_event = TRUE;
        gboolean handled = gtk_widget_event(GTK_WIDGET(window->gtkWindow()), event);
        gdk_event_free(event);
        return handled == TRUE;
    };
    const GdkModifierType ctrl = GDK_CONTROL_MASK;
    const GdkModifierType ctrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_TRUE(send(GDK_KEY_PRESS, GDK_KEY_plus, ctrlShift));
    EXPECT_TRUE(send(GDK_KEY_RELEASE, GDK_KEY_plus, ctrlShift)) << "its release is taken too";
    EXPECT_TRUE(send(GDK_KEY_PRESS, GDK_KEY_equal, ctrl));
    EXPECT_TRUE(send(GDK_KEY_RELEASE, GDK_KEY_equal, GdkModifierType(0))) << "also once Ctrl is up";
    EXPECT_TRUE(send(GDK_KEY_PRESS, GDK_KEY_KP_Subtract, ctrl));
    EXPECT_TRUE(send(GDK_KEY_PRESS, GDK_KEY_0, ctrl));
    EXPECT_FALSE(send(GDK_KEY_PRESS, GDK_KEY_0, GdkModifierType(0))) << "a plain 0 is the page's";
    // Ctrl with Alt is another shortcut, so the extra modifier must keep the key from counting as
    // zoom.
    EXPECT_FALSE(send(GDK_KEY_PRESS, GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)));
    // Eight events give four commands: the two releases are taken without zooming again, and the
    // two refused presses add nothing.
    EXPECT_EQ(delegate.zoomCommands,
              (std::vector<PageZoomCommand>{PageZoomCommand::ZoomIn, PageZoomCommand::ZoomIn, PageZoomCommand::ZoomOut,
                                            PageZoomCommand::ActualSize}));
}

TEST_F(GtkMainWindowTest, CannotBeMadeSmallerThanTheMinimumSize) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    gtk_window_resize(window->gtkWindow(), 400, 300);
    int width = 0, height = 0;
    ASSERT_TRUE(runMainLoopUntil([&] {
        gtk_window_get_size(window->gtkWindow(), &width, &height);
        // The wait does not name the expected size, so a window that settles elsewhere fails below
        // with its real numbers. The first half waits for the resize to happen, the second for the
        // content's layout to catch up.
        return width != 1280 && gtk_widget_get_allocated_width(window->contentArea()) == width;
    }));
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 600);
}

TEST_F(GtkMainWindowTest, AContentSizeSetOnceTheWindowShowsResizesIt) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    window->setContentSize(1000, 700);
    EXPECT_TRUE(runMainLoopUntil([&] {
        return gtk_widget_get_allocated_width(window->contentArea()) == 1000 &&
               gtk_widget_get_allocated_height(window->contentArea()) == 700;
    }));
}

// Sets the window's _NET_FRAME_EXTENTS as a window manager does, or takes it away. (On X11,
// GDK hands 32-bit items to Xlib as longs.)
void tellFrameExtents(GtkWindow* window, std::optional<FrameExtents> frame) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkAtom property = gdk_atom_intern_static_string("_NET_FRAME_EXTENTS");
    if (frame) {
        // The property's order is left, right, top, bottom. Naming the fields keeps to it whatever
        // order the struct has.
        const long sides[4] = {frame->left, frame->right, frame->top, frame->bottom};
        gdk_property_change(surface, property, gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(sides), 4);
    } else {
        gdk_property_delete(surface, property);
    }
    // Requests to the X server are buffered; flushing sends the change now, so that its
    // notification can come back while the test waits.
    gdk_display_flush(gdk_window_get_display(surface));
}

TEST_F(GtkMainWindowTest, TheWindowManagersFrameIsToldWhenItIsSetOrChanged) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    EXPECT_TRUE(delegate.frames.empty()) << "without a window manager, no frame";
    // Four different values, so that two sides swapped on the way would show. Each wait below is
    // for one more report, which makes the last entry the answer to the latest change.
    tellFrameExtents(window->gtkWindow(), FrameExtents{2, 3, 24, 5});
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.frames.size() == 1; }));
    EXPECT_EQ(delegate.frames.back(), (FrameExtents{2, 3, 24, 5}));
    tellFrameExtents(window->gtkWindow(), FrameExtents{0, 0, 19, 0});
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.frames.size() == 2; }));
    EXPECT_EQ(delegate.frames.back(), (FrameExtents{0, 0, 19, 0}));
    tellFrameExtents(window->gtkWindow(), std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.frames.size() == 3; }));
    EXPECT_EQ(delegate.frames.back(), FrameExtents{}) << "a frame taken away is none";
}

TEST_F(GtkMainWindowTest, LabelStaysCentredWithSpinnerAboveAndButtonBelowAtEverySize) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    // Hides the namespace's own Size inside this test.
    struct Size {
        int width, height;
    };
    // The smallest allowed size is among them, and so is an odd one: 1501 wide has its centre at
    // 750.5, where a label of even width can only be centred on 750 or 751.
    for (Size size : {Size{1280, 900}, Size{900, 600}, Size{1501, 1003}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        ASSERT_TRUE(resizeAndWait(size.width, size.height));
        GtkWidget* area = overlay->widget();
        Box whole = boxIn(area, area);
        Box label = boxIn(labelWidget(), area);
        Box spinner = boxIn(overlay->spinnerWidget(), area);
        Box button = boxIn(overlay->buttonWidget(), area);
        // Whole pixels: a centre may sit half a pixel off when the free space is odd.
        EXPECT_NEAR(label.centreX(), whole.centreX(), 0.5);
        EXPECT_NEAR(label.centreY(), whole.centreY(), 0.5);
        EXPECT_NEAR(spinner.centreX(), whole.centreX(), 0.5);
        EXPECT_NEAR(button.centreX(), whole.centreX(), 0.5);
        // The label is what is centred; the spinner and button hang from it by fixed gaps. In an
        // overlay 570 high, a label of 24 starts at 273 and ends at 297, so the spinner ends at
        // 255 and the button starts at 321.
        EXPECT_EQ(spinner.bottom(), label.y - 18);
        EXPECT_EQ(button.y, label.bottom() + 24);
        EXPECT_GT(spinner.height, 0);
        EXPECT_GT(button.height, 0);
    }
}

TEST_F(GtkMainWindowTest, OverlayShowsItsTextUntilHiddenAndItsButtonRunsTheAction) {
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->label()->text(), "正在准备音效库…");
    overlay->setHidden(true);
    EXPECT_TRUE(overlay->isHidden());
    // The widget's own visible flag, which does not depend on its parents, so this test needs no
    // shown window.
    EXPECT_FALSE(gtk_widget_get_visible(overlay->widget()));
    // A new text must reach the label while the overlay is hidden, yet not bring it back.
    overlay->label()->setText("正在停止本地服务，请稍候…");
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labelWidget())), "正在停止本地服务，请稍候…");
    overlay->setHidden(false);
    EXPECT_FALSE(overlay->isHidden());

    // The clicked signal is emitted within this call, so the count can be read without running the
    // main loop.
    gtk_button_clicked(GTK_BUTTON(overlay->buttonWidget()));
    EXPECT_EQ(buttonClicks, 1);
}

// The spinner's pixels as drawn now, or empty when it drew nothing.
std::string spinnerPixels(GtkWidget* spinner) {
    int width = gtk_widget_get_allocated_width(spinner), height = gtk_widget_get_allocated_height(spinner);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    gtk_widget_draw(spinner, cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
    // Rows are stride bytes apart, so the copy takes stride times height. It is made before the
    // surface is destroyed, since the data belongs to the surface.
    std::string pixels(data, data + cairo_image_surface_get_stride(surface) * height);
    cairo_surface_destroy(surface);
    bool drawn = pixels.find_first_not_of('\0') != std::string::npos;
    return drawn ? pixels : std::string();
}

// Every shared library loaded into the process has its path in this list. A part of the path is
// enough to match, so the version in the file name does not matter.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

// Drawing the spinner the first time must stay cheap: with a quick server that first drawing
// falls between the server's end and the shell's exit, and an SVG icon would load librsvg then.
TEST_F(GtkMainWindowTest, TheSpinnerSpinsWithoutLoadingAnImageLoader) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    // If something earlier in the process had loaded it already, the check after the drawing could
    // not tell what the spinner did.
    ASSERT_FALSE(mapped("librsvg")) << "loaded before the spinner was drawn";
    std::set<std::string> frames;
    EXPECT_TRUE(runMainLoopUntil([&] {
        std::string pixels = spinnerPixels(overlay->spinnerWidget());
        // The set keeps each picture once, so three entries mean three different frames and not
        // one drawn three times. Empty drawings are left out, or a blank would count as a frame.
        if (!pixels.empty()) frames.insert(pixels);
        return frames.size() >= 3;
    })) << "the spinner drew "
        << frames.size() << " different frames";
    EXPECT_FALSE(mapped("librsvg"));
    EXPECT_FALSE(mapped("pixbufloader-svg"));
}

TEST_F(GtkMainWindowTest, ScreenReadersReadTheLabelSpinnerAndButton) {
    struct Expected {
        GtkWidget* widget;
        const char* name;
        AtkRole role;
    };
    // The label and button are read by the texts given in prepareWindow. The spinner has no text
    // in that description, so its name has to come from the overlay.
    for (Expected expected : {Expected{labelWidget(), "正在准备音效库…", ATK_ROLE_LABEL},
                              Expected{overlay->spinnerWidget(), "请稍候", ATK_ROLE_ANIMATION},
                              Expected{overlay->buttonWidget(), "退出", ATK_ROLE_PUSH_BUTTON}}) {
        AtkObject* accessible = gtk_widget_get_accessible(expected.widget);
        EXPECT_STREQ(atk_object_get_name(accessible), expected.name);
        EXPECT_EQ(atk_object_get_role(accessible), expected.role) << expected.name;
    }
}

TEST_F(GtkMainWindowTest, CloseRequestAsksTheDelegateAndAFalseAnswerKeepsTheWindow) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    // GTK delivers the close request later from the main loop, not within this call, hence the
    // wait.
    gtk_window_close(window->gtkWindow());
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.asked == 1; }));
    // Gives work queued by the request its turn, so that a window closed a moment later would be
    // noticed by the checks below.
    ASSERT_TRUE(testing::drainMainQueue());
    EXPECT_NE(window->gtkWindow(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window->gtkWindow())));
}

// Agrees to end with the last window, then puts the termination itself off: the request is
// counted, but the application stays up for the rest of the test.
class LastWindowDelegate final : public ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override {}
    bool applicationShouldTerminateAfterLastWindowClosed() override {
        ++askedAfterLastWindow;
        return true;
    }
    TerminateReply applicationShouldTerminate() override {
        ++askedToTerminate;
        return TerminateReply::Later;
    }
    void applicationWillTerminate() override {}
    int askedAfterLastWindow = 0;
    int askedToTerminate = 0;
};

TEST_F(GtkMainWindowTest, CloseApprovedByTheDelegateEndsTheWindowAndAsksTheApplicationToTerminate) {
    LastWindowDelegate application;
    app->setDelegate(&application);
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    delegate.answer = true;
    gtk_window_close(window->gtkWindow());
    // This is the last question of the chain, after the window's and the one about the last
    // window, so the counts below are settled once it has come.
    ASSERT_TRUE(runMainLoopUntil([&] { return application.askedToTerminate == 1; }));
    EXPECT_EQ(delegate.asked, 1);
    EXPECT_EQ(application.askedAfterLastWindow, 1);
    EXPECT_EQ(window->gtkWindow(), nullptr);
    // The delegate is a local of this test and is gone before TearDown, while the application
    // lives on until then.
    app->setDelegate(nullptr);
}

TEST_F(GtkMainWindowTest, BecomesKeyWhenShownAndLosesItsFocusWidgetOnRequest) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    // Focus arrives from the display as an event, so it is waited for and not read right after
    // showing.
    ASSERT_TRUE(runMainLoopUntil([&] { return window->isKeyWindow(); }));
    gtk_widget_grab_focus(overlay->buttonWidget());
    ASSERT_EQ(gtk_window_get_focus(window->gtkWindow()), overlay->buttonWidget());
    EXPECT_FALSE(window->firstResponderHasMarkedText());
    window->makeFirstResponderNone();
    EXPECT_EQ(gtk_window_get_focus(window->gtkWindow()), nullptr);
    EXPECT_FALSE(window->hasAttachedSheet());
}

// At start nothing has the focus, so Space or Return typed meanwhile presses no button;
// Tab still brings the focus to the quit button.
TEST_F(GtkMainWindowTest, NothingHasTheFocusAtFirstAndTabReachesTheButton) {
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    ASSERT_TRUE(runMainLoopUntil([&] { return window->isKeyWindow(); }));
    EXPECT_EQ(gtk_window_get_focus(window->gtkWindow()), nullptr);
    for (guint key : {GDK_KEY_space, GDK_KEY_Return, GDK_KEY_KP_Enter}) testing::pressKey(window->gtkWindow(), key);
    // Work that the keys put off to the main queue runs before the clicks are counted.
    ASSERT_TRUE(testing::drainMainQueue());
    EXPECT_EQ(buttonClicks, 0);

    // Other widgets may come first in the Tab order, so up to five presses are allowed; the limit
    // ends the loop if the button is never reached, and the check after it decides.
    for (int presses = 0; presses < 5 && gtk_window_get_focus(window->gtkWindow()) != overlay->buttonWidget();
         ++presses)
        testing::pressKey(window->gtkWindow(), GDK_KEY_Tab);
    EXPECT_EQ(gtk_window_get_focus(window->gtkWindow()), overlay->buttonWidget());
}

// The status text is 18 logical pixels high (the original platform's 18 points), not
// 18 typographic points (24 pixels at 96 dpi).
TEST_F(GtkMainWindowTest, TheStatusTextIsEighteenPixels) {
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(labelWidget()));
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // A line without glyphs has no run, and the next line reads through it.
    ASSERT_NE(run, nullptr);
    // Describes the font Pango really chose, with its size in device units. Eighteen pixels are 18
    // * 1024 = 18432; eighteen points at 96 dpi would give 24 * 1024 = 24576.
    PangoFontDescription* font = pango_font_describe_with_absolute_size(run->item->analysis.font);
    EXPECT_EQ(pango_font_description_get_size(font), 18 * PANGO_SCALE);
    pango_font_description_free(font);
    pango_layout_iter_free(iter);
}

// While a file chooser is up, the quit accelerator still quits, from the chooser too.
TEST_F(GtkMainWindowTest, TheQuitAcceleratorWorksWhileAChooserIsUp) {
    LastWindowDelegate application;
    app->setDelegate(&application);
    ASSERT_TRUE(showAndWaitForContentSize(1280, 820));
    FilePanel panel;
    panel.title = "选择本机音效文件夹";
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    int completions = 0;
    window->beginSheet(panel, [&](PanelResult) { ++completions; });
    std::vector<GtkWidget*> dialogs;
    ASSERT_TRUE(runMainLoopUntil([&] {
        dialogs = testing::openToplevels([](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
        // Visible is not yet on the screen, so the wait also asks for the dialog to be mapped.
        return dialogs.size() == 1 && gtk_widget_get_mapped(dialogs.front());
    }));
    // Looks only in the accelerator groups attached to the given window, so success here means the
    // chooser has the quit accelerator itself. The action runs within the call, and the delegate's
    // Later leaves the application able to be asked again below.
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(dialogs.front()), GDK_KEY_q, GDK_CONTROL_MASK));
    EXPECT_EQ(application.askedToTerminate, 1);
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window->gtkWindow()), GDK_KEY_q, GDK_CONTROL_MASK));
    EXPECT_EQ(application.askedToTerminate, 2) << "and from the main window";
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(dialogs.front()), GDK_KEY_a, GDK_CONTROL_MASK))
        << "only the quit accelerator goes to the chooser";
    // The completion refers to a local counter, so the sheet has to end before the test does. The
    // count is read at once: cancelling must complete the panel exactly once, within the call.
    window->cancelSheets();
    EXPECT_EQ(completions, 1);
    app->setDelegate(nullptr);
}

}  // namespace
}  // namespace wendlow
