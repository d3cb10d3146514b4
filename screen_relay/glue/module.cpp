#include "glue/module.h"

#include "glue/capture_backends.h"
#include "glue/send_job.h"

namespace screen_relay {

bool initialise_module(PyObject* module) { return backends::load(module) && send_job::initialise(); }

}  // namespace screen_relay
