"""The demo host's own machinery: settings, the local store, the feature registry and the
scripted session. The host components that olen_startup imports (face check, login window,
session, main window) live beside this package, under the names the start-up looks for."""
