#include "binding/bindings.h"
#include "binding/controller.h"

namespace kiru {

bool add_controller_bindings(PyObject* module) {
    return add_platform_bindings(module) && add_window_bindings(module) && add_harvest_bindings(module) &&
           add_screen_reader_bindings(module) && add_play_bindings(module) && add_recording_bindings(module);
}

}  // namespace kiru
