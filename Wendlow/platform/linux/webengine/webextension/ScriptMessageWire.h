#pragma once

// What the web process extension and the UI process agree on about script messages.
namespace wendlow::script_message_wire {

// The file the web process loads from the extension directory.
inline constexpr char kExtensionFileName[] = "wendlow-web-extension.so";

// Handed to the extension when a web process starts: (the handler names to define).
inline constexpr char kInitializationFormat[] = "(as)";

// One posted message, web process to UI process, as a WebKitUserMessage of this name with
// parameters (handler name, posted from the main frame, origin protocol, origin host,
// origin port, body as JSON). An opaque origin has empty protocol and host and port 0;
// a default port is 0.
inline constexpr char kMessageName[] = "wendlow.script-message";
inline constexpr char kMessageFormat[] = "(sbssis)";

}  // namespace wendlow::script_message_wire
