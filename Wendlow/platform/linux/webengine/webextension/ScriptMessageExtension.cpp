#include "ScriptMessageExtension.h"

#include <utility>

#include "FrameOrigin.h"
#include "ScriptMessageWire.h"

namespace wendlow {
namespace {

// What one frame's postMessage knows: its page and frame (held weakly, as the page's script
// may keep the function longer than the frame lives) and the handler name.
struct FramePoster {
    FramePoster(WebKitWebPage* webPage, WebKitFrame* webFrame, std::string handlerName, WebKitScriptWorld* world)
        : name(std::move(handlerName)), originWorld(world) {
        g_weak_ref_init(&page, webPage);
        g_weak_ref_init(&frame, webFrame);
    }
    ~FramePoster() {
        g_weak_ref_clear(&page);
        g_weak_ref_clear(&frame);
    }
    FramePoster(const FramePoster&) = delete;
    FramePoster& operator=(const FramePoster&) = delete;

    GWeakRef page;
    GWeakRef frame;
    std::string name;
    WebKitScriptWorld* originWorld;  // the extension's, alive as long as the process
};

// The real security origin of the frame's document, as WebKit holds it: read as
// self.origin in a script world of our own, where no page script runs and nothing the page
// did to its own window can be seen. A document served with a sandbox policy has an opaque
// origin ("null") although its URL is the server's; so has one in a sandboxed frame.
FrameOrigin securityOriginOf(WebKitFrame* frame, WebKitScriptWorld* world) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return {};
    g_autoptr(JSCValue) origin = jsc_context_evaluate(context, "self.origin", -1);
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return {};
    }
    if (!origin || !jsc_value_is_string(origin)) return {};
    g_autofree char* text = jsc_value_to_string(origin);
    return frameOriginOf(text);
}

// A body that JSON cannot carry (undefined, a function, a cycle, a throwing getter) goes
// as null, which the UI process treats like any other body that is not an object.
std::string bodyJson(JSCValue* body) {
    g_autofree char* json = jsc_value_to_json(body, 0);
    if (json) return json;
    jsc_context_clear_exception(jsc_value_get_context(body));
    return "null";
}

void postMessage(JSCValue* body, gpointer data) {
    auto* poster = static_cast<FramePoster*>(data);
    g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&poster->page));
    g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&poster->frame));
    if (!page || !frame) return;

    // The frame facts are taken before the body is serialised: serialising runs page code
    // (toJSON, getters) that could otherwise change them first.
    const bool isMainFrame = webkit_frame_is_main_frame(frame);
    const FrameOrigin origin = securityOriginOf(frame, poster->originWorld);
    const std::string json = bodyJson(body);

    GVariant* parameters = g_variant_new(script_message_wire::kMessageFormat, poster->name.c_str(), isMainFrame,
                                         origin.protocol.c_str(), origin.host.c_str(), origin.port, json.c_str());
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(script_message_wire::kMessageName, parameters),
                                         nullptr, nullptr, nullptr);
}

void destroyPoster(gpointer data) { delete static_cast<FramePoster*>(data); }

// Defines `name` on `object` as neither writable nor configurable.
bool defineFixed(JSCContext* context, JSCValue* object, const char* name, JSCValue* value) {
    jsc_value_object_define_property_data(object, name, static_cast<JSCValuePropertyFlags>(0), value);
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception) return true;
    g_warning("cannot define %s: %s", name, jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
    return false;
}

}  // namespace

ScriptMessageExtension::ScriptMessageExtension(std::vector<std::string> handlerNames)
    : handlerNames_(std::move(handlerNames)), originWorld_(webkit_script_world_new_with_name("wendlow-origin")) {}

void ScriptMessageExtension::watch(WebKitScriptWorld* world) {
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(&ScriptMessageExtension::onWindowObjectCleared), this);
}

void ScriptMessageExtension::onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                                   gpointer self) {
    static_cast<ScriptMessageExtension*>(self)->install(world, page, frame);
}

void ScriptMessageExtension::install(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) const {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) window = jsc_context_get_global_object(context);
    g_autoptr(JSCValue) webkit = jsc_value_new_object(context, nullptr, nullptr);
    g_autoptr(JSCValue) handlers = jsc_value_new_object(context, nullptr, nullptr);
    for (const std::string& name : handlerNames_) {
        g_autoptr(JSCValue) handler = jsc_value_new_object(context, nullptr, nullptr);
        g_autoptr(JSCValue) post = jsc_value_new_function(context, "postMessage", G_CALLBACK(&postMessage),
                                                          new FramePoster(page, frame, name, originWorld_),
                                                          &destroyPoster, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
        if (!defineFixed(context, handler, "postMessage", post) ||
            !defineFixed(context, handlers, name.c_str(), handler))
            return;
    }
    defineFixed(context, webkit, "messageHandlers", handlers) && defineFixed(context, window, "webkit", webkit);
}

}  // namespace wendlow
